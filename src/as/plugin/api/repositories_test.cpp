/*
 * Tests the repositories at three depths. `ServiceTest` runs them against a real loopback HTTP
 * server and checks what goes over the wire and how answers are decoded. `RequestPathTest` swaps
 * in a recording transport and a scripted token refresh, to follow the 401, refresh and resend
 * sequence step by step. `RequestPathNetworkTest` uses real TLS and refused connections, so that
 * the error wording is checked against what libcurl reports. URL building and `WrapNetworkErrors`
 * are also tested directly, without any request.
 */
#include "as/plugin/api/repositories.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "as/plugin/errors/errors.h"
#include "sdk/skyloom/authentication/authentication.h"
#include "sdk/skyloom/terminal/color.h"
#include "testing/helpers.h"
#include "testing/host_files.h"
#include "testing/loopback_servers.h"
#include "testing/recording_transport.h"

namespace as::api {
namespace {


// One request as the server saw it, copied out because the request object belongs to the server
// and is gone once the handler returns.
struct Received {
    std::string method;
    std::string target;  // path and raw query as sent
    std::string body;
    std::string authorization;
    std::string contentType;
    std::string accept;
};

// The scripted reply. By default it is a 200 with an empty body, which suits operations that
// decode nothing but fails those that expect a result.
struct Answer {
    int status = 200;
    std::string body;
};

// A loopback service that records every request and answers with `next`.
struct ServiceTest : ::testing::Test {
    // The order matters: the routes are set before the server starts, and its URL is used only
    // afterwards, as the API endpoint in the host files and as `AS_SERVER`. Both repositories
    // therefore reach the same loopback server.
    ServiceTest() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test reads `received` from its own,
            // hence the lock.
            std::lock_guard lock(mu);
            received.push_back({req.method, req.target, req.body, req.get_header_value("Authorization"),
                                req.get_header_value("Content-Type"), req.get_header_value("Accept")});
            res.status = next.status;
            res.set_content(next.body, "application/json");
        };
        // Every path and method; cpp-httplib reads the body before calling a handler.
        auto& s = server.server();
        // The catch-all pattern means a wrong path is still answered and recorded, so a test fails
        // on the compared target instead of on an unrelated 404.
        s.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
        server.Start();
        restClient->HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport());
        files = std::make_unique<testsupport::HostFiles>(server.url());
        context = files->Context();
        asServer = std::make_unique<testsupport::ScopedEnv>("AS_SERVER", server.url());
    }

    // The repositories as a run builds them from the context.
    std::unique_ptr<AutoscalingRepository> autoscaling() {
        // The endpoint goes through `autoscalingEndpoint`, as in a run, so the `AS_SERVER`
        // override set by the fixture takes part in these tests.
        return NewAutoscalingRepository(restClient, context->CF(), autoscalingEndpoint(context->CF().APIEndpoint()), terminal::Palette(), as::i18n::Init("en_US"));
    }
    std::unique_ptr<AppsRepository> apps() {
        return NewAppsRepository(restClient, context->CF(), context->CF().APIEndpoint(),
                                 context->CF().CurrentSpace().GUID, terminal::Palette(), as::i18n::Init("en_US"));
    }

    // Returns a copy made under the lock. Before the first request it gives an empty record, so
    // comparisons fail cleanly instead of reading past the end.
    Received last() {
        std::lock_guard lock(mu);
        return received.empty() ? Received{} : received.back();
    }
    size_t count() {
        std::lock_guard lock(mu);
        return received.size();
    }

    std::mutex mu;
    std::vector<Received> received;
    Answer next;
    // Declared after the mutex, the list and the answer that its handler uses, so it is destroyed
    // before them.
    testsupport::Server server;
    std::shared_ptr<rest::Client> restClient = std::make_shared<rest::Client>(rest::NewClient());
    std::unique_ptr<testsupport::HostFiles> files;
    std::unique_ptr<plugin::PluginContext> context;
    // Holds the environment variable for the length of one test. As the last member it is
    // destroyed first, so the override ends before the server goes away.
    std::unique_ptr<testsupport::ScopedEnv> asServer;
};

