#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "as/plugin/api/repositories.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/cli/cli.h"
#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as {

class AutoScalingPlugin : public plugin::Plugin {
public:
    plugin::PluginMetadata GetMetadata(const i18n::Translator& T) override;
    // Execute over the process's standard streams.
    int Run(plugin::Session& session, plugin::PluginContext& context,
            const std::vector<std::string>& arguments) override;
};

struct IO { std::istream& in; std::ostream& out; std::ostream& err; };
// Runs one command request as the host's run does, over the session's transport
// (certificates verified unless the context disables SSL); returns the exit status.
int Execute(plugin::Session& session, plugin::PluginContext& context, const std::vector<std::string>& arguments,
            const IO& io);

// What a run builds once and hands to the commands.
struct Services {
    terminal::UI& ui;
    api::AppsRepository& apps;
    api::AutoscalingRepository& autoscaling;
    const i18n::Translator& T;  // the plugin's texts
};

// The command-line application with the seven commands registered; each command
// runs with the part of `services` it uses. `programName` names it in the help.
cli::App NewApp(const Services& services, std::string programName);

// Shows an error after FAILED, then runs `after` (when given), and returns 1; 0 on
// success with nothing shown.
int handleError(const types::Status& result, terminal::UI& ui, const std::function<void()>& after = {});

// The URL of the migration guide that ends the namespace description.
inline constexpr const char* kMigrationGuideURL = "https://nuvra.cloud/docs/autoscaling-migration";

}  // namespace as
