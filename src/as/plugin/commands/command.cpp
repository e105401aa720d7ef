#include "as/plugin/commands/command.h"

namespace as::commands {

types::Status NotAvailable(std::string_view command) {
    return types::Fail(std::string(command) + " is not available in this build yet.");
}

}  // namespace as::commands
