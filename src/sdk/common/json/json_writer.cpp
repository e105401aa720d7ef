/*
 * Turns JSON values into text by appending to one output string. Both WriteJSON overloads start
 * the recursive writeJSON at depth 0; it walks arrays and objects and hands strings, member keys
 * and floating-point numbers to the two Append functions. Strings are checked byte by byte as
 * UTF-8, so a malformed sequence is replaced instead of copied. Nothing is kept between calls: the
 * output string, the style and the depth travel as arguments.
 */
#include "sdk/common/json/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace types {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8Len(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
    // and is not read past.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; they fall
    // through to the final 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        // F0 80..8F would be an overlong form of a shorter sequence, and F4 90 and up would lie
        // beyond U+10FFFF.
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

// Appends to what out already holds, quotes included. The loop has no step of its own: each branch
// advances i by exactly the bytes it consumed.
void AppendJSONString(std::string& out, std::string_view s, bool escapeHTML) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || (escapeHTML && (c == '<' || c == '>' || c == '&'))) {
                        out += "\\u00";
                        out.push_back(kHex[c >> 4]);
                        out.push_back(kHex[c & 0xF]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        size_t n = utf8Len(s, i);
        if (n == 0) {
            out += "\\ufffd";
            // Skips a single byte, then tries again at the next, so the three bytes ED A0 80
            // become three replacements and valid text after a bad byte is kept.
            ++i;
            continue;
        }
        // U+2028 and U+2029 break JavaScript string literals.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            // The mask in the condition drops the lowest bit, so it accepts both A8 and A9 as last
            // byte; this picks between them.
            out += (static_cast<unsigned char>(s[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
}

void AppendJSONNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {  // JSON has no such numbers; never produced by a reader
        out += "null";
        return;
    }
    char buf[64];
    double a = std::fabs(v);
    // Zero is excluded explicitly, otherwise it would fall below 1e-6 and be written with an
    // exponent. These limits also keep the fixed form short enough for buf.
    bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    auto r = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    if (exp) {
        // "1e-07" -> "1e-7", as the reading side writes it
        std::string t(s);
        size_t n = t.size();
        // to_chars writes at least two exponent digits, so only e-07 to e-09 carry a zero to drop;
        // 1e-10 stays as it is, and positive exponents start at 21.
        if (n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') t.erase(n - 2, 1);
        out += t;
    } else {
        out += s;
    }
}

namespace {
template <class J>
void writeJSON(std::string& out, const J& v, const JSONStyle& st, int depth) {
    // Starts a line indented by d copies of st.indent; called only when that is not empty.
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
            // Leaves before any newline is written, which keeps an empty container on one line in
            // indented output too.
            if (v.empty()) { out += "[]"; break; }
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline(depth + 1);
                writeJSON(out, e, st, depth + 1);
            }
            // The closing bracket goes back to the depth of the container itself, one less than
            // its elements.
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
}  // namespace

std::string WriteJSON(const nlohmann::json& v, const JSONStyle& style) {
    std::string out;
    writeJSON(out, v, style, 0);
    return out;
}

std::string WriteJSON(const nlohmann::ordered_json& v, const JSONStyle& style) {
    std::string out;
    writeJSON(out, v, style, 0);
    return out;
}

}  // namespace types
