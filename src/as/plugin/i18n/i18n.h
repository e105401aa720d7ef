#pragma once
// The plugin's translation function, chosen once at process start.
#include "sdk/i18n/i18n.h"

namespace as::i18n {

using ::i18n::Values;

std::string T(std::string_view id, const Values& values = {});
void SetT(::i18n::TranslateFunc f);

// Chooses the plugin's catalogue once at start-up: the host's locale setting when
// given, else the operating system's locale, else en_US.
void Init(const std::string& hostLocale);

}  // namespace as::i18n
