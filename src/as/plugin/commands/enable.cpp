/*
 * Switches an application's auto-scaling policy on or off through one routine. enableOrDisable
 * requires a name, resolves it to an application and sends the GUID with the flag to the service.
 * Failures come back as a status, and success is printed only after the service has accepted the
 * change.
 */
#include "as/plugin/commands/enable.h"

#include "as/plugin/commands/app_lookup.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {


types::Status enableOrDisable(bool enable, const AppCommandServices& services, const AppNameOptions& options) {
    const i18n::Translator& T = services.T;
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    const std::string& name = *options.appName;
    // This coloured form goes into the messages; the lookup receives the plain name as well.
    const std::string shownName = services.ui.Colors().EntityNameColor(name);
    auto app = findApplication(T, services.apps, name, shownName);
    if (!app) return std::unexpected(app.error());

    // The words are not translated.
    const char* operation = enable ? "enable" : "disable";
    // The same flag drives the words and the request: false gives "disable" in the error text and
    // "DISABLED" in the success line.
    const char* result = enable ? "ENABLED" : "DISABLED";
    auto done = services.autoscaling.UpdatePolicyStatus(app->Metadata.Guid, enable);
    if (!done)
        return types::Fail(T("Error when sending request to {{.Operation}} auto-scaling policy of application "
                             "'{{.AppName}}'.",
                             {{"Operation", operation}, {"AppName", shownName}}) +
                           "\n" + done.error().message);
    services.ui.Ok();
    services.ui.Say(T("The auto-scaling policy of applicaiton '{{.AppName}}' is {{.Result}}.",
             {{"AppName", shownName}, {"Result", result}}));
    return {};
}

types::Status EnableCommand::Run(const EnableOptions& options) { return enableOrDisable(true, services_, options); }

}  // namespace as::commands
