#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

class HistoryShowCommand : public Command {
public:
    using Command::Command;
    types::Status Run(cli::Context& c) override;
};

}  // namespace as::commands
