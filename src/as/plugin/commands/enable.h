#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

using EnableServices = AppCommandServices;
using EnableOptions = AppNameOptions;

class EnableCommand {
public:
    explicit EnableCommand(EnableServices services) : services_(services) {}
    types::Status Run(const EnableOptions& options);

private:
    EnableServices services_;
};

// Switches the policy of the application named on the command line on or off.
// Policy-enable and policy-disable differ only in `enable` and two words.
types::Status enableOrDisable(bool enable, const AppCommandServices& services, const AppNameOptions& options);

}  // namespace as::commands
