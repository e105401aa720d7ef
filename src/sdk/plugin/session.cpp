/*
 * Supplies a plugin run with its HTTP transports, token refreshers and trace logger, preferring
 * parts handed in at construction and otherwise building its own.
 */
#include "sdk/plugin/session.h"

#include "sdk/common/file_helpers/file_helpers.h"

namespace plugin {

Session::Session(i18n::Translator pluginTexts, SessionParts parts)
    : parts_(std::move(parts)),
      pluginTexts_(std::move(pluginTexts)),
      trace_(std::make_shared<trace::NullLogger>()), hostTexts_(i18n::Tfunc({})) {}

std::string Session::ProgramName() const { return file_helpers::Base(parts_.programPath); }

std::shared_ptr<http::RoundTripper> Session::Transport(bool verifyCertificates) {
    // A reference, so the assignments below fill the member and later calls with the same setting
    // reuse it.
    auto& made = verifyCertificates ? verifying_ : trusting_;
    if (made) return made;
    if (parts_.transports) {
        made = parts_.transports(verifyCertificates);
    } else {
        if (!connections_) connections_ = http::NewConnectionCache();
        made = http::NewCurlTransport({.verifyCertificates = verifyCertificates, .connections = connections_});
    }
    return made;
}

TokenRefreshers Session::Tokens() {
    // Both lambdas point back to this session and must not run after it is destroyed.
    return NewTokenRefreshers([this] { return Transport(true); }, [this] { return hostTexts_; });
}

void Session::OpenTrace(const std::string& setting) {
    trace_ = parts_.trace ? parts_.trace : trace::NewLogger(setting, hostTexts_);
}

}  // namespace plugin
