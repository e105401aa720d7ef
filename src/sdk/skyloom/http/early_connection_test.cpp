// Connections opened ahead of a request, and the connection cache the transports
// alive at a time share, counted at a relay in front of loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sdk/skyloom/http/connect_hook.h"
#include "sdk/skyloom/http/http.h"
#include "testing/helpers.h"
#include "testing/loopback_servers.h"

namespace {

using namespace std::chrono_literals;
using testing_helpers::NoProxyEnv;
using testing_helpers::ScopedEnv;
using testing_helpers::ScopedTempDir;

http::Request requestTo(const std::string& url) {
    http::Request r;
    r.method = "GET";
    r.url = *http::ParseURL(url);
    return r;
}

http::URL urlOf(const std::string& text) { return *http::ParseURL(text); }

// One GET of `url` through `transport`, answered "ok".
void expectOk(http::RoundTripper& transport, const std::string& url) {
    auto request = requestTo(url);
    auto r = transport.RoundTrip(request);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
}

// Time for an early connection the relay accepted to be seen as connected by the
// client (or as dropped, when the relay closed it), with room for a loaded machine.
void settle() { std::this_thread::sleep_for(500ms); }

#define NEEDS_HAND_OVER()                                   \
    if (!http::detail::HandsOverConnectedSockets())         \
    GTEST_SKIP() << "this executable hands no early connection to libcurl"

class EarlyConnection : public ::testing::Test {
protected:
    EarlyConnection() {
        server.server().Get("/x", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(mu);
            via.push_back(req.get_header_value("Via"));
            res.set_content("ok", "text/plain");
        });
        server.Start();
    }
    std::vector<std::string> vias() {
        std::lock_guard<std::mutex> l(mu);
        return via;
    }

    NoProxyEnv noProxy;
    std::mutex mu;
    std::vector<std::string> via;  // each request's Via field ("" when direct)
    loopback::Server server;
};

TEST_F(EarlyConnection, TheRequestTakesOverTheConnectionOpenedEarly) {
    NEEDS_HAND_OVER();
    loopback::Relay service(server.port());
    auto transport = http::NewCurlTransport();
    transport->Preconnect(urlOf(service.url() + "/x"), urlOf(server.url() + "/lookup"));
    ASSERT_TRUE(service.waitForAccepted(1, 5s)) << "no early connection";
    settle();

    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(expectOk(*transport, service.url() + "/x"));
    EXPECT_EQ(service.accepted(), 1);
}

// Without the hand-over (the static executable) nothing is opened ahead, and the
// request connects as usual.
TEST_F(EarlyConnection, WithoutTheHandOverNothingIsOpenedAhead) {
    if (http::detail::HandsOverConnectedSockets()) GTEST_SKIP() << "this executable hands early connections over";
    loopback::Relay service(server.port());
    auto transport = http::NewCurlTransport();
    transport->Preconnect(urlOf(service.url() + "/x"), urlOf(server.url() + "/lookup"));
    settle();
    EXPECT_EQ(service.accepted(), 0);
    ASSERT_NO_FATAL_FAILURE(expectOk(*transport, service.url() + "/x"));
    EXPECT_EQ(service.accepted(), 1);
}

// Where the later request can use the connection of the first one, or the target
// is not one libcurl would connect to, nothing is opened.
TEST_F(EarlyConnection, NothingIsOpenedWhenTheFirstRequestsConnectionWillServe) {
    loopback::Relay service(server.port());
    const std::string other = "http://127.0.0.1:" + std::to_string(loopback::FreePort());
    struct Case {
        std::string later, first;
    } cases[] = {
        {service.url() + "/x", service.url() + "/lookup"},
        {"http://127.0.0.1:" + std::to_string(service.port()) + "/x#frag", service.url() + "/other?q=1"},
        {"ftp://127.0.0.1:" + std::to_string(service.port()) + "/x", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.later + " after " + c.first);
        auto transport = http::NewCurlTransport();
        transport->Preconnect(urlOf(c.later), urlOf(c.first));
    }
    settle();
    EXPECT_EQ(service.accepted(), 0);
}

TEST_F(EarlyConnection, AnEarlyConnectionThePeerDroppedIsNotUsed) {
    NEEDS_HAND_OVER();
    loopback::Relay service(server.port(), /*closeFirst=*/1);
    auto transport = http::NewCurlTransport();
    transport->Preconnect(urlOf(service.url() + "/x"), urlOf(server.url() + "/lookup"));
    ASSERT_TRUE(service.waitForAccepted(1, 5s));
    settle();

    ASSERT_NO_FATAL_FAILURE(expectOk(*transport, service.url() + "/x"));
    EXPECT_EQ(service.accepted(), 2);
}

