#include "as/plugin/commands/attach.h"

#include "as/plugin/commands/json_input.h"

namespace as::commands {

std::optional<nlohmann::json> decodePolicyFile(std::string_view content) {
    auto value = decodeOneJSONValue(content);
    if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
    return value;
}

types::Status AttachCommand::Run(cli::Context&) { return NotAvailable("policy-attach"); }

types::Status AttachCommand::sendJSONFile(const std::string&, const std::string&) {
    return NotAvailable("policy-attach");
}

}  // namespace as::commands
