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

#include <nlohmann/json_fwd.hpp>

namespace types {

struct JSONStyle {
    std::string indent;       // "" for compact, "\t" or "  " for indented output
    bool escapeHTML = true;
};

void AppendJSONString(std::string& out, std::string_view s, bool escapeHTML = true);
void AppendJSONNumber(std::string& out, double v);

// The document as text in the given style. Defined for the two document kinds of
// the JSON library, so that callers need only its forward declarations.
std::string WriteJSON(const nlohmann::json& v, const JSONStyle& style = {});
std::string WriteJSON(const nlohmann::ordered_json& v, const JSONStyle& style = {});

}  // namespace types