// A host that refuses the early connection refuses the request's own, and the
// error is the one a transport that never opened early gives.
TEST_F(EarlyConnection, ARefusedEarlyConnectionLeavesTheRequestsOwnError) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::FreePort()) + "/x";
    auto plain = http::NewCurlTransport();
    auto early = http::NewCurlTransport();
    early->Preconnect(urlOf(closed), urlOf(server.url() + "/lookup"));
    settle();

    auto a = requestTo(closed), b = requestTo(closed);
    auto without = plain->RoundTrip(a);
    auto with = early->RoundTrip(b);
    ASSERT_FALSE(without);
    ASSERT_FALSE(with);
    EXPECT_EQ(with.error().message, without.error().message);
    EXPECT_EQ(with.error().kind, without.error().kind);
    EXPECT_EQ(with.error().kind, http::kind::DialRefused);
}

// With a proxy the early connection is made to the proxy, as libcurl's own would
// be, and the request goes through the proxy over it.
TEST_F(EarlyConnection, WithAProxyTheEarlyConnectionIsToTheProxy) {
    NEEDS_HAND_OVER();
    if (!loopback::TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed";
    ScopedTempDir dir;
    loopback::TinyProxy proxy(dir.path());
    ASSERT_TRUE(proxy.running());
    loopback::Relay toProxy(proxy.port());
    const std::string lookup = "http://127.0.0.1:" + std::to_string(loopback::FreePort());
    ScopedEnv httpProxy("http_proxy", toProxy.url());
    ScopedEnv direct("no_proxy", lookup.substr(7));  // the first request's host:port goes direct

    auto transport = http::NewCurlTransport();
    transport->Preconnect(urlOf(server.url() + "/x"), urlOf(lookup + "/lookup"));
    ASSERT_TRUE(toProxy.waitForAccepted(1, 5s)) << "no early connection to the proxy";
    settle();

    ASSERT_NO_FATAL_FAILURE(expectOk(*transport, server.url() + "/x"));
    EXPECT_EQ(toProxy.accepted(), 1);
    auto seen = vias();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], "") << "the request did not come through the proxy";

    // Plain HTTP through the same proxy travels over the first request's connection.
    auto again = http::NewCurlTransport();
    again->Preconnect(urlOf(server.url() + "/x"), urlOf("http://127.0.0.1:9/lookup"));
    settle();
    EXPECT_EQ(toProxy.accepted(), 1);
}

// The process's default client (the token requests) uses the connection a live
// transport has to the same host when both check certificates the same way.
TEST(ConnectionCache, TheDefaultClientUsesALiveTransportsConnectionWhenTheChecksAgree) {
    NoProxyEnv noProxy;
    ScopedTempDir dir;
    const auto cert = loopback::MakeCert(dir.path(), "api", {"127.0.0.1"});
    ScopedEnv trusted("SSL_CERT_FILE", cert.cert);
    loopback::Server server(cert);
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();

    struct Case {
        bool verify;
        int connections;
    } cases[] = {{true, 1}, {false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verify ? "both verify" : "the transport does not verify");
        loopback::Relay host(server.port());
        {
            auto transport = http::NewCurlTransport({.verifyCertificates = c.verify});
            ASSERT_NO_FATAL_FAILURE(expectOk(*transport, host.url("https") + "/x"));
            auto token = requestTo(host.url("https") + "/x");
            auto r = http::DefaultClient()->Do(token);
            ASSERT_TRUE(r) << r.error().message;
            ASSERT_NO_FATAL_FAILURE(expectOk(*transport, host.url("https") + "/x"));
            EXPECT_EQ(host.accepted(), c.connections);
        }
    }
}

// The cache's connections end with the last transport that keeps it, as each
// transport's own did: a later transport connects anew.
TEST(ConnectionCache, ItsConnectionsEndWithTheLastTransport) {
    NoProxyEnv noProxy;
    loopback::Server server;
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();
    loopback::Relay host(server.port());
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(expectOk(*http::NewCurlTransport(), host.url() + "/x"));
    EXPECT_EQ(host.accepted(), 2);

    // Two alive at once share it.
    auto a = http::NewCurlTransport(), b = http::NewCurlTransport();
    ASSERT_NO_FATAL_FAILURE(expectOk(*a, host.url() + "/x"));
    ASSERT_NO_FATAL_FAILURE(expectOk(*b, host.url() + "/x"));
    EXPECT_EQ(host.accepted(), 3);
}

}  // namespace
