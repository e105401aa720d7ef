#include "as/plugin/api/repositories.h"

#include <gtest/gtest.h>

#include <mutex>

#include "testing/host_files.h"
#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace as::api {
namespace {


struct Received {
    std::string method;
    std::string target;  // path and raw query as sent
    std::string body;
    std::string authorization;
    std::string contentType;
    std::string accept;
};

struct Answer {
    int status = 200;
    std::string body;
};

// A loopback service that records every request and answers with `next`.
struct ServiceTest : ::testing::Test {
    ServiceTest() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            received.push_back({req.method, req.target, req.body, req.get_header_value("Authorization"),
                                req.get_header_value("Content-Type"), req.get_header_value("Accept")});
            res.status = next.status;
            res.set_content(next.body, "application/json");
        };
        // Every path and method; cpp-httplib reads the body before calling a handler.
        auto& s = server.server();
        s.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
        server.Start();
        restClient->HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport());
        files = std::make_unique<testing::HostFiles>(server.url());
        context = files->Context();
        asServer = std::make_unique<testing_helpers::ScopedEnv>("AS_SERVER", server.url());
    }

    // The repositories as a run builds them from the context.
    std::unique_ptr<AutoscalingRepository> autoscaling() {
        return NewAutoscalingRepository(NewAPIClient(restClient, *context),
                                        autoscalingEndpoint(context->CF().APIEndpoint()));
    }
    std::unique_ptr<AppsRepository> apps() {
        return NewAppsRepository(NewAPIClient(restClient, *context), context->CF().APIEndpoint(),
                                 context->CF().CurrentSpace().GUID);
    }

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
    loopback::Server server;
    std::shared_ptr<rest::Client> restClient = std::make_shared<rest::Client>(rest::NewClient());
    std::unique_ptr<testing::HostFiles> files;
    std::unique_ptr<plugin::PluginContext> context;
    std::unique_ptr<testing_helpers::ScopedEnv> asServer;
};

using AutoscalingRepositoryTest = ServiceTest;

TimePoint at(std::int64_t seconds, std::int64_t extraMillis = 0) {
    return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(extraMillis);
}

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
        next = {200, "{}"};
        EXPECT_TRUE(c.call());
        auto r = last();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.authorization, "bearer old");
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.accept, "application/json");
    }
}

TEST_F(AutoscalingRepositoryTest, EveryOperationFailsOnANon2xxAnswer) {
    auto repo = autoscaling();
    std::vector<std::pair<const char*, std::function<types::Status()>>> ops{
        {"attach", [&] { return repo->Attach("a", nlohmann::json::object()); }},
        {"detach", [&] { return repo->Detach("a"); }},
        {"status", [&] { return repo->UpdatePolicyStatus("a", true); }},
        {"policy", [&]() -> types::Status { if (auto r = repo->GetPolicy("a"); !r) return std::unexpected(r.error()); return {}; }},
        {"history", [&]() -> types::Status { if (auto r = repo->GetHistory("a", {}, {}); !r) return std::unexpected(r.error()); return {}; }},
        {"defaults", [&]() -> types::Status { if (auto r = repo->GetDefaultValues(); !r) return std::unexpected(r.error()); return {}; }},
    };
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
            next = c.answer;
            auto st = op();
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().Text(), c.want);
        }
    }
}

TEST_F(AutoscalingRepositoryTest, SuccessfulAnswers) {
    auto repo = autoscaling();
    next = {200, ""};
    EXPECT_TRUE(repo->Detach("a"));
    EXPECT_TRUE(repo->Attach("a", nlohmann::json::object()));
    EXPECT_TRUE(repo->UpdatePolicyStatus("a", false));
    auto empty = repo->GetPolicy("a");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "empty response body");

    next = {200, R"({"policyState":"enabled","instanceMinCount":1,"instanceMaxCount":4,"unknown":true})"};
    auto policy = repo->GetPolicy("a");
    ASSERT_TRUE(policy) << policy.error().Text();
    EXPECT_EQ(policy->PolicyState, "enabled");
    EXPECT_EQ(policy->InstanceMaxCount, 4);

    next = {200, R"({"instanceMinCount":1.5})"};
    policy = repo->GetPolicy("a");
    ASSERT_FALSE(policy);
    EXPECT_NE(policy.error().Text().find("instanceMinCount"), std::string::npos) << policy.error().Text();

    next = {201, R"({"data":[{"start_time":1,"status":"completed"}],"timestamp":7})"};
    auto history = repo->GetHistory("a", {}, {});
    ASSERT_TRUE(history) << history.error().Text();
    EXPECT_EQ(history->Timestamp, 7);
}

TEST(AutoscalingRepositoryURL, EndpointFromASServerOrTheCloudFoundryEndpoint) {
    testing::HostFiles files("https://api.eu.example.com");
    auto ctx = files.Context();
    auto& context = *ctx;
    auto rc = std::make_shared<rest::Client>(rest::NewClient());
    {
        autoscalingRepository repo(NewAPIClient(rc, context), "host:9443");
        EXPECT_EQ(repo.GetAPIFullUrl("/v1/autoscaler/apps/%s/scalinghistory/", "g"),
                  "https://host:9443/v1/autoscaler/apps/g/scalinghistory");
    }
    {
        autoscalingRepository repo(NewAPIClient(rc, context), "https://host:9443/");
        EXPECT_EQ(repo.GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", "g"), "https://host:9443//v1/autoscaler/apps/g/policy");
    }
    {
        autoscalingRepository repo(NewAPIClient(rc, context), "http://h/%s%d");
        EXPECT_EQ(repo.GetAPIFullUrl("/settings/policy/default"), "http://h/%s%d/settings/policy/default");
    }
    {
        testing_helpers::ScopedEnv unset("AS_SERVER", std::nullopt);
        auto repo = NewAutoscalingRepository(NewAPIClient(rc, context), autoscalingEndpoint(context.CF().APIEndpoint()));
        auto* impl = dynamic_cast<autoscalingRepository*>(repo.get());
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(impl->GetAPIFullUrl("/settings/policy/default"), "https://ScalingAPI.eu.example.com/settings/policy/default");
    }
}

using AppsRepositoryTest = ServiceTest;

TEST_F(AppsRepositoryTest, FindByNameQueriesTheSpaceAndTakesTheFirstMatch) {
    auto repo = apps();
    next = {200, R"({"total_results":2,"resources":[{"metadata":{"guid":"g1"}},{"metadata":{"guid":"g2"}}]})"};
    auto app = repo->FindByName("my app:x");
    ASSERT_TRUE(app) << app.error().Text();
    ASSERT_TRUE(app->has_value());
    EXPECT_EQ((*app)->Metadata.Guid, "g1");
    auto r = last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/v2/spaces/space-guid/apps?q=name%3Amy+app%3Ax");
    EXPECT_EQ(r.authorization, "bearer old");

    next = {200, R"({"total_results":0,"resources":[]})"};
    app = repo->FindByName("none");
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->has_value());
}

TEST_F(AppsRepositoryTest, FindByNameFailures) {
    auto repo = apps();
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

}  // namespace
}  // namespace as::api
