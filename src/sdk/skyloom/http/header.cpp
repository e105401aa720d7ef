// Header fields, and query and form values.
#include <cctype>

#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"

namespace http {

using detail::kHex;
using detail::quote;

namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// can hold for bytes above 0x7F.
bool isTokenChar(unsigned char c) {
    // RFC 7230 tchar
    if (std::isalnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
        default: return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
    // One byte outside the token set is enough to return the name untouched, so such a field is
    // stored and looked up exactly as the caller spelled it.
    for (unsigned char c : name)
        if (!isTokenChar(c)) return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A letter is raised only at the start or right after a hyphen: "x-request-ID" becomes
        // "X-Request-Id".
        upper = c == '-';
    }
    return out;
}

std::string HeaderGet(const Header& h, std::string_view name) {
    auto it = h.find(CanonicalHeaderKey(name));
    // An absent field and one whose first value is empty both give an empty string; HeaderHas
    // tells them apart.
    if (it == h.end() || it->second.empty()) return {};
    return it->second.front();
}

bool HeaderHas(const Header& h, std::string_view name) {
    auto it = h.find(CanonicalHeaderKey(name));
    return it != h.end() && !it->second.empty();
}

void HeaderAdd(Header& h, std::string_view name, std::string value) {
    h[CanonicalHeaderKey(name)].push_back(std::move(value));
}

void HeaderSet(Header& h, std::string_view name, std::string value) {
    h[CanonicalHeaderKey(name)] = {std::move(value)};
}

void HeaderDel(Header& h, std::string_view name) { h.erase(CanonicalHeaderKey(name)); }

// ---------------------------------------------------------------------------

std::string QueryEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            // A space becomes "+", so a real plus has to take the %XX branch below: "a b+c" gives
            // "a+b%2Bc".
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

types::Result<std::string> QueryUnescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A position past the end counts as -1, like a character that is not a hex digit, so
            // "%", "%4" and "%zz" all fail without reading beyond the text.
            int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) return types::Fail("invalid URL escape " + quote(s.substr(i, 3)));
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string EncodeValues(const Values& v) {
    std::string out;
    for (const auto& [name, values] : v) {
        std::string key = QueryEscape(name);
        for (const auto& value : values) {
            // Once a pair is written, out holds at least its "=", so an empty out means no
            // separator is due yet.
            if (!out.empty()) out.push_back('&');
            out += key;
            out.push_back('=');
            out += QueryEscape(value);
        }
    }
    return out;
}

types::Result<Values> ParseQuery(std::string_view rawQuery) {
    Values v;
    while (!rawQuery.empty()) {
        size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // The pair is split before it is unescaped, so an escaped "&" or "=" stays part of the
        // name or value. Only the first "=" splits: "a=b=c" gives the value "b=c".
        auto name = QueryUnescape(pair.substr(0, eq));
        if (!name) return std::unexpected(name.error());
        std::string value;
        if (eq != std::string_view::npos) {
            auto val = QueryUnescape(pair.substr(eq + 1));
            if (!val) return std::unexpected(val.error());
            value = std::move(*val);
        }
        v[*name].push_back(std::move(value));
    }
    return v;
}

}  // namespace http
