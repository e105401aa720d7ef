#include "as/plugin/commands/disable.h"

namespace as::commands {

types::Status DisableCommand::Run(cli::Context&) { return NotAvailable("policy-disable"); }

}  // namespace as::commands
