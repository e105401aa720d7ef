#pragma once
// Reading JSON that a user or the service wrote, with the rules the commands
// rely on: exactly one value surrounded by optional white space, no byte-order
// mark, invalid UTF-8 inside texts read as U+FFFD, nesting at most 10000 deep
// (deeper input is refused rather than risking the stack when it is written
// again), and every number held as a double.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace as::commands {

// The value, or nothing when the text is not exactly one acceptable JSON value.
std::optional<nlohmann::json> decodeOneJSONValue(std::string_view text);

}  // namespace as::commands
