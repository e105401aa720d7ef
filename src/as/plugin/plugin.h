#pragma once
#include <functional>
#include <iosfwd>

#include "sdk/common/cli/cli.h"
#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as {

class AutoScalingPlugin : public plugin::Plugin {
public:
    plugin::PluginMetadata GetMetadata() override;
    void Run(plugin::PluginContext& context, const std::vector<std::string>& arguments) override;
};

// The command-line application with the seven commands registered; each command
// runs with `ui` and `context`.
cli::App NewApp(terminal::UI& ui, plugin::PluginContext& context);

// Shows an error after FAILED, then runs `after` (when given), and ends the process
// with status 1; nothing on success.
void handleError(const types::Status& result, terminal::UI& ui, const std::function<void()>& after = {});

// The URL of the migration guide that ends the namespace description.
inline constexpr const char* kMigrationGuideURL = "https://nuvra.cloud/docs/autoscaling-migration";

}  // namespace as
