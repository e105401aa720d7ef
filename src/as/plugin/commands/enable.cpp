#include "as/plugin/commands/enable.h"

#include "as/plugin/api/repositories.h"
#include "as/plugin/commands/app_lookup.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {

using as::i18n::T;

types::Status enableOrDisable(bool enable, plugin::PluginContext& context, cli::Context& c, terminal::UI& ui) {
    if (c.Args().empty()) return types::Fail(T("Please specify the app name."));
    const std::string& name = c.Args().front();
    const std::string shownName = terminal::EntityNameColor(name);
    auto app = findApplication(context, name, shownName);
    if (!app) return std::unexpected(app.error());

    // The words are not translated.
    const char* operation = enable ? "enable" : "disable";
    const char* result = enable ? "ENABLED" : "DISABLED";
    auto done = api::NewAutoscalingRepository(context)->UpdatePolicyStatus(app->Metadata.Guid, enable);
    if (!done)
        return types::Fail(T("Error when sending request to {{.Operation}} auto-scaling policy of application "
                             "'{{.AppName}}'.",
                             {{"Operation", operation}, {"AppName", shownName}}) +
                           "\n" + done.error().message);
    ui.Ok();
    ui.Say(T("The auto-scaling policy of applicaiton '{{.AppName}}' is {{.Result}}.",
             {{"AppName", shownName}, {"Result", result}}));
    return {};
}

types::Status EnableCommand::Run(cli::Context& c) { return enableOrDisable(true, context, c, ui); }

}  // namespace as::commands
