/*
 * Builds a plugin's context over the host's default configuration, finds the plugin's directory by
 * its name, and turns a configuration error into a thrown types::Abort that carries the error's
 * message.
 */
#include "sdk/plugin/context.h"
#include "sdk/plugin/plugin.h"
#include "sdk/skyloom/configuration/config_helpers/config_helpers.h"

namespace plugin {

std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName, TokenRefreshers refreshers,
                                                 i18n::TranslatorSource hostTexts) {
    auto repo = core_config::NewCoreConfig(
        [](const types::Error& e) { throw types::Abort("configuration error: " + e.message); });
    return createPluginContext(config_helpers::PluginDir(pluginName), std::move(repo), std::move(refreshers), std::move(hostTexts));
}

}  // namespace plugin