using AutoscalingRepositoryTest = ServiceTest;

// A time point from Unix seconds, with optional milliseconds to show that fractions are dropped.
// It relies on the system clock counting from 1970.
TimePoint at(std::int64_t seconds, std::int64_t extraMillis = 0) {
    return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(extraMillis);
}

// Pins the exact wire form of the operations.
TEST_F(AutoscalingRepositoryTest, OperationsSendTheirMethodPathBodyAndQuery) {
    auto repo = autoscaling();
    struct Case {
        const char* name;
        std::function<bool()> call;
        const char* method;
        const char* target;
        const char* body;
    } cases[] = {
        {"attach", [&] { return bool(repo->Attach("app-1", nlohmann::json::parse(R"({"z":5.0,"b":1e2,"a":"<x&y>","m":2.5})"))); },
         "PUT", "/v1/autoscaler/apps/app-1/policy", R"({"a":"\u003cx\u0026y\u003e","b":100,"m":2.5,"z":5})"},
        {"detach", [&] { return bool(repo->Detach("app-1")); }, "DELETE", "/v1/autoscaler/apps/app-1/policy", ""},
        {"enable", [&] { return bool(repo->UpdatePolicyStatus("app-1", true)); }, "PUT",
         "/v1/autoscaler/apps/app-1/policy/status", R"({"enable":true})"},
        {"disable", [&] { return bool(repo->UpdatePolicyStatus("app-1", false)); }, "PUT",
         "/v1/autoscaler/apps/app-1/policy/status", R"({"enable":false})"},
        {"policy", [&] { return bool(repo->GetPolicy("app-1")); }, "GET", "/v1/autoscaler/apps/app-1/policy", ""},
        {"defaults", [&] { return bool(repo->GetDefaultValues()); }, "GET", "/settings/policy/default", ""},
        {"history without times", [&] { return bool(repo->GetHistory("app-1", std::nullopt, std::nullopt)); }, "GET",
         "/v1/autoscaler/apps/app-1/scalinghistory", ""},
        {"history with end time only", [&] { return bool(repo->GetHistory("app-1", std::nullopt, at(1700000000))); },
         "GET", "/v1/autoscaler/apps/app-1/scalinghistory?endTime=1700000000000", ""},
        {"history with both, fraction dropped",
         [&] { return bool(repo->GetHistory("app-1", at(1600000000, 999), at(1700000001, 1))); }, "GET",
         "/v1/autoscaler/apps/app-1/scalinghistory?endTime=1700000001000&startTime=1600000000000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty object is enough for the operations that decode a result and is ignored by the
        // others, so one answer serves the whole table.
        next = {200, "{}"};
        EXPECT_TRUE(c.call());
        auto r = last();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.body, c.body);
        // "bearer old" is the token the host files start with; no refresh happens on a 200.
        EXPECT_EQ(r.authorization, "bearer old");
        // The JSON content type is expected on requests without a body too, GET and DELETE
        // included.
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.accept, "application/json");
    }
}

