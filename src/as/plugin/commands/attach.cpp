#include "as/plugin/commands/attach.h"

#include <nlohmann/json.hpp>

#include "as/plugin/commands/app_lookup.h"
#include "as/plugin/commands/json_input.h"
#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {


std::optional<nlohmann::json> decodePolicyFile(std::string_view content) {
    auto value = decodeOneJSONValue(content);
    if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
    return value;
}

types::Status AttachCommand::Run(const AttachOptions& options) {
    const i18n::Translator& T = services_.T;
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    if (options.policyFile.empty()) return types::Fail(T("Please specify a JSON file."));
    return sendJSONFile(options.policyFile, *options.appName);
}

types::Status AttachCommand::sendJSONFile(const std::string& fileName, const std::string& appName) {
    const i18n::Translator& T = services_.T;
    // The file is read and judged before any service is contacted. It is read as the
    // host files are: a FIFO, device, directory or huge file is refused at once, as a
    // missing one is.
    auto content = file_helpers::ReadFile(fileName);
    if (!content) return types::Fail(T("Failed to read policy file '{{.FileName}}'.", {{"FileName", fileName}}));
    auto policy = decodePolicyFile(*content);
    if (!policy) return types::Fail(T("Invalid contents of JSON file '{{.FileName}}'.", {{"FileName", fileName}}));

    const std::string shownName = services_.ui.Colors().EntityNameColor(appName);
    auto app = findApplication(T, services_.apps, appName, shownName);
    if (!app) return std::unexpected(app.error());

    auto sent = services_.autoscaling.Attach(app->Metadata.Guid, *policy);
    if (!sent)
        return types::Fail(T("Error when sending request to set auto-scaling policy of application '{{.AppName}}'.",
                             {{"AppName", shownName}}) +
                           "\n" + sent.error().message);
    services_.ui.Ok();
    services_.ui.Say(T("Successfully set auto-scaling policy of application '{{.AppName}}'.", {{"AppName", shownName}}));
    return {};
}

}  // namespace as::commands
