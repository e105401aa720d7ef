#pragma once
// The first step of every command that names an application.
#include <string>

#include "as/plugin/api/repositories.h"
#include "as/plugin/models/models.h"
#include "sdk/common/types/error.h"

namespace as::commands {

// The application of that name in the targeted space. A failed lookup returns
// the lookup's own error text unchanged; no such application gives "Cannot find
// application '{{.AppName}}'." with `shownName` (the coloured name) filled in.
types::Result<models::Application> findApplication(const i18n::Translator& T, api::AppsRepository& apps, const std::string& name,
                                                   const std::string& shownName);

}  // namespace as::commands
