#include "sdk/plugin/token_refresh.h"

namespace plugin {

// Until the UAA and IAM token clients exist, a refresh answers with an honest error
// (and the context saves nothing). Replace these two with calls of uaa.NewClient /
// iam.NewClient over rest.NewClient().
namespace {
types::Result<RefreshedTokens> requestUAARefresh(const std::string&, const std::string&) {
    return types::Fail("token refresh is not available yet");
}

types::Result<RefreshedTokens> requestIAMRefresh(const std::string&, const std::string&) {
    return types::Fail("token refresh is not available yet");
}
}  // namespace

TokenRefreshers DefaultTokenRefreshers() { return {requestUAARefresh, requestIAMRefresh}; }

}  // namespace plugin
