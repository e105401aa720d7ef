/*
 * Reads a text as one JSON value, giving nothing when it is malformed or nested too deeply, and
 * turns its numbers into doubles.
 */
#include "as/plugin/commands/json_input.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/common/text/text.h"

namespace as::commands {

namespace {

constexpr int kMaxDepth = 10000;

// Numbers are doubles, whatever their written form: 1e2 and 100 are one value.
void numbersToDouble(nlohmann::json& root) {
    // The explicit stack keeps deep nesting off the call stack. The stored pointers stay valid
    // because containers are only walked, and numbers are replaced in place.
    std::vector<nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        nlohmann::json* v = pending.back();
        pending.pop_back();
        if (v->is_number_integer() && !v->is_number_unsigned()) {
            *v = static_cast<double>(v->get<std::int64_t>());
        } else if (v->is_number_unsigned()) {
            *v = static_cast<double>(v->get<std::uint64_t>());
        } else if (v->is_structured()) {
            for (auto& child : *v) pending.push_back(&child);
        }
    }
}

}  // namespace

std::optional<nlohmann::json> decodeOneJSONValue(std::string_view text) {
    // The JSON library would skip a byte-order mark silently; it is not JSON.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    bool tooDeep = false;
    nlohmann::json::parser_callback_t watchDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                              nlohmann::json&) {
        // The outermost container has depth 0, so the 10000th level arrives as 9999 and passes,
        // while the next one sets the flag.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxDepth)
            tooDeep = true;
        return true;
    };
    // Invalid bytes are replaced first because the parser would refuse them. The final false makes
    // a syntax error give a discarded value and not an exception.
    nlohmann::json value = nlohmann::json::parse(types::ReplaceInvalidUTF8(text), watchDepth, false);
    if (value.is_discarded() || tooDeep) return std::nullopt;
    numbersToDouble(value);
    return value;
}

}  // namespace as::commands
