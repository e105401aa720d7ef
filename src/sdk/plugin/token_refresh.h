#pragma once
// The one place where the plugin context reaches the token services. The context
// checks the endpoint before and saves the answer after; a refresher only exchanges
// a refresh token for a new token pair.
#include <functional>
#include <string>

#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/http/http.h"

namespace plugin {

struct RefreshedTokens {
    std::string TokenType;
    std::string AccessToken;
    std::string RefreshToken;  // may be empty: the stored refresh token is then kept
};

// Asks the token service at `endpoint` (the UAA base address, or the IAM endpoint)
// for new tokens with `refreshToken`. The service's error is returned unchanged.
using TokenRefresher =
    std::function<types::Result<RefreshedTokens>(const std::string& endpoint, const std::string& refreshToken)>;

struct TokenRefreshers {
    TokenRefresher uaa;
    TokenRefresher iam;
};

// The refreshers over the token service clients, sending through the transport
// `transport` gives at each refresh. That transport must check certificates: token
// requests always do, whatever the SSL-disabled setting, and are never traced.
// `texts` gives the translator of the services' errors at each refresh.
using TransportSource = std::function<std::shared_ptr<http::RoundTripper>()>;
TokenRefreshers NewTokenRefreshers(TransportSource transport, i18n::TranslatorSource texts);

}  // namespace plugin