TEST_F(AutoscalingRepositoryTest, EveryOperationFailsOnANon2xxAnswer) {
    auto repo = autoscaling();
    // Operations with a result are reduced to a plain status, so that one loop can treat all six
    // alike. Only the error matters here.
    std::vector<std::pair<const char*, std::function<types::Status()>>> ops{
        {"attach", [&] { return repo->Attach("a", nlohmann::json::object()); }},
        {"detach", [&] { return repo->Detach("a"); }},
        {"status", [&] { return repo->UpdatePolicyStatus("a", true); }},
        {"policy", [&]() -> types::Status { if (auto r = repo->GetPolicy("a"); !r) return std::unexpected(r.error()); return {}; }},
        {"history", [&]() -> types::Status { if (auto r = repo->GetHistory("a", {}, {}); !r) return std::unexpected(r.error()); return {}; }},
        {"defaults", [&]() -> types::Status { if (auto r = repo->GetDefaultValues(); !r) return std::unexpected(r.error()); return {}; }},
    };
    // The first case has a service message, which is shown alone, with its "%" untouched by any
    // formatting. The rest have no usable message: another JSON shape, an empty "error", plain
    // text and an empty body. They fall back to the status code and the raw body.
    struct Case {
        Answer answer;
        std::string want;
    } cases[] = {
        {{404, R"({"error":"The application is not bound to the auto-scaling service: 100%"})"},
         "The application is not bound to the auto-scaling service: 100%"},
        {{500, R"({"message":"internal"})"},
         "Error response from server. Status code: 500; message: {\"message\":\"internal\"}"},
        {{500, R"({"error":""})"}, "Error response from server. Status code: 500; message: {\"error\":\"\"}"},
        {{502, "Bad Gateway"}, "Error response from server. Status code: 502; message: Bad Gateway"},
        {{503, ""}, "Error response from server. Status code: 503; message: "},
    };
    for (const auto& [name, op] : ops) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.answer.status) + " " + c.answer.body);
            // Every operation meets every answer, 6 times 5 combinations, since each must turn a
            // failure status into an error by itself.
            next = c.answer;
            auto st = op();
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().Text(), c.want);
        }
    }
}

// Covers what counts as success and what a 2xx answer can still get wrong.
TEST_F(AutoscalingRepositoryTest, SuccessfulAnswers) {
    auto repo = autoscaling();
    // Operations that pass no result target accept an empty body; `GetPolicy` needs one and must
    // not hand back a default policy as if the service had sent it.
    next = {200, ""};
    EXPECT_TRUE(repo->Detach("a"));
    EXPECT_TRUE(repo->Attach("a", nlohmann::json::object()));
    EXPECT_TRUE(repo->UpdatePolicyStatus("a", false));
    auto empty = repo->GetPolicy("a");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "empty response body");

    // The "unknown" field must be ignored, so that a service which adds fields does not break the
    // plugin.
    next = {200, R"({"policyState":"enabled","instanceMinCount":1,"instanceMaxCount":4,"unknown":true})"};
    auto policy = repo->GetPolicy("a");
    ASSERT_TRUE(policy) << policy.error().Text();
    EXPECT_EQ(policy->PolicyState, "enabled");
    EXPECT_EQ(policy->InstanceMaxCount, 4);

    // A fraction does not fit the integer field. The decoder must refuse it rather than round to 1
    // or 2, and must name the field.
    next = {200, R"({"instanceMinCount":1.5})"};
    policy = repo->GetPolicy("a");
    ASSERT_FALSE(policy);
    EXPECT_NE(policy.error().Text().find("instanceMinCount"), std::string::npos) << policy.error().Text();

    // Status 201 lies within 200 to 299, so it is decoded like a 200.
    next = {201, R"({"data":[{"start_time":1,"status":"completed"}],"timestamp":7})"};
    auto history = repo->GetHistory("a", {}, {});
    ASSERT_TRUE(history) << history.error().Text();
    EXPECT_EQ(history->Timestamp, 7);
}

