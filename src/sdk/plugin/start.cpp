/*
 * Turns a command line into either a metadata reply on standard output or a plugin run, and sorts
 * abort texts into exit codes. The run path builds the context from the session, lets the
 * context's locale pick the host texts, then hands both to the plugin.
 */
#include <unistd.h>

#include <charconv>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/system/system.h"
#include "sdk/i18n/i18n.h"
#include "sdk/plugin/plugin.h"

namespace plugin {

AbortOutcome ClassifyAbort(const std::string& text) {
    std::string_view s = text;
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool numeric = !digits.empty();
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        long long v = 0;
        // std::from_chars accepts a minus sign but no plus, so "+7" is parsed from the 7. A number
        // too large for long long fails here and ends as {1, true}.
        const char* b = s.data() + (s[0] == '+' ? 1 : 0);
        auto r = std::from_chars(b, s.data() + s.size(), v);
        if (r.ec == std::errc()) return {static_cast<int>(v), false};
    }
    return {1, true};
}

int Start(Plugin& p, Session& session, int argc, char** argv) {
    return StartWithArgs(p, session, system_env::Arguments(argc, argv));
}

int StartWithArgs(Plugin& p, Session& session, const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "SendMetadata") {
        PluginMetadata m = p.GetMetadata(session.PluginTexts());
        m.SDKVersion = SDKVersion;
        auto encoded = EncodeMetadata(m);
        if (!encoded) throw types::Abort(encoded.error().message);
        file_helpers::WriteAll(STDOUT_FILENO, *encoded);
        return 0;
    }
    PluginMetadata m = p.GetMetadata(session.PluginTexts());
    // The lambda looks up the host texts when called, so the locale chosen on the next line still
    // reaches it.
    auto context = InitPluginContext(m.Name, session.Tokens(), [&session] { return session.HostTexts(); });
    session.ChooseHostLocale(context->Locale());
    return p.Run(session, *context, arguments);
}

}  // namespace plugin
