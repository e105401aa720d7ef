/*
 * Copies single members of a JSON object into typed values and throws DecodeError on a wrong kind.
 * Each reader finds its key through member(), which treats absent and null alike, and then leaves
 * the output untouched; a mismatch goes to fail(), which builds the text. Call requireObject
 * first: a lookup in an array or number finds nothing, so it would pass for an empty answer.
 */
#include "sdk/skyloom/authentication/json_fields.h"

#include <cmath>
#include <limits>

namespace authentication::json_fields {

std::string kindName(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::string: return "string";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::array: return "array";
        case nlohmann::json::value_t::object: return "object";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        // Only numbers show their value, because the value can be the reason for the refusal, as
        // with 1.5 for an integer.
        case nlohmann::json::value_t::number_float: return "number " + v.dump();
        default: return "null";
    }
}

namespace {
[[noreturn]] void fail(const nlohmann::json& v, std::string_view record, const char* key, const char* type) {
    throw DecodeError("json: cannot unmarshal " + kindName(v) + " into field " + std::string(record) + "." + key +
                      " of type " + type);
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    // The pointer refers into obj and is valid only while obj lives unchanged.
    return &*it;
}
}  // namespace

void requireObject(const nlohmann::json& v, std::string_view record) {
    if (v.is_object() || v.is_null()) return;
    throw DecodeError("json: cannot unmarshal " + kindName(v) + " into value of type " + std::string(record));
}

void readString(const nlohmann::json& obj, std::string_view record, const char* key, std::string& out) {
    const auto* v = member(obj, key);
    if (v == nullptr) return;
    if (!v->is_string()) fail(*v, record, key, "string");
    out = v->get<std::string>();
}

void readInt64(const nlohmann::json& obj, std::string_view record, const char* key, std::int64_t& out) {
    const auto* v = member(obj, key);
    if (v == nullptr) return;
    // Unsigned first: is_number_integer() also holds above the int64 range.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // 9223372036854775807 passes; one more skips the assignment and reaches fail() below
        // instead of wrapping to a negative number.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(u);
            return;
        }
    } else if (v->is_number_integer()) {
        out = v->get<std::int64_t>();
        return;
    }
    // Reached by unsigned values that are too large, by fractions and by every kind that is not a
    // number.
    fail(*v, record, key, "int64");
}

void readUnixTime(const nlohmann::json& obj, std::string_view record, const char* key,
                  std::chrono::sys_seconds& out) {
    std::int64_t seconds = 0;
    // Checked here as well as in readInt64: without it a missing member would overwrite out with
    // the 0 from above.
    if (member(obj, key) == nullptr) return;
    readInt64(obj, record, key, seconds);
    out = std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

}  // namespace authentication::json_fields
