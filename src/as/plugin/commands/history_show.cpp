#include "as/plugin/commands/history_show.h"

namespace as::commands {

types::Status HistoryShowCommand::Run(cli::Context&) { return NotAvailable("history-show"); }

}  // namespace as::commands
