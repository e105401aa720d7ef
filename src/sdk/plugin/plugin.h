#pragma once
// What the host layer drives: a plugin with metadata and a run operation, and the
// start routine that answers the handshake or runs a command.
#include <memory>
#include <string>
#include <vector>

#include "sdk/plugin/metadata.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/plugin/session.h"
#include "sdk/skyloom/version.h"

namespace plugin {

class Plugin {
public:
    virtual ~Plugin() = default;
    // `T`: the plugin's own texts.
    virtual PluginMetadata GetMetadata(const i18n::Translator& T) = 0;
    // Returns the exit status.
    virtual int Run(Session& session, PluginContext& context, const std::vector<std::string>& arguments) = 0;
};

inline const VersionType SDKVersion{skyloom::SDKVersionMajor, skyloom::SDKVersionMinor, skyloom::SDKVersionBuild};

// The last-resort handler's decision for the text of a types::Abort: the exit
// status, and whether the text is to be printed.
struct AbortOutcome {
    int status;
    bool print;
};
AbortOutcome ClassifyAbort(const std::string& text);

// Answer the handshake or run the command; return the exit status. `argv` is the
// process's (its first entry, the program path, is the session's).
int Start(Plugin& p, Session& session, int argc, char** argv);
int StartWithArgs(Plugin& p, Session& session, const std::vector<std::string>& arguments);
// `hostTexts` translates the context's errors.
std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName, TokenRefreshers refreshers,
                                                 i18n::TranslatorSource hostTexts);

}  // namespace plugin
