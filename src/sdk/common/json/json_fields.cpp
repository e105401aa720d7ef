/*
 * Checks integer members against a range and words the error for a JSON value that does not fit. A
 * value that integer cannot accept goes to mismatch, which asks kindName for its kind and throws,
 * so a failed read never yields a number.
 */
#include "sdk/common/json/json_fields.h"

#include <nlohmann/json.hpp>

namespace types::json_fields {

std::string kindName(const nlohmann::json& v) {
    using nlohmann::json;
    switch (v.type()) {
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "number " + v.dump();
        case json::value_t::string: return "string";
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        // Null lands here, and so would the library's binary and discarded kinds.
        default: return "null";
    }
}

void mismatch(const nlohmann::json& v, std::string_view record, std::string_view key, std::string_view type) {
    std::string text = "json: cannot unmarshal " + kindName(v);
    if (key.empty()) {
        text += " into value of type ";
    } else {
        text += " into field ";
        text += record;
        text += '.';
        text += key;
        text += " of type ";
    }
    text += type;
    throw DecodeError(text);
}

std::int64_t integer(const nlohmann::json& v, std::string_view record, std::string_view key, std::string_view type,
                     std::int64_t lo, std::int64_t hi) {
    // Unsigned first: is_number_integer() holds above the int64 range too, and
    // reading those as int64 would wrap them to negatives.
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        // The cast keeps the comparison unsigned and needs hi to be non-negative: with hi
        // 2147483647, the literal 3000000000 falls through to mismatch. Skipping lo is right only
        // while lo is at most 0.
        if (u <= static_cast<std::uint64_t>(hi)) return static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        std::int64_t i = v.get<std::int64_t>();
        if (i >= lo && i <= hi) return i;
    }
    mismatch(v, record, key, type);
}

}  // namespace types::json_fields
