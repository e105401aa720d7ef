/*
 * Parses JSON text into either nlohmann value type and returns failures as a Result. ParseJSON
 * scans the raw text for depth before the library builds anything, then passes any exception from
 * the parse through DescribeJSONError.
 */
#include "sdk/common/json/json_reader.h"

#include <nlohmann/json.hpp>

#include "sdk/common/text/text.h"

namespace types {

Status CheckJSONDepth(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so the quote in \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The limit itself is allowed: with limit 2, [[1]] passes and [[[1]]] fails at its
            // third bracket.
            if (++depth > limit) return Fail("JSON nesting deeper than " + std::to_string(limit) + " levels");
        } else if (c == ']' || c == '}') {
            // Bracket kinds are not paired here, so [} counts as closed; the parser rejects it
            // afterwards.
            --depth;
        }
    }
    return {};
}

std::string DescribeJSONError(const std::exception& e) {
    std::string s = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
    if (s.rfind("[json.exception.", 0) == 0) {
        auto close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    // The parser quotes what it last read from the file.
    return EscapeControls(s);
}

template <class J>
Result<J> ParseJSON(std::string_view text) {
    if (auto depth = CheckJSONDepth(text); !depth) return std::unexpected(depth.error());
    try {
        return J::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        return Fail(DescribeJSONError(e));
    }
}

// The template's body is visible only here, so another J needs its own instantiation line.
template Result<nlohmann::json> ParseJSON<nlohmann::json>(std::string_view text);
template Result<nlohmann::ordered_json> ParseJSON<nlohmann::ordered_json>(std::string_view text);

}  // namespace types
