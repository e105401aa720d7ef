#include "sdk/common/text/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <re2/re2.h>
#include <utf8proc.h>

namespace types {

namespace {
// Decodes the code point at s[i] and advances i; invalid bytes give U+FFFD.
utf8proc_int32_t next(std::string_view s, size_t& i) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    return cp;
}

void append(std::string& out, utf8proc_int32_t cp) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}
// Bytes that may start something EscapeControls rewrites: the C0 controls but
// line feed and tab, DEL, and 0xC2, the lead byte of U+0080..U+00BF.
constexpr std::array<bool, 256> kMaybeControl = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = c != '\n' && c != '\t';
    t[0x7F] = true;
    t[0xC2] = true;
    return t;
}();

// Length of the control character at s[i], 0 when there is none.
std::size_t controlAt(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c != 0xC2) return kMaybeControl[c] ? 1 : 0;
    if (i + 1 >= s.size()) return 0;
    auto next = static_cast<unsigned char>(s[i + 1]);
    return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

// Index of the first control character at or after `from`, or s.size().
// Eight bytes at a time while they are all printable ASCII (0x20..0x7E), the
// common case of a long text; byte by byte only where something else shows.
std::size_t findControl(std::string_view s, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = from;
    for (;;) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t below = (w - ones * 0x20) & ~w & highs;  // a byte < 0x20
            const std::uint64_t x = w ^ (ones * 0x7F);
            const std::uint64_t del = (x - ones) & ~x & highs;  // a byte == 0x7F
            if ((below | del | (w & highs)) != 0) break;
        }
        const std::size_t end = std::min(n, i + 8);
        for (; i < end; ++i)
            if (kMaybeControl[p[i]] && controlAt(s, i) != 0) return i;
        if (i >= n) return n;
    }
}

}  // namespace

std::string EscapeControls(std::string_view s, LineEnds lineEnds) {
    std::size_t at = findControl(s, 0);
    if (at == s.size()) return std::string(s);  // the common case: one copy, no scan twice
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t done = 0;
    while (at < s.size()) {
        out.append(s, done, at - done);
        if (lineEnds != LineEnds::Escape && s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') {
            if (lineEnds == LineEnds::KeepCRLF) out.push_back('\r');
            done = at + 1;
            at = findControl(s, done);
            continue;
        }
        const std::size_t n = controlAt(s, at);
        const unsigned cp = n == 1 ? static_cast<unsigned char>(s[at]) : static_cast<unsigned char>(s[at + 1]);
        const char escaped[] = {'\\', 'u', '0', '0', kHex[cp >> 4], kHex[cp & 0xF]};
        out.append(escaped, sizeof escaped);
        done = at + n;
        at = findControl(s, done);
    }
    out.append(s, done);
    return out;
}

std::string MaskURLPasswords(std::string_view text) {
    // scheme://user:password@ : the password runs to the last "@" of the
    // authority, as a URL parser reads it. Bytes, not UTF-8: any text is read.
    static const RE2 userinfo(R"re([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@\s:"'<>\\]*:[^/?#\s"'<>\\]*@)re", [] {
        RE2::Options o;
        o.set_encoding(RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        return o;
    }());
    const re2::StringPiece all(text.data(), text.size());
    re2::StringPiece m;
    if (!userinfo.Match(all, 0, text.size(), RE2::UNANCHORED, &m, 1)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    do {
        const auto start = static_cast<std::size_t>(m.data() - text.data());
        const std::string_view match(m.data(), m.size());
        out.append(text, pos, start - pos);
        // The user runs to the first ":" after "://" (it holds none).
        out.append(match.substr(0, match.find(':', match.find("://") + 3)));
        out += ":***@";
        pos = start + match.size();  // a match is never empty: it holds "://" and "@"
    } while (pos < text.size() && userinfo.Match(all, pos, text.size(), RE2::UNANCHORED, &m, 1));
    out.append(text, pos);
    return out;
}

std::string ServerText(std::string_view text) { return EscapeControls(MaskURLPasswords(text), LineEnds::CRLFAsLF); }

std::string CutText(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return std::string(s);
    std::size_t end = limit;
    // Back to the start of a UTF-8 sequence (at most three continuation bytes).
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++k) --end;
    std::string out(s.substr(0, end));
    out += " ... (" + std::to_string(s.size() - end) + " bytes left out)";
    return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto x = next(a, i);
        auto y = next(b, j);
        if (x == y) continue;
        if (utf8proc_tolower(x) == utf8proc_tolower(y) || utf8proc_toupper(x) == utf8proc_toupper(y)) continue;
        return false;
    }
    return i == a.size() && j == b.size();
}

std::string ToLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) append(out, utf8proc_tolower(next(s, i)));
    return out;
}

std::string ToUpper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) append(out, utf8proc_toupper(next(s, i)));
    return out;
}

// Each valid sequence comes out as it went in: utf8proc refuses overlong forms
// and surrogates, so decoding and encoding again gives the same bytes.
std::string ReplaceInvalidUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) append(out, next(s, i));
    return out;
}

}  // namespace types
