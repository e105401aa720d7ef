// The connections a command request opens, over the real libcurl transports of a
// session: a token service on the run's host costs no connection of its own.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "as/plugin/i18n/i18n.h"
#include "as/plugin/plugin.h"
#include "sdk/plugin/session.h"
#include "testing/helpers.h"
#include "testing/host_files.h"
#include "testing/loopback_servers.h"

namespace {

using testsupport::NoProxyEnv;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;

// One host for everything, an expired token: the lookup is refused, the token is
// refreshed, the lookup sent again, the service called. The token request uses
// the run's connection when it checks certificates as the run does (a second
// connection when the user turned the checks off, since token requests always
// check them).
TEST(ConnectionCache, AnExpiredTokenOnOneHostCostsNoSecondConnection) {
    struct Case {
        bool sslDisabled;
        int connections;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sslDisabled ? "SSL disabled" : "certificates checked");
        ScopedTempDir dir;
        const auto cert = testsupport::MakeCert(dir.path(), "api", {"127.0.0.1"});
        int tokenCalls = 0;
        std::mutex mu;
        testsupport::Server https(cert);
        auto& s = https.server();
        auto authorised = [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") == "bearer new-access") return true;
            res.status = 401;
            res.set_content(R"({"error":"invalid_token"})", "application/json");
            return false;
        };
        s.Get("/v2/spaces/space-guid/apps", [&](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            res.set_content(R"({"total_results":1,"resources":[{"metadata":{"guid":"app-guid"}}]})", "application/json");
        });
        s.Get("/v1/autoscaler/apps/app-guid/policy", [&](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            res.set_content(R"({"policyState":"ENABLED","instanceMinCount":2,"instanceMaxCount":6})", "application/json");
        });
        s.Post("/oauth/token", [&](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> l(mu);
            ++tokenCalls;
            res.set_content(R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer",)"
                            R"("expires_in":1999999999,"scope":"openid"})",
                            "application/json");
        });
        https.Start();
        NoProxyEnv noProxy;
        ScopedEnv trusted("SSL_CERT_FILE", cert.cert);
        testsupport::Relay host(https.port());
        ScopedEnv service("AS_SERVER", host.url("https"));
        testsupport::HostFiles files(host.url("https"), host.url("https"));
        files.SetSSLDisabled(c.sslDisabled);
        {
            plugin::Session session(as::i18n::Init("en_US"));
            auto context = files.Context(session.Tokens());
            std::istringstream in;
            std::ostringstream out, err;
            int status = as::Execute(session, *context, {"policy-show", "myapp"}, as::IO{in, out, err});
            EXPECT_EQ(status, 0) << err.str();
            EXPECT_NE(out.str().find("ENABLED"), std::string::npos) << out.str();
        }
        {
            std::lock_guard<std::mutex> l(mu);
            EXPECT_EQ(tokenCalls, 1);
        }
        EXPECT_EQ(host.accepted(), c.connections);
    }
}

}  // namespace
