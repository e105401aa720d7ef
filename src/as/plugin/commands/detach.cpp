/*
 * Deletes the auto-scaling policy of one application, named in the options. Run resolves the name
 * to an application record, sends its GUID to the service and prints the outcome. Each failure
 * returns early as a status, so the OK line appears only after the service has reported success.
 */
#include "as/plugin/commands/detach.h"

#include "as/plugin/commands/app_lookup.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {


types::Status DetachCommand::Run(const DetachOptions& options) {
    const i18n::Translator& T = services_.T;
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    const std::string& name = *options.appName;
    const std::string shownName = services_.ui.Colors().EntityNameColor(name);
    auto app = findApplication(T, services_.apps, name, shownName);
    // The lookup error is passed on unchanged, and no delete request is sent.
    if (!app) return std::unexpected(app.error());

    // Sent whether or not there is a policy: the service's answer decides.
    auto done = services_.autoscaling.Detach(app->Metadata.Guid);
    if (!done)
        return types::Fail(T("Error when sending request to delete auto-scaling policy of application '{{.AppName}}'.",
                             {{"AppName", shownName}}) +
                           "\n" + done.error().message);
    services_.ui.Ok();
    services_.ui.Say(T("Successfully delete auto-scaling policy of application '{{.AppName}}'.", {{"AppName", shownName}}));
    return {};
}

}  // namespace as::commands
