#pragma once
// Text helpers shared by the parts of the HTTP layer; not part of its interface.
#include <string>
#include <string_view>

namespace http::detail {

inline constexpr char kHex[] = "0123456789ABCDEF";

// Quotes a text for an error message: double quotes around it, with quote,
// backslash and control bytes escaped.
std::string quote(std::string_view s);

// `s` with every byte that `keep` refuses written as %XX.
template <class Keep>
std::string percentEscape(std::string_view s, Keep keep) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string lower(std::string_view s);

}  // namespace http::detail
