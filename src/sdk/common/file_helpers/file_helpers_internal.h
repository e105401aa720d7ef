#pragma once
// What the portable part of the files interface and its platform sources share.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "sdk/common/types/error.h"

namespace file_helpers::detail {

// "op path: reason", with the kind a caller can test for (kNotExist, kPermission).
std::unexpected<types::Error> OsError(std::string_view op, const std::string& path, int err);

// Temporary files of a save of `base` are named this prefix and six random characters.
std::string TempPrefix(const std::string& base);
inline constexpr std::size_t kTempRandomLength = 6;
bool IsTemporaryOf(std::string_view name, const std::string& base);

// "read PATH: larger than N MiB", kTooLarge.
std::unexpected<types::Error> TooLarge(const std::string& path, std::size_t limit);

// The platform's path syntax: which characters separate, and how long the root at
// the start of `path` is ("/" on POSIX; also "C:\", "C:" and "\\host\share\" on
// Windows), 0 for a relative path.
bool IsSeparator(char c);
std::size_t RootLength(std::string_view path);

}  // namespace file_helpers::detail
