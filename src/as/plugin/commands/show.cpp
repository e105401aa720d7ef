#include "as/plugin/commands/show.h"

namespace as::commands {

types::Status ShowCommand::Run(cli::Context&) { return NotAvailable("policy-show"); }

}  // namespace as::commands
