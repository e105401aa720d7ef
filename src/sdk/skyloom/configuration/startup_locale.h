#pragma once
#include <string>

namespace configuration {

// The locale of the host's main configuration file, read at start-up through a
// store that ignores every error (the plugin must start even when the file is
// unreadable). Empty when none is set.
std::string StartupLocale();

}  // namespace configuration
