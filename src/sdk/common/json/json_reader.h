#pragma once
// Reading JSON from files that other programs write. The whole text must be one JSON
// value in valid UTF-8. Nesting is limited (kMaxJSONDepth) so that no later step that
// walks a value recursively can exhaust the stack on a hostile file.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/types/error.h"

namespace types {

inline constexpr int kMaxJSONDepth = 1000;

// Ok when `text` nests arrays and objects at most `limit` deep; strings are skipped.
Status CheckJSONDepth(std::string_view text, int limit = kMaxJSONDepth);

// Cleans nlohmann's exception text into a plain message.
std::string DescribeJSONError(const std::exception& e);

// J is nlohmann::json (members sorted by key) or nlohmann::ordered_json (members in
// document order); those two are defined in json_reader.cpp. Errors are returned,
// never thrown.
template <class J>
Result<J> ParseJSON(std::string_view text);

}  // namespace types
