#pragma once
// The plugin context over the host's configuration store.
#include <memory>
#include <string>
#include <string_view>

#include "sdk/plugin/plugin_config.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/plugin/token_refresh.h"
#include "sdk/skyloom/configuration/core_config/core_config.h"
#include "sdk/skyloom/configuration/persistor.h"

namespace plugin {

// Reads nothing: the settings file and the host's files are loaded at first use.
std::unique_ptr<PluginContext> createPluginContext(std::string pluginPath,
                                                   std::unique_ptr<core_config::Repository> repository,
                                                   TokenRefreshers refreshers, i18n::TranslatorSource texts);

// The settings object over "config.json" in `pluginPath` (loaded at first use; a
// file that cannot be read aborts the run). `texts` translates its errors.
std::unique_ptr<PluginConfig> NewPluginConfig(const std::string& pluginPath, i18n::TranslatorSource texts);
std::unique_ptr<PluginConfig> NewPluginConfigFromPersistor(std::unique_ptr<configuration::Persistor> persistor,
                                                           i18n::TranslatorSource texts);

// Compares dotted versions part by part as decimal integers; a missing part or one
// that is not an integer counts as 0. Gives -1, 0 or 1.
int compareVersion(std::string_view a, std::string_view b);

}  // namespace plugin
