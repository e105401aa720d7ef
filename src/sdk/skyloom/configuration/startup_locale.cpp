#include "sdk/skyloom/configuration/startup_locale.h"

namespace configuration {

// Until the host's files are read, no locale is known.
std::string StartupLocale() { return {}; }

}  // namespace configuration
