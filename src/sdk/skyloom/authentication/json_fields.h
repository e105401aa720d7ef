#pragma once
// Strict readers for the members of token service answers: a missing member or
// null keeps the empty value, a member of the wrong JSON kind fails the whole read
// with a text naming the member, as the REST client reports decoding failures.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace authentication::json_fields {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The JSON kind as the decoder's messages name it: "number 1.5", "string", "array"...
std::string kindName(const nlohmann::json& v);

// `record` and `key` name the member in the error text:
//   json: cannot unmarshal number into field Token.access_token of type string
void readString(const nlohmann::json& obj, std::string_view record, const char* key, std::string& out);
void readInt64(const nlohmann::json& obj, std::string_view record, const char* key, std::int64_t& out);
// Seconds since 1970-01-01T00:00:00Z; only an integer is accepted.
void readUnixTime(const nlohmann::json& obj, std::string_view record, const char* key,
                  std::chrono::sys_seconds& out);
// The value itself must be an object (or null, read as empty).
void requireObject(const nlohmann::json& v, std::string_view record);

}  // namespace authentication::json_fields
