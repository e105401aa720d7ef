/*
 * Builds the two token refreshers, one over the UAA client and one over the IAM client. Each call
 * makes a fresh REST client and service client, sends one refresh-token request, and returns
 * either the three token strings or the client's error. No state is kept between calls beyond the
 * captured sources.
 */
#include "sdk/plugin/token_refresh.h"

#include "sdk/skyloom/rest/rest.h"
#include "sdk/skyloom/authentication/iam/iam.h"
#include "sdk/skyloom/authentication/uaa/uaa.h"

namespace plugin {

namespace {
rest::Client restClientOver(const TransportSource& transport) {
    rest::Client client = rest::NewClient();
    client.HTTPClient = std::make_shared<http::Client>(transport());
    return client;
}
}  // namespace

TokenRefreshers NewTokenRefreshers(TransportSource transport, i18n::TranslatorSource texts) {
    // An empty source yields a default Translator, since calling an empty std::function would
    // throw.
    auto translator = [texts] { return texts ? texts() : i18n::Translator(); };
    // The sources are captured by value because the refresher outlives this function. The
    // transport is asked for only when a refresh runs, so building refreshers creates none.
    auto uaaRefresh = [transport, translator](const std::string& endpoint,
                                  const std::string& refreshToken) -> types::Result<RefreshedTokens> {
        auto client = uaa::NewClient(uaa::DefaultConfig(endpoint), restClientOver(transport), translator());
        auto token = client.GetToken(uaa::RefreshTokenRequest(refreshToken));
        if (!token) return std::unexpected(token.error());
        return RefreshedTokens{token->TokenType, token->AccessToken, token->RefreshToken};
    };
    auto iamRefresh = [transport, translator](const std::string& endpoint,
                                  const std::string& refreshToken) -> types::Result<RefreshedTokens> {
        auto client = iam::NewClient(iam::DefaultConfig(endpoint), restClientOver(transport), translator());
        auto token = client.GetToken(iam::RefreshTokenRequest(refreshToken));
        if (!token) return std::unexpected(token.error());
        return RefreshedTokens{token->TokenType, token->AccessToken, token->RefreshToken};
    };
    return {std::move(uaaRefresh), std::move(iamRefresh)};
}

}  // namespace plugin
