/*
 * Walks UTF-8 text one code point at a time through utf8proc, either to compare two strings
 * without regard to case or to build a lower-case copy.
 */
#include "sdk/common/types/text.h"

#include <utf8proc.h>

namespace types {

namespace {
// Decodes the code point at s[i] and advances i; invalid bytes give U+FFFD.
utf8proc_int32_t next(std::string_view s, size_t& i) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
        // Skipping a single byte keeps the callers' loops moving and lets decoding resume at the
        // next byte.
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    return cp;
}

void append(std::string& out, utf8proc_int32_t cp) {
    // Four bytes hold the longest UTF-8 form.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}
}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto x = next(a, i);
        auto y = next(b, j);
        if (x == y) continue;
        // Both mappings are needed: the Kelvin sign meets "k" in lower case, the long s meets "s"
        // in upper case.
        if (utf8proc_tolower(x) == utf8proc_tolower(y) || utf8proc_toupper(x) == utf8proc_toupper(y)) continue;
        return false;
    }
    // A leftover tail means one string is a prefix of the other.
    return i == a.size() && j == b.size();
}

std::string ToLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) append(out, utf8proc_tolower(next(s, i)));
    return out;
}

}  // namespace types
