// The connections libcurl transports share through a cache they are given,
// counted at a relay in front of a loopback server.
#include <gtest/gtest.h>

#include "sdk/skyloom/http/http.h"
#include "testing/helpers.h"
#include "testing/loopback_servers.h"

namespace {

using testsupport::NoProxyEnv;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;

// One GET of `url` through `transport`, answered "ok".
void expectOk(http::RoundTripper& transport, const std::string& url) {
    http::Request request;
    request.url = *http::ParseURL(url);
    auto r = transport.RoundTrip(request);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
}

// Two transports to one host, one after the other: they share a connection only
// through one cache, and only when they check certificates alike.
TEST(ConnectionCache, TransportsGivenOneCacheShareItsConnections) {
    NoProxyEnv noProxy;
    ScopedTempDir dir;
    const auto cert = testsupport::MakeCert(dir.path(), "api", {"127.0.0.1"});
    ScopedEnv trusted("SSL_CERT_FILE", cert.cert);
    testsupport::Server server(cert);
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();

    struct Case {
        const char* name;
        bool shared;
        bool secondVerifies;
        int connections;
    } cases[] = {
        {"one cache, same checks", true, true, 1},
        {"one cache, the second does not check", true, false, 2},
        {"a cache each", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Relay host(server.port());
        auto cache = http::NewConnectionCache();
        auto first = http::NewCurlTransport({.connections = cache});
        auto second = http::NewCurlTransport(
            {.verifyCertificates = c.secondVerifies, .connections = c.shared ? cache : http::NewConnectionCache()});
        ASSERT_NO_FATAL_FAILURE(expectOk(*first, host.url("https") + "/x"));
        ASSERT_NO_FATAL_FAILURE(expectOk(*second, host.url("https") + "/x"));
        ASSERT_NO_FATAL_FAILURE(expectOk(*first, host.url("https") + "/x"));
        EXPECT_EQ(host.accepted(), c.connections);
    }
}

// The cache's connections end with the last transport that holds it: a transport
// of a later cache connects anew, while one transport keeps reusing its own.
TEST(ConnectionCache, ItsConnectionsEndWithTheLastTransport) {
    NoProxyEnv noProxy;
    testsupport::Server server;
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();
    testsupport::Relay host(server.port());
    for (int i = 0; i < 2; ++i) {
        auto transport = http::NewCurlTransport({.connections = http::NewConnectionCache()});
        ASSERT_NO_FATAL_FAILURE(expectOk(*transport, host.url() + "/x"));
        ASSERT_NO_FATAL_FAILURE(expectOk(*transport, host.url() + "/x"));
    }
    EXPECT_EQ(host.accepted(), 2);
}

}  // namespace
