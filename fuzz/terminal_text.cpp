// Making server and file text safe for the terminal. The escaped text holds no
// byte a terminal acts on but line feed and tab, leaves text without controls as
// it is, keeps UTF-8 valid, and can be read back; cutting never splits a character.
#include <utf8proc.h>

#include "check.h"
#include "sdk/common/text/text.h"

namespace {

// The controls U+0080 to U+009F are two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F. A lone 0x9B is
// therefore not counted, nor is a 0xC2 that ends the text.
bool isControlAt(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC2 && i + 1 < s.size()) {
        auto n = static_cast<unsigned char>(s[i + 1]);
        return n >= 0x80 && n <= 0x9F;
    }
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
}

bool hasControl(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (isControlAt(s, i)) return true;
    return false;
}

bool validUTF8(std::string_view s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        // utf8proc_iterate returns a negative number for an invalid sequence. Stopping at zero too
        // keeps the loop from standing still.
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The inverse for a text that had no backslash of its own.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            FUZZ_CHECK(i + 5 < s.size() && s.substr(i + 1, 3) == "u00");
            int hi = hexDigit(s[i + 4]), lo = hexDigit(s[i + 5]);
            FUZZ_CHECK(hi >= 0 && lo >= 0);
            unsigned cp = static_cast<unsigned>(hi * 16 + lo);
            // From 0x80 to 0xBF the second UTF-8 byte equals the code point, so 0x9B is written as
            // 0xC2 0x9B.
            if (cp >= 0x80) {
                out.push_back(static_cast<char>(0xC2));
                out.push_back(static_cast<char>(cp));
            } else {
                out.push_back(static_cast<char>(cp));
            }
            i += 5;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    const unsigned limit = fuzzing::TakeSelector(text) * 4;

    const std::string out = types::EscapeControls(text);
    FUZZ_CHECK(!hasControl(out));
    // The upper bound is met when each byte is a one-byte control, which grows to six characters.
    FUZZ_CHECK(out.size() >= text.size() && out.size() <= 6 * text.size());
    if (!hasControl(text)) FUZZ_CHECK(out == text);
    if (validUTF8(text)) FUZZ_CHECK(validUTF8(out));
    // A backslash already in the input could not be told from an escape, so such texts are left
    // out of the inverse check.
    if (text.find('\\') == std::string_view::npos) FUZZ_CHECK(unescape(out) == text);
    FUZZ_CHECK(types::EscapeControls(out) == out);

    const std::string cut = types::CutText(text, limit);
    if (text.size() <= limit) {
        FUZZ_CHECK(cut == text);
    } else {
        const std::string note = " bytes left out)";
        FUZZ_CHECK(cut.ends_with(note));
        // The text may itself contain " ... (", so the search runs from the end to find the note's
        // own.
        const std::size_t kept = cut.rfind(" ... (");
        // A UTF-8 character has at most four bytes, so backing out of one drops at most three.
        // With limit 4, "a" and a four-byte character are cut to kept 1, and the note counts 4
        // bytes.
        FUZZ_CHECK(kept != std::string::npos && kept <= limit && kept + 3 >= limit);
        FUZZ_CHECK(text.substr(0, kept) == std::string_view(cut).substr(0, kept));
        FUZZ_CHECK(cut.substr(kept) == " ... (" + std::to_string(text.size() - kept) + note);
        if (validUTF8(text)) FUZZ_CHECK(validUTF8(std::string_view(cut).substr(0, kept)));
    }
    return 0;
}