// Checks the URLs without sending anything; the client is needed only to construct the
// repositories.
TEST(AutoscalingRepositoryURL, EndpointFromASServerOrTheCloudFoundryEndpoint) {
    testsupport::HostFiles files("https://api.eu.example.com");
    auto ctx = files.Context();
    auto& context = *ctx;
    auto rc = std::make_shared<rest::Client>(rest::NewClient());
    {
        autoscalingRepository repo(rc, context.CF(), "host:9443", terminal::Palette(), as::i18n::Init("en_US"));
        EXPECT_EQ(repo.GetAPIFullUrl("/v1/autoscaler/apps/%s/scalinghistory/", "g"),
                  "https://host:9443/v1/autoscaler/apps/g/scalinghistory");
    }
    {
        // Only the end of the URL is trimmed. The endpoint's own trailing slash stays in the
        // middle and gives "//v1".
        autoscalingRepository repo(rc, context.CF(), "https://host:9443/", terminal::Palette(), as::i18n::Init("en_US"));
        EXPECT_EQ(repo.GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", "g"), "https://host:9443//v1/autoscaler/apps/g/policy");
    }
    {
        // An explicit "http" scheme is kept. The "%s%d" survives because only the path is
        // formatted; were the endpoint part of the format, these would ask for arguments that do
        // not exist.
        autoscalingRepository repo(rc, context.CF(), "http://h/%s%d", terminal::Palette(), as::i18n::Init("en_US"));
        EXPECT_EQ(repo.GetAPIFullUrl("/settings/policy/default"), "http://h/%s%d/settings/policy/default");
    }
    {
        // Without `AS_SERVER` the service address is derived from the API endpoint, here by
        // putting "ScalingAPI" in place of "api". The variable is cleared explicitly because the
        // machine running the tests may have it set.
        testsupport::ScopedEnv unset("AS_SERVER", std::nullopt);
        auto repo = NewAutoscalingRepository(rc, context.CF(), autoscalingEndpoint(context.CF().APIEndpoint()), terminal::Palette(), as::i18n::Init("en_US"));
        // `GetAPIFullUrl` is not part of the interface, so the concrete class is needed. The
        // assertion stops the test before a null pointer is used.
        auto* impl = dynamic_cast<autoscalingRepository*>(repo.get());
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(impl->GetAPIFullUrl("/settings/policy/default"), "https://ScalingAPI.eu.example.com/settings/policy/default");
    }
}

using AppsRepositoryTest = ServiceTest;

// Checks the query of the lookup and the difference between several matches and none.
TEST_F(AppsRepositoryTest, FindByNameQueriesTheSpaceAndTakesTheFirstMatch) {
    auto repo = apps();
    // Two matches, so that taking the last one or rejecting the ambiguity would show up.
    next = {200, R"({"total_results":2,"resources":[{"metadata":{"guid":"g1"}},{"metadata":{"guid":"g2"}}]})"};
    auto app = repo->FindByName("my app:x");
    ASSERT_TRUE(app) << app.error().Text();
    ASSERT_TRUE(app->has_value());
    EXPECT_EQ((*app)->Metadata.Guid, "g1");
    auto r = last();
    EXPECT_EQ(r.method, "GET");
    // The whole filter "name:my app:x" is one query value: its colons become %3A and its space
    // "+", so a name cannot add parameters of its own.
    EXPECT_EQ(r.target, "/v2/spaces/space-guid/apps?q=name%3Amy+app%3Ax");
    EXPECT_EQ(r.authorization, "bearer old");

    // An empty list is a successful call without a value, not an error.
    next = {200, R"({"total_results":0,"resources":[]})"};
    app = repo->FindByName("none");
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->has_value());
}

// Failures of the lookup, with error statuses as well as with a 200 whose body does not fit.
TEST_F(AppsRepositoryTest, FindByNameFailures) {
    auto repo = apps();
    // A body with an error_code is worded from its fields; without one, the status text is used
    // even if a description is present. The 200 cases fail in decoding: an object where a list is
    // due, and 18446744073709551615, which is 2^64 - 1 and too large for the int field.
    struct Case {
        Answer answer;
        std::string want;
    } cases[] = {
        {{404, R"({"code":10000,"description":"Unknown request","error_code":"CF-NotFound"})"},
         "Code: 10000\nErrorCode: CF-NotFound\nDescription: Unknown request"},
        {{500, R"({"description":"no code"})"},
         "Error response from server. Status code: 500; message: {\"description\":\"no code\"}"},
        {{502, "gateway"}, "Error response from server. Status code: 502; message: gateway"},
        {{200, R"({"resources":{}})"}, "json: cannot unmarshal object into field AppsResponse.resources of type []Application"},
        {{200, R"({"total_results":18446744073709551615,"resources":[]})"},
         "json: cannot unmarshal number 18446744073709551615 into field AppsResponse.total_results of type int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        next = c.answer;
        auto app = repo->FindByName("a");
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error().Text(), c.want);
    }
}

