#include "sdk/skyloom/trace/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <re2/re2.h>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/text/text.h"
#include "sdk/i18n/i18n.h"

namespace trace {

namespace {

std::string errnoText(int err) {
    std::string s = std::strerror(err);
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------

loggerImpl::loggerImpl(int fd, bool closable, bool console) : fd_(fd), closable_(closable), console_(console) {}

loggerImpl::~loggerImpl() {
    // The process-wide printer lives until exit; a printer dropped earlier (tests)
    // must not leak its descriptor.
    if (closable_ && fd_ >= 0) ::close(fd_);
}

void loggerImpl::Print(std::string_view text) {
    std::string record(text);
    if (record.empty() || record.back() != '\n') record.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) return;
    file_helpers::WriteAll(fd_, record);  // nowhere to report a failing trace destination
}

types::Status loggerImpl::Close() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!closable_ || fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return types::Fail("close: " + errnoText(errno));
    return {};
}

// ---------------------------------------------------------------------------

std::shared_ptr<Printer> NewLogger(const std::string& setting, const i18n::Translator& texts) {
    std::string lower = setting;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "false") return std::make_shared<NullLogger>();
    if (lower == "true") return NewStdLogger();
    return NewFileLogger(setting, texts);
}

// Standard error is never closed by the printer: the process keeps writing to it.
std::shared_ptr<PrinterCloser> NewStdLogger() { return std::make_shared<loggerImpl>(STDERR_FILENO, false, true); }

std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path, const i18n::Translator& texts) {
    // Never through another user's link, nor into another user's file: a trace
    // holds the run's requests.
    auto opened = file_helpers::OpenUserFile(path, O_RDWR | O_CREAT | O_APPEND, 0600, true);
    if (!opened) {
        const auto& why = opened.error();
        std::string reason = why.refusal.empty() ? "open " + path + ": " + errnoText(why.err) : why.refusal;
        auto std = NewStdLogger();
        std->Print(texts("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
                         {{"Path", path}, {"Error", reason}}));
        return std;
    }
    return std::make_shared<loggerImpl>(opened->release(), true, false);
}


// ---------------------------------------------------------------------------

namespace {

// Bytes, not UTF-8: a body in another encoding (or binary) is masked the same way,
// every byte that is not a delimiter of a pattern counting as an ordinary character.
RE2::Options latin1() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    o.set_max_mem(64 << 20);
    return o;
}

// Replaces every match of `re`, leftmost first, as a global replacement does, with
// what `rewrite` makes of the whole match. Only the bounds of each match are asked
// of the engine, which finds them with its automata in time linear in the text;
// the groups are read off the match by the caller, which knows the pattern's shape.
// (Asking for groups would run the slower capturing engine over the whole match,
// and a value run can span the rest of a large body.)
template <class F>
void replaceAll(std::string& text, const RE2& re, F rewrite) {
    re2::StringPiece m;
    const re2::StringPiece all(text.data(), text.size());
    if (!re.Match(all, 0, text.size(), RE2::UNANCHORED, &m, 1)) return;  // nothing to copy
    std::string out;
    out.reserve(text.size() + 64);
    size_t pos = 0;
    do {
        const size_t start = static_cast<size_t>(m.data() - text.data());
        const size_t end = start + m.size();
        out.append(text, pos, start - pos);
        rewrite(out, std::string_view(m.data(), m.size()));
        if (end == start) {  // none of the patterns matches empty; never loop on one
            if (start < text.size()) out.push_back(text[start]);
            pos = end + 1;
        } else {
            pos = end;
        }
    } while (pos <= text.size() && re.Match(all, pos, text.size(), RE2::UNANCHORED, &m, 1));
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    text.swap(out);
}

const char kMask[] = "[PRIVATE DATA HIDDEN]";

}  // namespace

std::string Sanitize(std::string_view text) {
    static const RE2 headers(R"re((?m)^(Authorization|Proxy-Authorization|Cookie|Set-Cookie|X-Auth\S*): .*)re",
                             latin1());
    static const RE2 params(R"re((?i)(password|token|apikey|passcode|secret)=[^&]*(&|$))re", latin1());
    // The member's name holds one of the words in any case, anywhere; only
    // "token_type" is left out (it names the kind of token, "bearer"). Spelled out
    // without look-ahead: a name with another word, one with "token" after something,
    // or one starting with "token" and not followed by exactly "_type".
    // A string value is the longer of two readings: the run to the last quote before
    // a comma (what older traces masked, kept so that nothing masked then shows now),
    // and the JSON string itself with its escapes, so that a comma or an escaped
    // quote inside the value never ends the mask early. A string cut off by the end
    // of the text is masked to the end. Numbers, true, false and null are masked too;
    // an object or array is left to the names of its own members.
    static const RE2 jsonMembers(
        R"re((?i)"([^"]*(?:password|apikey|passcode|secret)[^"]*|[^"]+token[^"]*|)re"
        R"re(token(?:[^_"][^"]*|_(?:[^t"][^"]*|t(?:[^y"][^"]*|y(?:[^p"][^"]*|p(?:[^e"][^"]*|e[^"]+))))|_|_t|_ty|_typ)?)"\s*:\s*)re"
        R"re((?:"[^\,]*"|"(?:[^"\\]|\\[\s\S])*(?:"|$)|-?[0-9][0-9.eE+\-]*|true|false|null))re",
        [] {
            RE2::Options o = latin1();
            o.set_longest_match(true);
            return o;
        }());

    // 1. \1: [PRIVATE DATA HIDDEN]
    //    \1 is the name before the first ": " (the name holds no space).
    std::string s(text);
    replaceAll(s, headers, [](std::string& out, std::string_view m) {
        out.append(m.substr(0, m.find(": ")));
        out += ": ";
        out += kMask;
    });
    // 2. \1=[PRIVATE DATA HIDDEN]\2
    //    \1 is the word before the first "="; \2 is the final "&" when there is one.
    replaceAll(s, params, [](std::string& out, std::string_view m) {
        out.append(m.substr(0, m.find('=')));
        out += "=";
        out += kMask;
        if (m.back() == '&') out.push_back('&');
    });
    // 3. "\1":"[PRIVATE DATA HIDDEN]"
    //    \1 is the key: from after the opening quote to the next quote.
    replaceAll(s, jsonMembers, [](std::string& out, std::string_view m) {
        out += '"';
        out.append(m.substr(1, m.find('"', 1) - 1));
        out += "\":\"";
        out += kMask;
        out += '"';
    });
    // 4. Passwords in URLs.
    return types::MaskURLPasswords(s);
}

}  // namespace trace
