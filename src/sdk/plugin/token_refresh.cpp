#include "sdk/plugin/token_refresh.h"

#include "sdk/common/rest/rest.h"
#include "sdk/skyloom/authentication/iam/iam.h"
#include "sdk/skyloom/authentication/uaa/uaa.h"

namespace plugin {

// Token requests go through rest::NewClient(): the process's default HTTP client,
// certificates always verified, never traced, whatever the SSL-disabled setting.
namespace {
types::Result<RefreshedTokens> requestUAARefresh(const std::string& endpoint, const std::string& refreshToken) {
    auto client = uaa::NewClient(uaa::DefaultConfig(endpoint), rest::NewClient());
    auto token = client.GetToken(uaa::RefreshTokenRequest(refreshToken));
    if (!token) return std::unexpected(token.error());
    return RefreshedTokens{token->TokenType, token->AccessToken, token->RefreshToken};
}

types::Result<RefreshedTokens> requestIAMRefresh(const std::string& endpoint, const std::string& refreshToken) {
    auto client = iam::NewClient(iam::DefaultConfig(endpoint), rest::NewClient());
    auto token = client.GetToken(iam::RefreshTokenRequest(refreshToken));
    if (!token) return std::unexpected(token.error());
    return RefreshedTokens{token->TokenType, token->AccessToken, token->RefreshToken};
}
}  // namespace

TokenRefreshers DefaultTokenRefreshers() { return {requestUAARefresh, requestIAMRefresh}; }

}  // namespace plugin
