#include "as/plugin/commands/attach.h"

namespace as::commands {

types::Status AttachCommand::Run(cli::Context&) { return NotAvailable("policy-attach"); }

}  // namespace as::commands
