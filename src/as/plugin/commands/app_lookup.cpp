#include "as/plugin/commands/app_lookup.h"

#include "as/plugin/i18n/i18n.h"

namespace as::commands {

types::Result<models::Application> findApplication(const i18n::Translator& T, api::AppsRepository& apps, const std::string& name,
                                                   const std::string& shownName) {
    auto found = apps.FindByName(name);
    if (!found) return types::Fail(found.error().message);
    if (!found->has_value()) return types::Fail(T("Cannot find application '{{.AppName}}'.", {{"AppName", shownName}}));
    return std::move(**found);
}

}  // namespace as::commands
