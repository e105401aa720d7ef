// The executable against answers and settings that try to move a request or show
// a secret: an application guid that climbs out of its path segment, and a
// password inside a configured URL.
#include "testing/plugin_runs.h"

namespace as::commands::e2e {
namespace {

TEST_F(CommandsE2ETest, AnIdentifierFromTheAnswerStaysInsideItsPathSegment) {
    struct Case {
        const char* guid;
        const char* target;  // as the service received it
    } cases[] = {
        {"../../../admin/users/1", "/v1/autoscaler/apps/..%2F..%2F..%2Fadmin%2Fusers%2F1/policy"},
        {"..", "/v1/autoscaler/apps/%2E%2E/policy"},
        {"a?b#c%2F", "/v1/autoscaler/apps/a%3Fb%23c%252F/policy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid);
        services_.AddApp("myapp", c.guid);
        const auto before = services_.ServiceRequests().size();
        auto r = run({"policy-detach", "myapp"});
        auto requests = services_.ServiceRequests();
        ASSERT_EQ(requests.size(), before + 1) << r.err;
        EXPECT_EQ(requests.back().method, "DELETE");
        EXPECT_EQ(requests.back().target, c.target);
        EXPECT_EQ(requests.back().authorization, "bearer access-1");
        // Nothing answers at the escaped path: the detach fails instead of reporting OK.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CommandsE2ETest, APasswordInAConfiguredURLIsNotShownInTheConnectionError) {
    const std::string port = std::to_string(loopback::FreePort());
    auto r = run({"policy-show", "myapp"}, {{"AS_SERVER", "http://bob:s3cret@127.0.0.1:" + port}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Get \"http://bob:***@127.0.0.1:" + port + "/v1/autoscaler/apps/app-guid/policy\": connect to 127.0.0.1:" + port +
                         ": connection refused"),
              std::string::npos)
        << r.err;

    // A bad port in the same URL: the parse error names it masked too.
    auto bad = run({"policy-show", "myapp"}, {{"AS_SERVER", "http://bob:s3cret@127.0.0.1:port"}});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find("s3cret"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("parse \"http://bob:***@127.0.0.1:port/v1/autoscaler/apps/app-guid/policy\""),
              std::string::npos)
        << bad.err;
}

}  // namespace
}  // namespace as::commands::e2e
