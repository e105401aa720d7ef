#include "as/plugin/commands/detach.h"

namespace as::commands {

types::Status DetachCommand::Run(cli::Context&) { return NotAvailable("policy-detach"); }

}  // namespace as::commands