// The tip without the line break that joins it to the error text; tests add "\n" themselves where
// they expect one.
const std::string kTip =
    "TIP: If you are behind a firewall and require an HTTP proxy, verify the https_proxy environment variable is "
    "correctly set. Else, check your network connection.";

// The path every request of the repositories takes, over the strict recording
// transport: the real context over temporary host files, its UAA refresh answered
// by the test (`onRefresh` runs as the new token is issued, so that a stub can
// start accepting it).
struct RequestPathTest : ::testing::Test {
    // The path without scheme and host, which is how the scripted answers are keyed; the recorded
    // requests carry the full URL.
    static constexpr const char* kPolicy = "/v1/autoscaler/apps/app-1/policy";

    // The order of the members is their order of construction: the context is built from the
    // files, its refresh callback uses the counter, hook and answer above it, and the client takes
    // the transport. Moving one below its user would use it before it exists.
    testsupport::HostFiles files;
    int refreshCalls = 0;
    std::function<void()> onRefresh;
    // The refresh succeeds unless a test replaces this. Type and token are joined to "bearer new"
    // in the header.
    types::Result<plugin::RefreshedTokens> refreshAnswer = plugin::RefreshedTokens{"bearer", "new", "refresh-new"};
    std::unique_ptr<plugin::PluginContext> context =
        files.Context({[this](const std::string&, const std::string&) {
                           // The hook runs before the answer is returned, hence after the first
                           // request and before the resend. The callback reads `refreshAnswer` at
                           // each call, so a test may change it between calls.
                           ++refreshCalls;
                           if (onRefresh) onRefresh();
                           return refreshAnswer;
                       },
                       nullptr});
    // Shared with the client, so that a test can script answers and read the requests after the
    // repository has sent them.
    std::shared_ptr<testsupport::RecordingTransport> transport =
        std::make_shared<testsupport::RecordingTransport>();
    // A lambda called on the spot, because the client needs its transport set before the
    // repository below receives it.
    std::shared_ptr<rest::Client> client = [this] {
        auto c = std::make_shared<rest::Client>(rest::NewClient());
        c->HTTPClient = std::make_shared<http::Client>(transport);
        return c;
    }();
    // The palette has colours switched on, unlike elsewhere in these tests, so that a message can
    // show whether the run's palette reached it. No connection is made to the host, as the
    // transport answers.
    std::unique_ptr<AutoscalingRepository> service = NewAutoscalingRepository(client, context->CF(), "https://svc.test", terminal::Palette(true), as::i18n::Init("en_US"));
};

TEST_F(RequestPathTest, RefreshesOnceOn401AndResendsWithTheNewToken) {
    transport->Answer("GET", kPolicy, 401, R"({"error":"token expired"})");
    // Replaces the scripted 401 while the token is being refreshed: the first request meets the
    // 401, the second the 200.
    onRefresh = [&] { transport->Answer("GET", kPolicy, 200, R"({"policyState":"enabled","instanceMinCount":2})"); };

    // The 401's error, decoded first, would be the answer if the resend kept it.
    auto policy = service->GetPolicy("app-1");
    // Success here also proves that the first answer's error was undone before the resend.
    ASSERT_TRUE(policy) << policy.error().Text();
    EXPECT_EQ(policy->InstanceMinCount, 2);
    EXPECT_EQ(refreshCalls, 1);
    auto sent = transport->Requests();
    // An assertion, not an expectation, because the lines below index both requests.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Field("Authorization"), "bearer old");
    EXPECT_EQ(sent[1].Field("Authorization"), "bearer new");
    EXPECT_EQ(sent[1].url, "https://svc.test/v1/autoscaler/apps/app-1/policy");
    // The new token must be in the context as well as in the resent request; otherwise the next
    // request would start with the old one and meet another 401.
    EXPECT_EQ(context->CF().UAAToken(), "bearer new");
}

