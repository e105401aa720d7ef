#pragma once
// Small text helpers shared by the policy-create files.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace as::commands::create_support {

// A decimal integer with an optional sign, in the 32-bit signed range, and nothing else.
inline std::optional<int> parseInt(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Every separator counts: "a,,b" is three items, "" is one.
inline std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        items.emplace_back(s.substr(start, at - start));
        start = at + 1;
    }
    items.emplace_back(s.substr(start));
    return items;
}

inline std::string join(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(sep);
        out += items[i];
    }
    return out;
}

}  // namespace as::commands::create_support
