// The token refresh as the executable does it: the host's file names the token
// service, here the loopback server that also plays the auto-scaling service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/helpers.h"
#include "testing/plugin_runs.h"

namespace testsupport {
namespace {

TEST_F(CommandsE2ETest, RefreshFailureShowsTheTokenServiceTextEscaped) {
    nlohmann::json cf = nlohmann::json::parse(testsupport::ReadFile(home_.file(".cf/config.json")));
    cf["AuthorizationEndpoint"] = services_.url();
    testsupport::WriteFile(home_.file(".cf/config.json"), cf.dump());
    services_.Set("GET", kPolicyPath, {401, R"({"error":"expired"})"});
    services_.Set("POST", "/oauth/token",
                  {500, R"({"error":"server\r_error","error_description":"down\u001b]0;pwned\u0007"})"});
    auto r = run({"policy-show", "myapp"});
    expectFailure(r,
                  "Error when trying to get auto-scaling policy of application 'myapp'.\nError: "
                  "\nAuthentication failed. Unable to refresh auth token: Remote server error. Status code: 500, "
                  "error code: server\\u000d_error, message: down\\u001b]0;pwned\\u0007. Try again later.\n");
    auto requests = services_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].authorization, "bearer access-1");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, "/oauth/token");
}

}  // namespace
}  // namespace testsupport
