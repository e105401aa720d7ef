// The connections a command request opens, over the real libcurl transport: the
// auto-scaling service's connection is opened while the application lookup is on
// its way and the call uses it; what is sent and shown stays what it was without
// it; a token service on the run's host costs no connection of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "as/plugin/i18n/i18n.h"
#include "as/plugin/plugin.h"
#include "sdk/skyloom/http/connect_hook.h"
#include "sdk/skyloom/http/http.h"
#include "testing/helpers.h"
#include "testing/host_files.h"
#include "testing/loopback_servers.h"

namespace {

using namespace std::chrono_literals;
using testing_helpers::NoProxyEnv;
using testing_helpers::ScopedEnv;
using testing_helpers::ScopedTempDir;

// The libcurl transport as a transport that never opens early: what a run did
// before.
class OnlyOnRequest : public http::RoundTripper {
public:
    OnlyOnRequest() : inner_(http::NewCurlTransport()) {}
    types::Result<http::Response> RoundTrip(http::Request& request) override { return inner_->RoundTrip(request); }

private:
    std::shared_ptr<http::RoundTripper> inner_;
};

struct Seen {
    std::string method, target, body;
    std::multimap<std::string, std::string> headers;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.method << " " << s.target; }

struct Outcome {
    int status = -1;
    std::string out, err;
};

// One loopback server plays the Cloud Foundry API and the auto-scaling service;
// the service is reached through a relay, as another host.
class Connections : public ::testing::Test {
protected:
    Connections() {
        as::i18n::Init("en_US");
        auto& s = server.server();
        s.Get("/v2/spaces/space-guid/apps", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (awaitService) {
                duringLookup = relay->waitForAccepted(1, 5s);
                // Room for the client to see its early connection as made.
                std::this_thread::sleep_for(300ms);
            }
            if (req.get_param_value("q") != "name:myapp") {
                res.set_content(R"({"total_results":0,"resources":[]})", "application/json");
                return;
            }
            res.set_content(R"({"total_results":1,"resources":[{"metadata":{"guid":"app-guid"}}]})", "application/json");
        });
        auto service = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (req.path.ends_with("/scalinghistory")) {
                res.set_content(R"({"data":[],"timestamp":1504620200000,"page":1})", "application/json");
            } else if (req.method == "GET") {
                res.set_content(R"({"policyState":"ENABLED","instanceMinCount":2,"instanceMaxCount":6})",
                                "application/json");
            } else {
                res.set_content("{}", "application/json");
            }
        };
        s.Get("/v1/autoscaler/.*", service).Put("/v1/autoscaler/.*", service).Delete("/v1/autoscaler/.*", service);
    }

    // Starts the server and the relay in front of it.
    void start() {
        server.Start();
        relay = std::make_unique<loopback::Relay>(server.port());
    }

    Outcome run(const std::vector<std::string>& arguments, std::shared_ptr<http::RoundTripper> transport,
                as::api::testing::HostFiles& files) {
        auto context = files.Context();
        std::istringstream in;
        std::ostringstream out, err;
        Outcome o;
        o.status = as::Execute(*context, arguments, as::IO{in, out, err}, std::move(transport));
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    std::vector<Seen> takeLog() {
        std::lock_guard<std::mutex> l(mu);
        return std::exchange(log, {});
    }

    void record(const httplib::Request& req) {
        Seen s{req.method, req.target, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            // cpp-httplib's own entries: the peer's and the listener's address.
            if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
            s.headers.emplace(name, value);
        }
        std::lock_guard<std::mutex> l(mu);
        log.push_back(std::move(s));
    }

    NoProxyEnv noProxy;
    std::mutex mu;
    std::vector<Seen> log;
    std::atomic<bool> awaitService{false};  // the lookup waits (up to 5 s) for the service's connection
    std::atomic<bool> duringLookup{false};  // the relay had accepted a connection when the lookup was answered
    loopback::Server server;
    std::unique_ptr<loopback::Relay> relay;
};

TEST_F(Connections, TheServiceIsCalledOverTheConnectionOpenedDuringTheLookup) {
    if (!http::detail::HandsOverConnectedSockets()) GTEST_SKIP() << "this executable opens no connection early";
    start();
    ScopedEnv service("AS_SERVER", relay->url());
    as::api::testing::HostFiles files(server.url(), server.url());
    awaitService = true;

    auto r = run({"policy-show", "myapp"}, http::NewCurlTransport(), files);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("The auto-scaling policy is now ENABLED."), std::string::npos) << r.out;
    EXPECT_TRUE(duringLookup) << "the service's connection was not opened during the lookup";
    EXPECT_EQ(relay->accepted(), 1);
}

// Every command sends the same requests and shows the same result as a run that
// connects only when it sends, including one whose application is not found.
TEST_F(Connections, EveryCommandSendsAndShowsWhatItDidWithoutTheEarlyConnection) {
    start();
    ScopedEnv service("AS_SERVER", relay->url());
    as::api::testing::HostFiles files(server.url(), server.url());
    const std::vector<std::vector<std::string>> commands = {
        {"policy-show", "myapp"},   {"policy-show", "myapp", "--json"}, {"history-show", "myapp"},
        {"policy-enable", "myapp"}, {"policy-disable", "myapp"},        {"policy-detach", "myapp"},
        {"policy-show", "nosuch"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        auto before = run(args, std::make_shared<OnlyOnRequest>(), files);
        auto sentBefore = takeLog();
        auto now = run(args, http::NewCurlTransport(), files);
        auto sentNow = takeLog();
        EXPECT_EQ(now.status, before.status);
        EXPECT_EQ(now.out, before.out);
        EXPECT_EQ(now.err, before.err);
        EXPECT_EQ(sentNow, sentBefore);
        EXPECT_FALSE(sentNow.empty());
    }
}

// A service that refuses connections refuses the early one too; the user reads
// what a run without it shows.
TEST_F(Connections, ARefusingServiceGivesTheErrorItGaveBefore) {
    start();
    ScopedEnv service("AS_SERVER", "http://127.0.0.1:" + std::to_string(loopback::FreePort()));
    as::api::testing::HostFiles files(server.url(), server.url());
    for (const std::string command : {"policy-show", "policy-enable", "history-show"}) {
        SCOPED_TRACE(command);
        auto before = run({command, "myapp"}, std::make_shared<OnlyOnRequest>(), files);
        auto now = run({command, "myapp"}, http::NewCurlTransport(), files);
        EXPECT_EQ(now.status, 1);
        EXPECT_NE(now.err.find("connection refused"), std::string::npos) << now.err;
        EXPECT_NE(now.err.find("TIP: If you are behind a firewall"), std::string::npos) << now.err;
        EXPECT_EQ(now.err, before.err);
        EXPECT_EQ(now.out, before.out);
    }
}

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
        const auto cert = loopback::MakeCert(dir.path(), "api", {"127.0.0.1"});
        int tokenCalls = 0;
        std::mutex mu;
        loopback::Server https(cert);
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
        loopback::Relay host(https.port());
        ScopedEnv service("AS_SERVER", host.url("https"));
        as::i18n::Init("en_US");
        as::api::testing::HostFiles files(host.url("https"), host.url("https"));
        files.SetSSLDisabled(c.sslDisabled);
        {
            auto context = files.Context();
            std::istringstream in;
            std::ostringstream out, err;
            int status = as::Execute(*context, {"policy-show", "myapp"}, as::IO{in, out, err},
                                     http::NewCurlTransport({.verifyCertificates = !c.sslDisabled}));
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