// The second body differs from the first, so the text shows which of the two answers is reported.
// One refresh and two requests prove that there is no loop.
TEST_F(RequestPathTest, SecondAnswer401IsReturnedWithoutAnotherRefresh) {
    transport->Answer("GET", kPolicy, 401, "no");
    onRefresh = [&] { transport->Answer("GET", kPolicy, 401, "still no"); };
    auto policy = service->GetPolicy("app-1");
    ASSERT_FALSE(policy);
    EXPECT_EQ(policy.error().Text(), "Error response from server. Status code: 401; message: still no");
    EXPECT_EQ(refreshCalls, 1);
    EXPECT_EQ(transport->Requests().size(), 2u);
}

TEST_F(RequestPathTest, FailedRefreshGivesLoginExpiredOrAuthenticationFailed) {
    // Only an invalid-token error leads to the login hint. The second case has the code
    // "invalid_token" inside a server error and must still count as a server error, so the kind
    // decides and not the text. Its message contains "{{.Error}}" and "%", which must come out
    // unchanged instead of being filled in or formatted again.
    struct Case {
        const char* name;
        types::Error refreshError;
        std::string want;
    } cases[] = {
        {"invalid token", authentication::NewInvalidTokenError({}, "gone"),
         // The run's colours reach the message.
         "\nYour login state has expired. Use '" + terminal::Palette(true).CommandColor("sk login") +
             "' to relogin and try again.\n"},
        {"server error", authentication::NewServerError({}, 401, "invalid_token", "50% {{.Error}} expired"),
         "\nAuthentication failed. Unable to refresh auth token: Remote server error. Status code: 401, error code: "
         "invalid_token, message: 50% {{.Error}} expired. Try again later.\n"},
    };
    // Set once for both cases: no hook replaces it, so the first request of each call meets the
    // 401.
    transport->Answer("GET", kPolicy, 401, R"({"error":"token expired"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreshAnswer = std::unexpected(c.refreshError);
        // The transport keeps its requests across the loop, so the count is compared with the one
        // before the call.
        const auto sentBefore = transport->Requests().size();
        // The 401's error would be the answer if the failed refresh did not undo it.
        auto policy = service->GetPolicy("app-1");
        ASSERT_FALSE(policy);
        EXPECT_EQ(policy.error().Text(), c.want);
        EXPECT_EQ(transport->Requests().size(), sentBefore + 1) << "nothing is resent after a failed refresh";
        // A failed refresh must leave the stored token alone.
        EXPECT_EQ(context->CF().UAAToken(), "bearer old");
    }
}

// Without a response there is no 401 to react to, so the failure is worded with the tip and the
// refresh is not tried.
TEST_F(RequestPathTest, NoAnswerGivesTheWrappedErrorAndNoRefresh) {
    auto apps = NewAppsRepository(client, context->CF(), "https://nowhere.test", "x", terminal::Palette(), as::i18n::Init("en_US"));
    // The failure is registered for the exact path and query, so this also depends on the escaped
    // filter "name:app".
    transport->Fail("GET", "/v2/spaces/x/apps?q=name%3Aapp", std::string(http::kind::DialResolve),
                    "could not resolve host: nowhere.test");
    auto app = apps->FindByName("app");
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().Text(),
              "Get \"https://nowhere.test/v2/spaces/x/apps?q=name%3Aapp\": could not resolve host: nowhere.test\n" + kTip);
    EXPECT_EQ(refreshCalls, 0);
}

