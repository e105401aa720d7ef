// Redirects across real sockets: credentials stay with the origin they were meant
// for, and nothing is sent in the clear after an https answer points to http.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "sdk/skyloom/http/http.h"
#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;

using testsupport::NoProxyEnv;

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
    testsupport::Server server;
};

// A server whose every GET answers 302 to `location`.
void redirectTo(testsupport::Server& s, std::string location) {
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
    testsupport::Server origin;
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

// The answer says when it came after a hop to another origin, which got no
// credentials: also when the chain came back to the first origin.
TEST(RedirectOverLoopback, AnswerAfterAHopToAnotherOriginSaysSo) {
    NoProxyEnv env;
    Landing landing;
    testsupport::Server other, origin;
    other.server().Get("/bounce", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", origin.url() + "/end");
    });
    other.Start();
    origin.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/same") {
            res.status = 307;
            res.set_header("Location", "/end");
        } else if (req.path == "/away") {
            res.status = 301;
            res.set_header("Location", landing.server.url() + "/landing");
        } else if (req.path == "/round") {
            res.status = 302;
            res.set_header("Location", other.url() + "/bounce");
        } else {
            res.set_content(req.get_header_value("Authorization").empty() ? "bare" : "with token", "text/plain");
        }
    });
    origin.Start();

    http::Client client(http::NewCurlTransport());
    struct Case {
        const char* path;
        std::optional<std::string> to;  // where the answer came from, when another origin was passed
        const char* body;
    } cases[] = {
        {"/same", std::nullopt, "with token"},
        {"/away", landing.server.url() + "/landing", "landed"},
        {"/round", origin.url() + "/end", "bare"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto req = withCredentials(origin.url() + c.path);
        auto r = client.Do(req);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, c.body);
        ASSERT_EQ(r->otherOrigin.has_value(), c.to.has_value());
        if (!c.to) continue;
        EXPECT_EQ(r->otherOrigin->from.String(), origin.url() + c.path);
        EXPECT_EQ(r->otherOrigin->to.String(), *c.to);
    }
}

TEST(RedirectOverLoopback, RequestWithACredentialInItsBodyStaysWithItsOrigin) {
    NoProxyEnv env;
    Landing landing;
    testsupport::Relay relay(landing.server.port());  // counts every connection to the target
    testsupport::Server origin;
    const std::string target = relay.url() + "/token";
    origin.server().Post(".*", [target](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", target);
    });
    origin.Start();

    http::Client client(http::NewCurlTransport());
    auto req = withCredentials(origin.url() + "/token");
    req.method = "POST";
    req.body = "refresh_token=r1";
    req.bodyCarriesCredentials = true;
    auto r = client.Do(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::Other);
    EXPECT_EQ(r.error().message, "Post \"" + origin.url() +
                                     "/token\": refused to follow a redirect to another origin with a credential in "
                                     "the body: \"" + target + "\"");
    EXPECT_EQ(relay.accepted(), 0);
}

TEST(RedirectOverLoopback, FromHttpsToHttpIsRefusedAndNothingIsSent) {
    NoProxyEnv env;
    ScopedTempDir dir;
    auto cert = testsupport::MakeCert(dir.path(), "origin", {"127.0.0.1"});
    Landing landing;
    testsupport::Server origin(cert);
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
