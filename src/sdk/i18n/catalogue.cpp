/*
 * Loads message catalogues and works out which languages a locale setting or language list asks
 * for. A catalogue goes through a single-pass reader that fills a map from id to translation, and
 * any failure comes back with the file name and the byte offset. Language lists are split,
 * normalised and filtered against a fixed set of codes, so the result holds distinct tags in the
 * order they were given. The two paths share no state.
 */
#include "sdk/i18n/catalogue.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace i18n {

namespace {

// Brings a tag to one spelling, so that "en_US" and "en-us" compare equal. It changes ASCII
// letters alone and does not depend on the process locale.
std::string lowerDashed(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c == '_') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Language codes with known plural rules. A tag whose language is not here is not a
// language tag at all (a codeset, "C", "POSIX").
constexpr std::string_view kKnownLanguages =
    " af ak am an ar as ast az be bg bh bm bn bo br brx bs ca ce ceb cgg chr ckb cs cy da de dsb dv dz ee el en"
    " eo es et eu fa ff fi fil fo fr fur fy ga gd gl gsw gu guw gv ha haw he hi hr hsb hu hy ia id ig ii in io"
    " is it iu iw ja jbo jgo ji jmc jv jw ka kab kaj kcg kde kea kk kkj kl km kn ko ks ksb ksh ku kw ky lag lb"
    " lg lkt ln lo lt lv mas mg mgo mk ml mn mo mr ms mt my nah naq nb nd ne nl nn nnh no nqo nr nso ny nyn om"
    " or os pa pap pl prg ps pt rm ro rof ru rwk sah saq sat sc scn sd sdh se seh ses sg sh shi si sk sl sma"
    " smi smj smn sms sn so sq sr ss ssy st su sv sw syr ta te teo th ti tig tk tl tn to tr ts tzm ug uk ur uz"
    " ve vi vo vun wa wae wo xh xog yi yo yue zh zu ";

// Judges a tag by the part before its first dash; region and script are not checked. Expects lower
// case, as lowerDashed leaves it.
bool knownLanguage(std::string_view tag) {
    std::string_view lang = tag.substr(0, tag.find('-'));
    if (lang.empty() || lang.size() > 3) return false;
    // The surrounding spaces force a match on a whole code: "a" is not found inside "af".
    std::string key = " " + std::string(lang) + " ";
    return kKnownLanguages.find(key) != std::string_view::npos;
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}


// Reads the one shape a catalogue has: an array of objects whose two members are the
// strings "id" and "translation". The general JSON parser is several times slower on
// this, and the catalogue is parsed on every start-up before the handshake.
class CatalogueReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit CatalogueReader(std::string_view text) : s_(text) {}

