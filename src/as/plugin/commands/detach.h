/*
 * Declares the command that deletes an application's auto-scaling policy; services come at
 * construction, the application name with each Run.
 */
#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

using DetachServices = AppCommandServices;
using DetachOptions = AppNameOptions;

class DetachCommand {
public:
    explicit DetachCommand(DetachServices services) : services_(services) {}
    types::Status Run(const DetachOptions& options);

private:
    DetachServices services_;
};

}  // namespace as::commands
