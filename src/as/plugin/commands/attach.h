#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "as/plugin/commands/command.h"

namespace as::commands {

class AttachCommand : public Command {
public:
    using Command::Command;
    types::Status Run(cli::Context& c) override;

private:
    types::Status sendJSONFile(const std::string& fileName, const std::string& appName);
};

// The policy a file holds: exactly one JSON object, or the literal null (sent as
// null), with optional white space around it. Anything else gives nothing.
std::optional<nlohmann::json> decodePolicyFile(std::string_view content);

}  // namespace as::commands
