// Redirects across real sockets: credentials stay with the origin they were meant
// for, and nothing is sent in the clear after an https answer points to http.
#include <gtest/gtest.h>

#include <mutex>

#include "sdk/skyloom/http/http.h"
#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace {

using testing_helpers::ScopedEnv;
using testing_helpers::ScopedTempDir;

using testing_helpers::NoProxyEnv;

// The landing server: records the credential fields of every request it gets.
struct Landing {
    Landing() {
        server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard l(mu);
            ++hits;
            for (const char* f : {"Authorization", "Proxy-Authorization", "Cookie", "Cookie2", "X-Auth-Token"})
                if (req.has_header(f)) leaked.push_back(std::string(f) + ": " + req.get_header_value(f));
            res.set_content("landed", "text/plain");
        });
        server.Start();
    }
    std::mutex mu;
    int hits = 0;
    std::vector<std::string> leaked;
    loopback::Server server;
};

// A server whose every GET answers 302 to `location`.
void redirectTo(loopback::Server& s, std::string location) {
    s.server().Get(".*", [location](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", location);
    });
    s.Start();
}

http::Request withCredentials(const std::string& url) {
    http::Request r;
    r.url = *http::ParseURL(url);
    http::HeaderSet(r.header, "Authorization", "bearer secret-access");
    http::HeaderSet(r.header, "Proxy-Authorization", "Basic cHJveHk6cHc=");
    http::HeaderSet(r.header, "Cookie", "session=s");
    http::HeaderSet(r.header, "Cookie2", "x=y");
    http::HeaderSet(r.header, "X-Auth-Token", "tok");
    http::HeaderSet(r.header, "Accept", "application/json");
    return r;
}

TEST(RedirectOverLoopback, ToAnotherPortOfTheSameHostDropsEveryCredential) {
    NoProxyEnv env;
    Landing landing;
    loopback::Server origin;
    redirectTo(origin, landing.server.url() + "/landing");

    http::Client client(http::NewCurlTransport());
    auto req = withCredentials(origin.url() + "/start");
    auto r = client.Do(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "landed");
    std::lock_guard l(landing.mu);
    EXPECT_EQ(landing.hits, 1);
    EXPECT_EQ(landing.leaked, std::vector<std::string>{});
}

TEST(RedirectOverLoopback, FromHttpsToHttpIsRefusedAndNothingIsSent) {
    NoProxyEnv env;
    ScopedTempDir dir;
    auto cert = loopback::MakeCert(dir.path(), "origin", {"127.0.0.1"});
    Landing landing;
    loopback::Server origin(cert);
    const std::string target = "http://bob:hunter2@127.0.0.1:" + std::to_string(landing.server.port()) + "/landing";
    redirectTo(origin, target);

    http::Client client(http::NewCurlTransport({.verifyCertificates = true, .caFile = cert.cert}));
    const std::string start = "https://alice:pa55@127.0.0.1:" + std::to_string(origin.port()) + "/start";
    auto req = withCredentials(start);
    auto r = client.Do(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::Other);
    EXPECT_EQ(r.error().message,
              "Get \"https://alice:***@127.0.0.1:" + std::to_string(origin.port()) +
                  "/start\": refused to follow a redirect from https to http: \"http://bob:***@127.0.0.1:" +
                  std::to_string(landing.server.port()) + "/landing\"");
    std::lock_guard l(landing.mu);
    EXPECT_EQ(landing.hits, 0);
}

}  // namespace