// Calls the function directly with a made-up error for each kind, as some are hard to provoke on a
// real network.
TEST(WrapNetworkErrors, MapsTheTransportsFailureKinds) {
    // Certificate kinds change both text and kind, dial kinds gain the tip but keep their kind,
    // and the last three come back untouched. The plain certificate kind has no reason, so its
    // message ends at the host without a dash.
    struct Case {
        std::string_view kind;
        std::string want;
        std::string_view wantKind;
    } cases[] = {
        {http::kind::UnknownAuthority, "Received invalid SSL certificate from h:8443 - unknown authority",
         errors::kInvalidSSLCert},
        {http::kind::HostnameMismatch, "Received invalid SSL certificate from h:8443 - not valid for the requested host",
         errors::kInvalidSSLCert},
        {http::kind::Certificate, "Received invalid SSL certificate from h:8443", errors::kInvalidSSLCert},
        {http::kind::DialResolve, "Get \"u\": cause\n" + kTip, http::kind::DialResolve},
        {http::kind::DialRefused, "Get \"u\": cause\n" + kTip, http::kind::DialRefused},
        {http::kind::DialUnreachable, "Get \"u\": cause\n" + kTip, http::kind::DialUnreachable},
        {http::kind::DialTimeout, "Get \"u\": cause\n" + kTip, http::kind::DialTimeout},
        {http::kind::Other, "Get \"u\": cause", http::kind::Other},
        {"", "Get \"u\": cause", ""},
        {rest::kErrorResponseKind, "Get \"u\": cause", rest::kErrorResponseKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        auto got = WrapNetworkErrors(as::i18n::Init("en_US"), "h:8443", types::Error("Get \"u\": cause", std::string(c.kind)));
        EXPECT_EQ(got.Text(), c.want);
        EXPECT_TRUE(got.Is(c.wantKind)) << got.kind;
    }
}

// A chain checked against no trusted authority names the store it was checked
// against, as the transport ended its text with it; a name mismatch does not.
TEST(WrapNetworkErrors, CertificateFailuresNameTheTrustStore) {
    // The store is found at the end of the text, after the last "; ", so each case appends its own
    // ending to this common part.
    const std::string cause = "Get \"u\": certificate signed by unknown authority (ssl certificate problem: x); ";
    // The store is shown for an unknown authority and for a general certificate failure. A name
    // mismatch leaves it out, since another store would not help, and an ending of another form is
    // not taken for a store.
    struct Case {
        std::string_view kind;
        std::string store, want;
    } cases[] = {
        {http::kind::UnknownAuthority, "trust store /etc/ssl/certs",
         "Received invalid SSL certificate from h:8443 - unknown authority (trust store /etc/ssl/certs)"},
        {http::kind::UnknownAuthority, "no trust store found",
         "Received invalid SSL certificate from h:8443 - unknown authority (no trust store found)"},
        {http::kind::Certificate, "trust store /c.pem from SSL_CERT_FILE",
         "Received invalid SSL certificate from h:8443 (trust store /c.pem from SSL_CERT_FILE)"},
        {http::kind::HostnameMismatch, "trust store /etc/ssl/certs",
         "Received invalid SSL certificate from h:8443 - not valid for the requested host"},
        // Not the transport's ending: nothing is taken from the text.
        {http::kind::UnknownAuthority, "something else", "Received invalid SSL certificate from h:8443 - unknown authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        auto got = WrapNetworkErrors(as::i18n::Init("en_US"), "h:8443", types::Error(cause + c.store, std::string(c.kind)));
        EXPECT_EQ(got.Text(), c.want);
        EXPECT_TRUE(got.Is(errors::kInvalidSSLCert)) << got.kind;
    }
}

// Real connections: certificate and connection failures as libcurl reports them.
struct RequestPathNetworkTest : ::testing::Test {
    testsupport::HostFiles files;
    std::unique_ptr<plugin::PluginContext> context = files.Context();
    // Holds the generated certificates and also serves as the trust directory in one of the
    // checks.
    testsupport::ScopedTempDir certDir;

    // GetPolicy of the service at `endpoint`, over a libcurl transport with `options`.
    types::Result<models::Policy> policy(http::TransportOptions options, const std::string& endpoint) {
        // A new client and transport for each call, so that no connection or TLS setting from an
        // earlier call is reused.
        auto rc = std::make_shared<rest::Client>(rest::NewClient());
        rc->HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport(options));
        return NewAutoscalingRepository(rc, context->CF(), endpoint, terminal::Palette(), as::i18n::Init("en_US"))->GetPolicy("a");
    }
    // Answers the one path that `policy` asks for. The value 3 differs from a default, so reading
    // it back proves that the body arrived and was decoded.
    static void serveOK(testsupport::Server& s) {
        s.server().Get("/v1/autoscaler/apps/a/policy", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"instanceMinCount":3})", "application/json");
        });
        s.Start();
    }
};

