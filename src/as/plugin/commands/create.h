#pragma once
#include "as/plugin/commands/command.h"

namespace as::commands {

class CreateCommand : public Command {
public:
    using Command::Command;
    types::Status Run(cli::Context& c) override;
};

}  // namespace as::commands
