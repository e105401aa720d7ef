#include "as/plugin/commands/disable.h"

#include "as/plugin/commands/enable.h"

namespace as::commands {

types::Status DisableCommand::Run(cli::Context& c) { return enableOrDisable(false, context, c, ui); }

}  // namespace as::commands
