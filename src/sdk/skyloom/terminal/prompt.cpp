/*
 * Asks a question, reads one line and stores the converted answer through a type-erased
 * Destination. Control goes from resolve to one of two loops, for typed answers or numbered
 * choices; each calls read, which writes the question and collects a line byte by byte. The
 * variable behind the Destination doubles as the default: it is shown with the question and is
 * written only once an answer has been accepted, so an empty optional answer leaves it alone. A
 * bad answer is either returned or explained before the question is asked again, while a failed
 * read ends the loop at once.
 */
#include "sdk/skyloom/terminal/prompt.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <utf8proc.h>

#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/console.h"

namespace terminal {

// The second string is the kind that retryMessage matches on, so changing it affects comparisons,
// not just wording.
const types::Error errInputEmpty("input is empty", "terminal.errInputEmpty");
const types::Error errNotNumber("input is not a number", "terminal.errNotNumber");
const types::Error errNotFloat("input is not a floating point number", "terminal.errNotFloat");
const types::Error errNotYesNo("input must be 'y', 'n', 'yes' or 'no'", "terminal.errNotYesNo");
const types::Error errOutOfRange("input is out of range", "terminal.errOutOfRange");

// ---- input streams ----

FdInput::FdInput(int fd) : std::istream(nullptr), buf_(fd) { rdbuf(&buf_); }

// A get area of one byte: the stream never holds more than the byte it was asked for.
FdInput::Buf::int_type FdInput::Buf::underflow() {
    ByteRead b = ReadByte(fd);
    if (b.state == ByteRead::Data) {
        ch = b.value;
        setg(&ch, &ch, &ch + 1);
        return traits_type::to_int_type(ch);
    }
    // A stream buffer can signal nothing but end of file, so the reason is kept here for readByte
    // to tell a failed read from a plain end.
    error = std::move(b.error);
    return traits_type::eof();
}

std::istream& Stdin() {
    static FdInput in(kStdinFd);
    return in;
}

namespace detail {

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence free as the deleter. If demangling fails,
    // the raw type name is used instead.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

Destination invalidDestination(std::string error, std::string type) {
    // kind keeps its initial Invalid, which makes resolveSingle stop with this error before it
    // asks anything.
    Destination d;
    d.error = std::move(error);
    d.type = std::move(type);
    return d;
}

Destination nilDestination(std::string type) {
    Destination d = invalidDestination("invalid destination: nil", std::move(type));
    // Lets resolveChoice report the missing variable instead of an unsupported type.
    d.nil = true;
    return d;
}

namespace {
// The pointer form of any_cast gives null unless the held type is exactly T, so a mismatch costs
// no exception. On a match the Destination points into the std::any itself: answers change the
// held value but not its type, and the holder must not be given another value meanwhile.
template <class T>
bool holding(std::any* holder, const std::string& type, Destination& out) {
    T* p = std::any_cast<T>(holder);
    if (p == nullptr) return false;
    out = pointerDestination(p, type);
    out.viaHolder = true;
    return true;
}
}  // namespace

Destination holderDestination(std::any* holder, std::string type) {
    Destination d;
    // The chain stops at the first match. Since matches are exact, the order has no effect on the
    // result.
    if (holding<bool>(holder, type, d) || holding<std::string>(holder, type, d) ||
        holding<signed char>(holder, type, d) || holding<short>(holder, type, d) || holding<int>(holder, type, d) ||
        holding<long>(holder, type, d) || holding<long long>(holder, type, d) ||
        holding<unsigned char>(holder, type, d) || holding<unsigned short>(holder, type, d) ||
        holding<unsigned int>(holder, type, d) || holding<unsigned long>(holder, type, d) ||
        holding<unsigned long long>(holder, type, d) || holding<float>(holder, type, d) ||
        holding<double>(holder, type, d)) {
        return d;
    }
    // An empty std::any ends up here too and is reported as void.
    return invalidDestination(
        "invalid destination: pointer to an interface of an unknown type " + typeName(holder->type()), type);
}

}  // namespace detail

namespace {

using detail::Destination;

// ---- reading ----

// The descriptor behind a stream when the stream reads it without buffering
// ahead (or, for std::cin, when we can bypass its buffer); -1 otherwise.
int descriptorOf(std::istream& in) {
    // FdInput holds back no unread bytes, so a caller may read its descriptor directly without
    // losing input.
    if (auto* fdIn = dynamic_cast<FdInput*>(&in)) return fdIn->Fd();
    if (&in == &std::cin) return kStdinFd;
    return -1;
}

ByteRead readByte(std::istream& in) {
    // std::cin sits on stdio, which reads ahead; go to the descriptor instead.
    if (&in == &std::cin) return ReadByte(kStdinFd);
    // Reading from the buffer directly leaves the stream's own state flags untouched, so they
    // cannot be used to detect the end of input here.
    std::streambuf* buf = in.rdbuf();
    if (buf == nullptr) return {ByteRead::End, 0, {}};
    auto c = buf->sbumpc();
    if (c != std::streambuf::traits_type::eof()) {
        return {ByteRead::Data, std::streambuf::traits_type::to_char_type(c), {}};
    }
    if (auto* fdIn = dynamic_cast<FdInput*>(&in); fdIn != nullptr && !fdIn->ReadError().empty()) {
        return {ByteRead::Failed, 0, fdIn->ReadError()};
    }
    return {ByteRead::End, 0, {}};
}

// Takes code points, not bytes: the byte A0 is also the second half of "à" (C3 A0), so a bytewise
// test would cut such characters apart.
bool isSpace(utf8proc_int32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Trims Unicode white space at both ends (this also drops the CR of a CR LF line end).
std::string trimSpace(const std::string& s) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t begin = 0;
    while (begin < s.size()) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(data + begin, static_cast<utf8proc_ssize_t>(s.size() - begin), &cp);
        // utf8proc_iterate returns a negative length for malformed UTF-8, so trimming stops there
        // and the bad bytes stay in the answer.
        if (n <= 0 || !isSpace(cp)) break;
        begin += static_cast<std::size_t>(n);
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(data + start, static_cast<utf8proc_ssize_t>(end - start), &cp);
        // The decoded length must cover the whole stretch. For "a", a space and a stray 0x80, the
        // step back lands on the space, which decodes to 1 byte out of 2, so nothing is trimmed.
        if (n != static_cast<utf8proc_ssize_t>(end - start) || !isSpace(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Only a newline completes a line. If input ends first, the result is the error "EOF" and the
// bytes gathered so far are dropped. A line of nothing but white space comes back as an empty
// answer.
types::Result<std::string> readLine(std::istream& in) {
    std::string line;
    for (;;) {
        ByteRead b = readByte(in);
        if (b.state == ByteRead::Failed) return types::Fail(b.error);
        if (b.state == ByteRead::End) return types::Fail("EOF");
        if (b.value == '\n') break;
        line.push_back(b.value);
    }
    return trimSpace(line);
}

// ---- conversion ----

bool parseSigned(std::string_view s, std::int64_t& out) {
    // from_chars accepts a minus but no plus, so one leading plus is removed by hand; "+5" gives
    // 5, while "+-5" and "++5" are refused.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    if (s.empty() || s.front() == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
    // The whole text must be used up: "12x" stops at x and fails, and a number beyond 64 bits
    // fails through ec.
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseUnsigned(std::string_view s, std::uint64_t& out) {
    // No sign is accepted here, so "+5" is refused although parseSigned takes it.
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseFloat(std::string_view s, double& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || (s.size() > 1 && s.front() == '-' && s[1] == '+')) return false;
    // The general format takes both "2.5" and "25e-1". It has no hexadecimal form, so "0x10" stops
    // after the 0 and is refused below.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    return ec == std::errc() && end == s.data() + s.size();
}

// Each failing branch returns before the variable is written, so a refused answer leaves the
// default intact for the next round.
types::Status convert(const Destination& d, const std::string& answer) {
    using Kind = Destination::Kind;
    switch (d.kind) {
        case Kind::Bool: {
            std::string lower = answer;
            for (char& c : lower) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            if (lower == "y" || lower == "yes") {
                *d.boolean = true;
            } else if (lower == "n" || lower == "no") {
                *d.boolean = false;
            } else {
                return std::unexpected(errNotYesNo);
            }
            return {};
        }
        // Parsing comes first, so the setter sees only a complete number. With a signed char,
        // "200" parses but exceeds 127, and the user gets the same error as for text that is no
        // number.
        case Kind::Signed: {
            std::int64_t v = 0;
            // A value that does not fit a narrower variable is refused rather than wrapped.
            if (!parseSigned(answer, v) || !d.setSigned(v)) return std::unexpected(errNotNumber);
            return {};
        }
        case Kind::Unsigned: {
            std::uint64_t v = 0;
            if (!parseUnsigned(answer, v) || !d.setUnsigned(v)) return std::unexpected(errNotNumber);
            return {};
        }
        case Kind::Float: {
            double v = 0;
            if (!parseFloat(answer, v)) return std::unexpected(errNotFloat);
            d.setFloat(v);
            return {};
        }
        case Kind::Text:
            *d.text = answer;
            return {};
        case Kind::Invalid:
            break;
    }
    return types::Fail(d.error);
}

// A floating-point value in its plain form: the shortest digits that read back
// as the same value, in exponent form below 1e-4 and from 1e6 on (1e+06).
std::string plainFloat(double v, bool float32) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // the conversion cannot run out of room.
    char buf[64];
    // Narrowing back to float matters: 0.1f widened to double would print as 0.10000000149011612,
    // but as a float it prints as 0.1.
    auto res = float32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                       : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    // The digits are kept without their point and the exponent says where it belongs: 12.5 arrives
    // as 1.25e+01 and becomes "125" with exponent 1.
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    std::string out = negative ? "-" : "";
    // 1500000 has digits "15" and exponent 6, which gives 1.5e+06; the exponent is padded to two
    // digits.
    if (exp < -4 || exp >= 6) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        int a = exp < 0 ? -exp : exp;
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        // 0.05 has digit "5" and exponent -2, so one zero goes between the point and the digit.
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else {
        // The exponent plus one is the number of digits before the point. 300 has digit "3" and
        // needs three, so two zeros are added; 12.5 splits after "12".
        auto whole = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return out;
}

std::string plainValue(const Destination& d) {
    using Kind = Destination::Kind;
    switch (d.kind) {
        case Kind::Bool: return *d.boolean ? "true" : "false";
        case Kind::Signed: return std::to_string(d.getSigned());
        case Kind::Unsigned: return std::to_string(d.getUnsigned());
        case Kind::Float: return plainFloat(d.getFloat(), d.float32);
        case Kind::Text: return *d.text;
        case Kind::Invalid: break;
    }
    return {};
}

// An error of another kind, for instance from ValidateFunc, is shown with its own message,
// untranslated.
std::string retryMessage(const i18n::Translator& t, const types::Error& err) {
    if (err.Is(errInputEmpty.kind)) return t("Please enter value.");
    if (err.Is(errNotNumber.kind)) return t("Please enter a valid number.");
    if (err.Is(errNotFloat.kind)) return t("Please enter a valid floating number.");
    if (err.Is(errNotYesNo.kind)) return t("Please enter 'y', 'n', 'yes' or 'no'.");
    return err.message;
}

types::Error readError(const i18n::Translator& t, const types::Error& err) {
    return types::Error(t("Could not read from input: ") + err.message);
}

}  // namespace

// ---- Prompt ----

Prompt::Prompt(std::string m, std::vector<std::string> c, PromptOptions o, std::istream& reader, std::ostream& writer,
               Palette p, i18n::Translator t)
    : message(std::move(m)),
      choices(std::move(c)),
      options(std::move(o)),
      palette(p),
      texts(std::move(t)),
      Reader(reader),
      Writer(writer) {}

types::Status Prompt::resolve(const detail::Destination& dest) {
    return choices.empty() ? resolveSingle(dest) : resolveChoice(dest);
}

void Prompt::writeFailure(std::string_view text) {
    Writer << palette.FailureColor(text) << '\n';
    Writer.flush();
}

types::Result<std::string> Prompt::read(std::string_view text) {
    // The question does not end in a newline, so it is flushed explicitly to be visible before the
    // read blocks.
    Writer << text << palette.PromptColor(">") << ' ';
    Writer.flush();

    int fd = descriptorOf(Reader);
    bool terminal = fd >= 0 && IsTerminal(fd);
    types::Result<std::string> answer;
    if (options.HideInput) {
        // Without a terminal there is no echo to suppress, so a hidden answer from a pipe is read
        // as an ordinary line. It is not repeated in the output; just the line is ended.
        answer = terminal ? ReadPassword(fd) : readLine(Reader);
        Writer << '\n';
    } else {
        answer = readLine(Reader);
        // Piped answers are echoed so that a transcript shows them.
        if (!terminal) Writer << (answer ? *answer : std::string()) << '\n';
    }
    Writer.flush();
    return answer;
}

types::Status Prompt::resolveSingle(const detail::Destination& dest) {
    using Kind = detail::Destination::Kind;
    if (dest.kind == Kind::Invalid) return types::Fail(message + " (" + dest.error + ")");

    std::string shown = message;
    if (!options.HideDefault) {
        if (dest.kind == Kind::Bool) {
            // The capital letter marks what an empty answer keeps: [Y/n] when the variable is
            // true, [y/N] when false. A required question has no such default and shows [y/n].
            shown += options.Required ? " [y/n]" : (*dest.boolean ? " [Y/n]" : " [y/N]");
        } else if (!options.Required) {
            shown += " (" + plainValue(dest) + ")";
        }
    }

    for (;;) {
        auto answer = read(shown);
        // Returned even when looping is allowed, because asking again at the end of a pipe would
        // never finish.
        if (!answer) return std::unexpected(readError(texts, answer.error()));

        // Starts out as success, so an empty answer to an optional question passes straight
        // through and skips both validation and conversion.
        types::Status result;
        if (!answer->empty()) {
            // Runs before convert, so an answer it refuses never reaches the variable.
            if (options.ValidateFunc) result = options.ValidateFunc(*answer);
            if (result) result = convert(dest, *answer);
        } else if (options.Required) {
            result = std::unexpected(errInputEmpty);
        }
        if (result) return {};
        if (options.NoLoop) return result;
        writeFailure(retryMessage(texts, result.error()));
    }
}

types::Status Prompt::resolveChoice(const detail::Destination& dest) {
    // Tested before the kind, since a nil destination also has the kind Invalid and would
    // otherwise be called unsupported.
    if (dest.nil) return types::Fail(message + " (" + dest.error + ")");
    // A string inside a std::any is refused as well; choices need a plain std::string variable.
    if (dest.kind != detail::Destination::Kind::Text || dest.viaHolder) {
        return types::Fail(message + " (unsupported destination type: " + dest.type + ")");
    }

    std::string shown = message;
    for (std::size_t i = 0; i < choices.size(); ++i) shown += "\n" + std::to_string(i + 1) + ". " + choices[i];
    shown += texts("\nEnter a number");
    if (!options.HideDefault && !options.Required) {
        // Stays empty if the current text matches no choice, and the question then shows "()".
        // With duplicate choices the last match gives the number.
        std::string current;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i] == *dest.text) current = std::to_string(i + 1);
        }
        shown += " (" + current + ")";
    }

    for (;;) {
        auto answer = read(shown);
        if (!answer) return std::unexpected(readError(texts, answer.error()));

        types::Status result;
        if (answer->empty()) {
            if (options.Required) result = std::unexpected(errInputEmpty);
        } else {
            std::int64_t n = 0;
            if (!parseSigned(*answer, n)) {
                // This error and errOutOfRange reach the caller only with NoLoop. ValidateFunc is
                // not consulted for choices.
                result = std::unexpected(errNotNumber);
            } else if (n < 1 || static_cast<std::uint64_t>(n) > choices.size()) {
                result = std::unexpected(errOutOfRange);
            } else {
                *dest.text = choices[static_cast<std::size_t>(n - 1)];
            }
        }
        if (result) return {};
        if (options.NoLoop) return result;
        // Unlike resolveSingle, one message with the valid range answers every kind of mistake, an
        // empty required answer included.
        writeFailure(texts("Please enter a number between 1 to {{.Count}}.",
                           {{"Count", std::to_string(choices.size())}}));
    }
}

}  // namespace terminal
