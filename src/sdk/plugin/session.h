#pragma once
// What one run of the program builds once and hands to the parts that use it: the
// program's name, the terminal's colour and width decisions, the HTTP transports over one
// connection cache, the token requests, the trace log and the translators. Nothing below reaches for
// process-wide state, so a test builds a session of fakes instead of swapping any.
#include <functional>
#include <memory>
#include <string>

#include "sdk/i18n/i18n.h"
#include "sdk/plugin/token_refresh.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/trace/trace.h"

namespace plugin {

// Makes the run's transport for one setting of the certificate checks.
using TransportMaker = std::function<std::shared_ptr<http::RoundTripper>(bool verifyCertificates)>;

struct SessionParts {
    std::string programPath;  // as the host started the process (argv[0])
    bool colors = false;      // the terminal's colour decision
    // Ambiguous-width characters take two columns (terminal::EastAsianWidth()).
    bool eastAsianWidth = false;
    // Empty: libcurl transports sharing one connection cache.
    TransportMaker transports;
    // Where the trace goes whatever the setting says (tests); empty: the setting decides.
    std::shared_ptr<trace::Printer> trace;
};

class Session {
public:
    // `pluginTexts`: the plugin's own texts, chosen before the session is made.
    explicit Session(i18n::Translator pluginTexts, SessionParts parts = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& ProgramPath() const { return parts_.programPath; }
    // The program path's last component.
    std::string ProgramName() const;
    bool Colors() const { return parts_.colors; }
    bool EastAsianWidth() const { return parts_.eastAsianWidth; }

    // The host layer's texts: en_US until ChooseHostLocale.
    const i18n::Translator& HostTexts() const { return hostTexts_; }
    void ChooseHostLocale(std::string_view locale) { hostTexts_ = i18n::HostTranslator(locale); }
    const i18n::Translator& PluginTexts() const { return pluginTexts_; }

    // The transport with these certificate checks, made at the first call and the
    // same one after: the token requests, which always check, share the run's
    // transport and its connections unless the user turned the checks off.
    std::shared_ptr<http::RoundTripper> Transport(bool verifyCertificates);
    // The token requests: through Transport(true), never traced.
    TokenRefreshers Tokens();

    // The trace log: discards everything until OpenTrace.
    const std::shared_ptr<trace::Printer>& Trace() const { return trace_; }
    // Opens the trace log the setting names (see trace::NewLogger).
    void OpenTrace(const std::string& setting);

private:
    SessionParts parts_;
    i18n::Translator pluginTexts_;
    std::shared_ptr<http::ConnectionCache> connections_;
    std::shared_ptr<http::RoundTripper> verifying_;
    std::shared_ptr<http::RoundTripper> trusting_;
    std::shared_ptr<trace::Printer> trace_;
    i18n::Translator hostTexts_;
};

}  // namespace plugin
