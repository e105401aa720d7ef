/*
 * Works out which directory holds the user's configuration and builds the paths of the files and
 * subdirectories in it. The home directory feeds the choice of configuration directory, and the
 * path functions build on that choice. Nothing is cached or created here, so two calls can differ
 * when the disk changes between them.
 */
#include "sdk/skyloom/configuration/config_helpers/config_helpers.h"

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/system/system.h"
#include "sdk/skyloom/env.h"

namespace config_helpers {

namespace {
// An unset variable reads as an empty string, so in UserHomeDir both move on to the next source.
std::string env(const char* name) { return system_env::Get(name).value_or(std::string()); }
}  // namespace

std::string UserHomeDir() {
    if (auto h = skyloom::EnvHome.Get(); !h.empty()) return h;
    if (auto h = env("HOMEDRIVE") + env("HOMEPATH"); !h.empty()) return h;
    if (auto h = env("USERPROFILE"); !h.empty()) return h;
    if (auto h = env("HOME"); !h.empty()) return h;
    return system_env::AccountHome();
}

std::string ConfigDir() {
    if (auto dir = skyloom::EnvConfigHome.Get(); !dir.empty()) return dir;
    const std::string home = UserHomeDir();
    if (auto dir = file_helpers::Join(home, ".nuvracloud"); file_helpers::FileExists(dir)) return dir;
    return file_helpers::Join(home, ".skyloom");
}

std::string ConfigFilePath() { return file_helpers::Join(ConfigDir(), "config.json"); }
std::string CFHome() { return ConfigDir(); }
std::string CFConfigDir() { return file_helpers::Join(CFHome(), ".cf"); }
std::string CFConfigFilePath() { return file_helpers::Join(CFConfigDir(), "config.json"); }
std::string PluginRepoDir() { return file_helpers::Join(ConfigDir(), "plugins"); }
std::string PluginDir(std::string_view pluginName) { return file_helpers::Join(PluginRepoDir(), pluginName); }

}  // namespace config_helpers
