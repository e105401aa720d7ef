#pragma once
#include <optional>
#include <string>

#include "as/plugin/commands/command.h"

namespace as::commands {

class CreateCommand : public Command {
public:
    using Command::Command;
    types::Status Run(cli::Context& c) override;
    // A policy that could not be saved is printed after the error, so that the
    // answers that built it are not lost.
    void AfterFailure() override;

private:
    std::optional<std::string> unsaved;
};

}  // namespace as::commands