    // Each loop runs again after a comma and then demands another item, so a trailing comma is an
    // error. On failure, out may already hold the entries read so far; ParseCatalogue drops them
    // by returning the error instead.
    types::Status Read(Messages& out) {
        if (!eat('[')) return fail("expected '['");
        if (!eat(']')) {
            do {
                if (!eat('{')) return fail("expected an object");
                // Optionals tell a missing member from one whose text is empty, which is accepted.
                std::optional<std::string> id, translation;
                do {
                    auto key = string();
                    if (!key || !eat(':')) return fail("expected a member name");
                    auto value = string();
                    if (!value) return fail("expected a text value for \"" + *key + "\"");
                    // The test for an unset value makes a repeated member fall through to the
                    // error below.
                    if (*key == "id" && !id) id = std::move(value);
                    else if (*key == "translation" && !translation) translation = std::move(value);
                    else return fail("unexpected member \"" + *key + "\"");
                } while (eat(','));
                if (!eat('}')) return fail("expected '}'");
                if (!id || !translation) return fail("an entry lacks \"id\" or \"translation\"");
                // When an id occurs twice, the later entry wins.
                out.insert_or_assign(std::move(*id), std::move(*translation));
            } while (eat(','));
            if (!eat(']')) return fail("expected ']'");
        }
        skipSpace();
        if (i_ != s_.size()) return fail("text after the array");
        return {};
    }

private:
    // The offset is where reading stopped, which can lie past the start of the faulty item.
    types::Status fail(const std::string& what) const {
        return types::Fail(what + " at offset " + std::to_string(i_));
    }

    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }

    // Consumes c if it is the next character after white space. On a mismatch the white space
    // stays skipped but the character remains, so callers can try another one.
    bool eat(char c) {
        skipSpace();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // Reads four hex digits into v. The position does not go back on failure, which is fine
    // because the callers then give up the whole parse.
    bool hex4(unsigned& v) {
        if (s_.size() - i_ < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // 16 marks a character that is not a hex digit.
            unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
            if (d == 16) return false;
            v = v * 16 + d;
        }
        return true;
    }

    // Expects a code point that is no surrogate, which escape ensures. U+00E9 takes the two-byte
    // branch and becomes C3 A9.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Decodes one escape; the backslash has already been consumed by string().
    bool escape(std::string& out) {
        if (i_ >= s_.size()) return false;
        switch (char e = s_[i_++]) {
            case '"': case '\\': case '/': out += e; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': {
                unsigned cp = 0;
                // A low surrogate cannot come first.
                if (!hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {  // a surrogate pair
                    unsigned low = 0;
                    if (s_.substr(i_, 2) != "\\u") return false;
                    i_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200,
                    // which is U+1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                return true;
            }
            default: return false;
        }
    }

    // Reads a quoted text after optional white space. Plain stretches are appended in one piece,
    // and the loop stops just at the bytes marked in kStops. Gives nothing for a missing quote, an
    // early end, a raw control character or a bad escape.
    std::optional<std::string> string() {
        if (!eat('"')) return std::nullopt;
        std::string out;
        for (;;) {
            size_t stop = i_;
            while (stop < s_.size() && !kStops[static_cast<unsigned char>(s_[stop])]) ++stop;
            out.append(s_.substr(i_, stop - i_));
            i_ = stop;
            if (i_ >= s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return std::nullopt;
            // After the check above, the byte here is a quote or a backslash; either way it is
            // consumed, and a backslash goes on to escape.
            if (s_[i_++] == '"') return out;
            if (!escape(out)) return std::nullopt;
        }
    }

    // Bytes that end a run of plain string text: the quote, the backslash and the
    // control characters JSON forbids unescaped.
    static constexpr auto kStops = [] {
        // Built at compile time and indexed by the unsigned byte value, so bytes from 0x80 up stay
        // within the table.
        std::array<bool, 256> stops{};
        for (int c = 0; c < 0x20; ++c) stops[c] = true;
        stops['"'] = stops['\\'] = true;
        return stops;
    }();

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

types::Result<Messages> ParseCatalogue(std::string_view fileName, std::string_view json) {
    Messages parsed;
    // The reader is a temporary, but its error owns its text, so the message remains valid
    // afterwards.
    if (auto read = CatalogueReader(json).Read(parsed); !read) {
        return types::Fail("invalid catalogue " + std::string(fileName) + ": " + read.error().message);
    }
    return parsed;
}

// Takes both language lists and locale names. "de_DE.UTF-8" splits at the dot into "de-de" and
// "utf-8", and the second is dropped because "utf" is no known code. In "en-US,en;q=0.9" the
// weight falls away in the same manner, without affecting the order.
std::vector<std::string> ParseLanguageTags(std::string_view source) {
    std::vector<std::string> tags;
    size_t start = 0;
    for (;;) {
        size_t end = source.find_first_of(",;.", start);
        // When no separator is left, end is npos and serves as the length, which takes the rest of
        // the text.
        std::string tag = lowerDashed(trimmed(source.substr(start, end == std::string_view::npos ? end : end - start)));
        if (knownLanguage(tag) && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
        // The test follows the push so that the last piece is kept too; an empty source passes
        // once and yields no tags.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return tags;
}

}  // namespace i18n
