#pragma once
// The one JSON writer of the system. It produces the exact forms the host and the
// services expect: "<", ">" and "&" escaped as \u003c \u003e \u0026, U+2028/U+2029
// escaped, invalid UTF-8 replaced by U+FFFD, numbers in their shortest decimal form
// (100 for 1e2, exponent form only below 1e-6 or from 1e21 on), empty objects and
// arrays written as {} and [] even when indenting, and no trailing newline.
// Member order is the container's: nlohmann::json sorts keys, ordered_json keeps
// declaration order.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace types {

struct JSONStyle {
    std::string indent;       // "" for compact, "\t" or "  " for indented output
    bool escapeHTML = true;
};

void AppendJSONString(std::string& out, std::string_view s, bool escapeHTML = true);
void AppendJSONNumber(std::string& out, double v);

namespace detail {
template <class J>
void writeJSON(std::string& out, const J& v, const JSONStyle& st, int depth) {
    auto newline = [&](int d) {
        out.push_back('\n');
        for (int i = 0; i < d; ++i) out += st.indent;
    };
    const bool pretty = !st.indent.empty();
    switch (v.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: out += "null"; break;
        case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: AppendJSONNumber(out, v.template get<double>()); break;
        case nlohmann::json::value_t::string: AppendJSONString(out, v.template get_ref<const std::string&>(), st.escapeHTML); break;
        case nlohmann::json::value_t::binary: out += "null"; break;
        case nlohmann::json::value_t::array: {
            if (v.empty()) { out += "[]"; break; }
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline(depth + 1);
                writeJSON(out, e, st, depth + 1);
            }
            if (pretty) newline(depth);
            out.push_back(']');
            break;
        }
        case nlohmann::json::value_t::object: {
            if (v.empty()) { out += "{}"; break; }
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline(depth + 1);
                AppendJSONString(out, it.key(), st.escapeHTML);
                out += pretty ? ": " : ":";
                writeJSON(out, it.value(), st, depth + 1);
            }
            if (pretty) newline(depth);
            out.push_back('}');
            break;
        }
    }
}
}  // namespace detail

template <class J>
std::string WriteJSON(const J& v, const JSONStyle& style = {}) {
    std::string out;
    detail::writeJSON(out, v, style, 0);
    return out;
}

}  // namespace types
