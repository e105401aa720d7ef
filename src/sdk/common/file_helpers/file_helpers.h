#pragma once
// File access for the host's configuration files. Saves are atomic: a reader (or a
// crash at any moment) sees either the old contents or the new, never a torn file.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "sdk/common/types/error.h"

namespace file_helpers {

// Error kinds, so callers can tell a missing file or a refused access from others.
inline constexpr std::string_view kNotExist = "file.not-exist";
inline constexpr std::string_view kPermission = "file.permission";

// True when the path can be queried (any kind of entry).
bool FileExists(const std::string& path);

types::Result<std::string> ReadFile(const std::string& path);

// Creates the directory and its missing parents with `mode`; an existing directory is
// fine and left as it is.
types::Status MkdirAll(const std::string& path, mode_t mode = 0700);

// Replaces `path` by `data`: a temporary file in the same directory is written,
// flushed to disk and renamed over the old file. An existing file keeps its
// permission bits (and owner, when the process may set it); a new one gets
// `newMode`. A symbolic link is followed, so the link stays in place.
types::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t newMode = 0600);

std::string Dir(const std::string& path);
// Joins two path parts with one "/" between them.
std::string Join(std::string_view a, std::string_view b);

}  // namespace file_helpers
