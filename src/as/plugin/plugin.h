#pragma once
#include <iosfwd>

#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as {

class AutoScalingPlugin : public plugin::Plugin {
public:
    plugin::PluginMetadata GetMetadata() override;
    void Run(plugin::PluginContext& context, const std::vector<std::string>& arguments) override;
};

// Shows an error after FAILED and ends the process with status 1; nothing on success.
void handleError(const types::Status& result, terminal::UI& ui);

// The URL of the migration guide that ends the namespace description.
inline constexpr const char* kMigrationGuideURL = "https://nuvra.cloud/docs/autoscaling-migration";

}  // namespace as
