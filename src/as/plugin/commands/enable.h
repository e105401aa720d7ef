#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

class EnableCommand : public Command {
public:
    using Command::Command;
    types::Status Run(cli::Context& c) override;
};

// Switches the policy of the application named on the command line on or off.
// Policy-enable and policy-disable differ only in `enable` and two words.
types::Status enableOrDisable(bool enable, plugin::PluginContext& context, cli::Context& c, terminal::UI& ui);

}  // namespace as::commands
