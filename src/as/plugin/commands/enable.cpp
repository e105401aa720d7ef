#include "as/plugin/commands/enable.h"

namespace as::commands {

types::Status EnableCommand::Run(cli::Context&) { return NotAvailable("policy-enable"); }

}  // namespace as::commands
