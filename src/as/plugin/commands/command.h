#pragma once
// What the commands are handed. A run builds the terminal UI and the two
// repositories once; each command gets only the part it uses, and its flags
// already read from the command line into its options.
#include <optional>
#include <string>

#include "as/plugin/api/repositories.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as::commands {

// For the commands that act on one application: look it up, then ask the service.
struct AppCommandServices {
    terminal::UI& ui;
    api::AppsRepository& apps;
    api::AutoscalingRepository& autoscaling;
    const i18n::Translator& T;  // the plugin's texts
};

// For the commands whose only flag-free input is the application name. Absent
// when the command line named none; an empty argument is a name all the same.
struct AppNameOptions {
    std::optional<std::string> appName;
};

}  // namespace as::commands
