#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "as/plugin/commands/command.h"

namespace as::commands {

using AttachServices = AppCommandServices;

struct AttachOptions {
    std::optional<std::string> appName;  // absent: none on the command line
    std::string policyFile;              // -p; empty when not given
};

class AttachCommand {
public:
    explicit AttachCommand(AttachServices services) : services_(services) {}
    types::Status Run(const AttachOptions& options);

private:
    types::Status sendJSONFile(const std::string& fileName, const std::string& appName);

    AttachServices services_;
};

// The policy a file holds: exactly one JSON object, or the literal null (sent as
// null), with optional white space around it. Anything else gives nothing.
std::optional<nlohmann::json> decodePolicyFile(std::string_view content);

}  // namespace as::commands
