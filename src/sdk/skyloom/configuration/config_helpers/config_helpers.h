#pragma once
// Where the host keeps its configuration. Every value is computed from the
// environment at the call, so tests can point it at a temporary directory.
#include <string>
#include <string_view>

namespace config_helpers {

// NUVRACLOUD_HOME / SKYLOOM_HOME, else HOMEDRIVE+HOMEPATH, else USERPROFILE, else
// HOME, else the account's home directory from the user database.
std::string UserHomeDir();

// NUVRACLOUD_CONFIG_HOME as is; else <home>/.nuvracloud when that entry exists;
// else <home>/.skyloom, whether it exists or not.
std::string ConfigDir();
std::string ConfigFilePath();    // <config dir>/config.json
std::string CFHome();            // the configuration directory
std::string CFConfigDir();       // <config dir>/.cf
std::string CFConfigFilePath();  // <config dir>/.cf/config.json
std::string PluginRepoDir();     // <config dir>/plugins
std::string PluginDir(std::string_view pluginName);

}  // namespace config_helpers
