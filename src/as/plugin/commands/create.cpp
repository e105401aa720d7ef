#include "as/plugin/commands/create.h"

namespace as::commands {

types::Status CreateCommand::Run(cli::Context&) { return NotAvailable("policy-create"); }

}  // namespace as::commands
