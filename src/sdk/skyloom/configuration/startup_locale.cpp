#include "sdk/skyloom/configuration/startup_locale.h"

#include "sdk/skyloom/configuration/core_config/core_config.h"

namespace configuration {

std::string StartupLocale() {
    // The plugin must start even when the file cannot be read or written.
    auto repo = core_config::NewCoreConfig([](const types::Error&) {});
    return repo->Locale();
}

}  // namespace configuration
