#pragma once
// Unicode-aware comparisons of names (plugin repository names, JSON keys).
#include <string>
#include <string_view>

namespace types {

// Equal under simple Unicode case folding ("K" matches "k" and the Kelvin sign).
// Bytes that are not valid UTF-8 count as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

// Every code point mapped to lower case; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);

}  // namespace types
