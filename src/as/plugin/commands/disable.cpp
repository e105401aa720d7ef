/*
 * Turns an application's policy off by passing false to the routine shared with enabling.
 */
#include "as/plugin/commands/disable.h"

#include "as/plugin/commands/enable.h"

namespace as::commands {

types::Status DisableCommand::Run(const DisableOptions& options) { return enableOrDisable(false, services_, options); }

}  // namespace as::commands
