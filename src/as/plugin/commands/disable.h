/*
 * Declares the command that switches an application's policy off; services are kept from
 * construction, options are passed per Run.
 */
#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

using DisableServices = AppCommandServices;
using DisableOptions = AppNameOptions;

class DisableCommand {
public:
    explicit DisableCommand(DisableServices services) : services_(services) {}
    types::Status Run(const DisableOptions& options);

private:
    DisableServices services_;
};

}  // namespace as::commands