TEST_F(RequestPathNetworkTest, UntrustedOrWrongHostCertificatesUnlessSSLIsDisabled) {
    // The first certificate names the loopback address, so only its issuer is at fault; the second
    // names another host, so its name is wrong whatever is trusted.
    auto selfSigned = testsupport::MakeCert(certDir.path(), "self", {"127.0.0.1", "localhost"});
    auto otherHost = testsupport::MakeCert(certDir.path(), "other", {"other.example"});
    testsupport::Server unknownCA(selfSigned);
    serveOK(unknownCA);
    testsupport::Server wrongHost(otherHost);
    serveOK(wrongHost);
    const std::string unknownHost = "127.0.0.1:" + std::to_string(unknownCA.port());
    const std::string wrongHostPort = "127.0.0.1:" + std::to_string(wrongHost.port());

    {
        // A directory of certificates none of which is named by subject hash.
        testsupport::ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
        testsupport::ScopedEnv dir("SSL_CERT_DIR", certDir.path());
        auto r = policy({.verifyCertificates = true}, unknownCA.url("https"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "Received invalid SSL certificate from " + unknownHost +
                                        " - unknown authority (trust store " + certDir.path() + " from SSL_CERT_DIR)");
    }

    // Trusting the certificate leaves only the name at fault.
    auto r = policy({.verifyCertificates = true, .caFile = otherHost.cert}, wrongHost.url("https"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(),
              "Received invalid SSL certificate from " + wrongHostPort + " - not valid for the requested host");

    // With verification off both faults are ignored, so the same two servers that failed above now
    // answer.
    for (auto* s : {&unknownCA, &wrongHost}) {
        r = policy({.verifyCertificates = false}, s->url("https"));
        ASSERT_TRUE(r) << r.error().Text();
        EXPECT_EQ(r->InstanceMinCount, 3);
    }
}

TEST_F(RequestPathNetworkTest, RefusedConnectionGivesTheErrorAndTheTip) {
    // Nothing is expected to listen on a port that was just found free, so the connection is
    // refused at once without leaving the machine.
    auto endpoint = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    auto r = policy({}, endpoint);
    ASSERT_FALSE(r);
    const std::string& text = r.error().Text();
    // `rfind` with position 0 tests for a prefix. Only the beginning and the end of the message
    // are compared, because the words between them come from libcurl and the system.
    EXPECT_EQ(text.rfind("Get \"" + endpoint + "/v1/autoscaler/apps/a/policy\": ", 0), 0u) << text;
    // Guards the subtraction below: sizes are unsigned, so a text shorter than the tip would wrap
    // round to a huge position and make `substr` throw.
    ASSERT_GT(text.size(), kTip.size() + 1);
    EXPECT_EQ(text.substr(text.size() - kTip.size() - 1), "\n" + kTip) << text;
}

}  // namespace
}  // namespace as::api
