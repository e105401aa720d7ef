#include "service.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tokens.h"

namespace sandbox {
namespace {

using nlohmann::json;
using testing::AppPath;
using testing::Body;

constexpr const char* kPolicy =
    R"({"instanceMinCount":3,"instanceMaxCount":5,"policyTriggers":[{"metricType":"Memory","lowerThreshold":30,"upperThreshold":80}]})";

class Service : public testing::InProcess {};

// --- Cloud Foundry application query ----------------------------------------

TEST_F(Service, AppQueryFindsByNameInTheSpace) {
    const std::string path = std::string("/v2/spaces/") + seed::kDevSpaceGuid + "/apps";
    auto r = Client().Get(path + "?q=name%3Amyapp", Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto j = Body(r);
    EXPECT_EQ(j["total_results"], 1);
    EXPECT_EQ(j["resources"][0]["metadata"]["guid"], seed::kMyAppGuid);
    EXPECT_EQ(j["resources"][0]["entity"]["name"], "myapp");

    // The same name in another space is another application.
    auto staging = Body(Client().Get(std::string("/v2/spaces/") + seed::kStagingSpaceGuid + "/apps?q=name:myapp", Auth()));
    EXPECT_EQ(staging["resources"][0]["metadata"]["guid"], seed::kStagingMyAppGuid);

    auto none = Client().Get(path + "?q=name%3Anope", Auth());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 200);
    EXPECT_EQ(Body(none)["resources"], json::array());

    auto all = Body(Client().Get(path, Auth()));
    EXPECT_EQ(all["total_results"], 3);
}

TEST_F(Service, AppQueryErrorsUseTheCloudFoundryBody) {
    struct Case {
        const char* name;
        std::string path;
        bool withToken;
        int status;
        json body;
    } cases[] = {
        {"unknown space", "/v2/spaces/no-such-space/apps?q=name:myapp", true, 404,
         {{"description", "The app space could not be found: no-such-space"}, {"error_code", "CF-SpaceNotFound"}, {"code", 40004}}},
        {"filter other than name", std::string("/v2/spaces/") + seed::kDevSpaceGuid + "/apps?q=state:STARTED", true, 400,
         {{"description", "The query parameter is invalid: state:STARTED"}, {"error_code", "CF-BadQueryParameter"}, {"code", 10005}}},
        {"no token", std::string("/v2/spaces/") + seed::kDevSpaceGuid + "/apps", false, 401,
         {{"description", "Authentication error"}, {"error_code", "CF-NotAuthenticated"}, {"code", 10002}}},
        {"unknown path", "/v2/nothing", true, 404,
         {{"description", "Unknown request"}, {"error_code", "CF-NotFound"}, {"code", 10000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.withToken ? Client().Get(c.path, Auth()) : Client().Get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(Body(r), c.body);
    }
}

// --- UAA ----------------------------------------------------------------------

httplib::Result tokenRequest(httplib::Client& c, const httplib::Params& form, const std::string& basic = "cf:") {
    return c.Post("/oauth/token", {{"Authorization", "Basic " + base64::EncodeStd(basic)}}, form);
}

TEST_F(Service, TokensAreJWTsWithTheClaimsTheHostDecodes) {
    auto pair = PasswordLogin();
    ASSERT_EQ(pair.access.rfind("bearer ", 0), 0u);
    auto claims = TokenIssuer::Claims(pair.access.substr(7));
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["user_name"], "sandbox-user");
    EXPECT_EQ((*claims)["email"], "sandbox-user@example.com");
    EXPECT_EQ((*claims)["user_id"], options.service.user.id);
    EXPECT_EQ((*claims)["iat"], clock / 1000);
    EXPECT_EQ((*claims)["exp"], clock / 1000 + options.service.accessTokenTtl);
    // The host decodes the payload with the URL-safe alphabet and no padding.
    EXPECT_EQ(pair.access.find('='), std::string::npos);
}

TEST_F(Service, RefreshGrantGivesANewPairAndRetiresTheOldRefreshToken) {
    auto c = Client();
    auto first = PasswordLogin();
    auto r = tokenRequest(c, {{"grant_type", "refresh_token"}, {"refresh_token", first.refresh},
                              {"response_type", "uaa"}, {"scope", ""}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto j = Body(r);
    EXPECT_EQ(j["token_type"], "bearer");
    EXPECT_EQ(j["expires_in"], options.service.accessTokenTtl);
    EXPECT_NE(j["refresh_token"], first.refresh);
    EXPECT_NE("bearer " + j["access_token"].get<std::string>(), first.access);

    // The new access token works; the used refresh token does not come back.
    auto ok = c.Get("/settings/policy/default", {{"Authorization", "bearer " + j["access_token"].get<std::string>()}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    auto again = tokenRequest(c, {{"grant_type", "refresh_token"}, {"refresh_token", first.refresh}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    EXPECT_EQ(Body(again), (json{{"error", "invalid_grant"}, {"error_description", "Invalid refresh token: the token has been revoked"}}));
}

TEST_F(Service, TokenEndpointRefusals) {
    auto c = Client();
    auto access = PasswordLogin().access.substr(7);
    struct Case {
        const char* name;
        httplib::Params form;
        std::string basic;
        int status;
        const char* error;
        const char* description;
    } cases[] = {
        {"unknown refresh token", {{"grant_type", "refresh_token"}, {"refresh_token", "not-a-token"}}, "cf:", 400,
         "invalid_grant", "Invalid refresh token: the token is malformed"},
        {"access token used as refresh token", {{"grant_type", "refresh_token"}, {"refresh_token", access}}, "cf:", 400,
         "invalid_grant", "Invalid refresh token: the token is not of the right kind"},
        {"no refresh token", {{"grant_type", "refresh_token"}}, "cf:", 400, "invalid_request", "Missing refresh_token"},
        {"another client", {{"grant_type", "refresh_token"}, {"refresh_token", "x"}}, "admin:secret", 401,
         "unauthorized", "Bad credentials"},
        {"wrong password", {{"grant_type", "password"}, {"username", "sandbox-user"}, {"password", "guess"}}, "cf:", 401,
         "unauthorized", "Bad credentials"},
        {"no grant type", {{"refresh_token", "x"}}, "cf:", 400, "invalid_request", "Missing grant type"},
        {"unsupported grant", {{"grant_type", "client_credentials"}}, "cf:", 400, "unsupported_grant_type",
         "Unsupported grant type: client_credentials"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = tokenRequest(c, k.form, k.basic);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
        EXPECT_EQ(Body(r), (json{{"error", k.error}, {"error_description", k.description}}));
    }
    // A refresh token signed with another key (another sandbox's) is refused too.
    // (The first character of the signature: the last one may carry only unused bits.)
    auto other = PasswordLogin().refresh;
    char& c0 = other[other.rfind('.') + 1];
    c0 = c0 == 'A' ? 'B' : 'A';
    auto r = tokenRequest(c, {{"grant_type", "refresh_token"}, {"refresh_token", other}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(Body(r)["error"], "invalid_grant");
}

// The plugin's refresh path: a token that expired while the user was away gets 401
// from both services; the refresh grant then gives one that works.
TEST_F(Service, ExpiredAccessTokenGets401UntilRefreshed) {
    auto c = Client();
    auto pair = PasswordLogin();
    const std::string apps = std::string("/v2/spaces/") + seed::kDevSpaceGuid + "/apps?q=name:myapp";
    const std::string policy = AppPath(seed::kBillingApiGuid) + "/policy";
    ASSERT_EQ(c.Get(policy, {{"Authorization", pair.access}})->status, 200);

    clock += options.service.accessTokenTtl * 1000 - 1000;  // one second left
    ASSERT_EQ(c.Get(policy, {{"Authorization", pair.access}})->status, 200);
    clock += 1000;  // now expired
    auto as = c.Get(policy, {{"Authorization", pair.access}});
    ASSERT_TRUE(as);
    EXPECT_EQ(as->status, 401);
    EXPECT_EQ(Body(as), (json{{"error", "Unauthorized: the token has expired."}}));
    EXPECT_EQ(as->get_header_value("WWW-Authenticate"), R"(Bearer realm="as-sandbox", error="invalid_token")");
    auto cf = c.Get(apps, {{"Authorization", pair.access}});
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->status, 401);
    EXPECT_EQ(Body(cf)["error_code"], "CF-InvalidAuthToken");

    auto r = tokenRequest(c, {{"grant_type", "refresh_token"}, {"refresh_token", pair.refresh}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string fresh = "bearer " + Body(r)["access_token"].get<std::string>();
    EXPECT_EQ(c.Get(policy, {{"Authorization", fresh}})->status, 200);
    EXPECT_EQ(c.Get(apps, {{"Authorization", fresh}})->status, 200);
}

TEST_F(Service, UnknownOrMalformedTokensGet401) {
    auto c = Client();
    const std::string path = "/settings/policy/default";
    struct Case {
        const char* name;
        std::string header;
        const char* error;
    } cases[] = {
        {"none", "", "Unauthorized: no access token was sent."},
        {"not bearer", "Basic Y2Y6", "Unauthorized: the Authorization header does not hold a bearer token."},
        {"garbage", "bearer garbage", "Unauthorized: the token is malformed."},
        {"forged", "bearer eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjk5OTk5OTk5OTksImp0aSI6IngifQ.c2lnbmF0dXJl",
         "Unauthorized: the token was not issued by this server."},
        {"refresh token", "bearer " + PasswordLogin().refresh, "Unauthorized: the token is not of the right kind."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = k.header.empty() ? c.Get(path) : c.Get(path, {{"Authorization", k.header}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(Body(r), (json{{"error", k.error}}));
    }
    // The scheme word is matched without regard to case, as the host stores "bearer".
    auto upper = "Bearer " + PasswordLogin().access.substr(7);
    EXPECT_EQ(c.Get(path, {{"Authorization", upper}})->status, 200);
}

// --- auto-scaling service ---------------------------------------------------------

TEST_F(Service, PolicyLifecycleWithHistoryEntries) {
    auto c = Client();
    const std::string policy = AppPath(seed::kMyAppGuid) + "/policy";
    auto historyCount = [&] {
        return Body(c.Get(AppPath(seed::kMyAppGuid) + "/scalinghistory", Auth()))["data"].size();
    };
    const std::size_t seeded = historyCount();

    auto none = c.Get(policy, Auth());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    EXPECT_EQ(Body(none), (json{{"error", "No policy is attached to this application."}}));

    auto put = c.Put(policy, Auth(), kPolicy, "application/json");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 201) << put->body;
    auto got = Body(c.Get(policy, Auth()));
    EXPECT_EQ(got["policyState"], "ENABLED");
    ASSERT_TRUE(got["policyId"].is_string());
    EXPECT_FALSE(got["policyId"].get<std::string>().empty());
    EXPECT_EQ(got["instanceMinCount"], 3);
    EXPECT_EQ(got["policyTriggers"][0]["statWindow"], 300);  // filled from the defaults
    EXPECT_TRUE(got["schedules"].is_null());

    // Attaching brought myapp (2 instances) up to the new minimum of 3.
    auto latest = Body(c.Get(AppPath(seed::kMyAppGuid) + "/scalinghistory", Auth()))["data"][0];
    EXPECT_EQ(latest["trigger"]["triggerType"], "PolicyChange");
    EXPECT_EQ(latest["instancesBefore"], 2);
    EXPECT_EQ(latest["instancesAfter"], 3);
    EXPECT_EQ(latest["status"], "COMPLETED");
    EXPECT_EQ(latest["startTime"], clock.load());

    auto replaced = c.Put(policy, Auth(), kPolicy, "application/json");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->status, 200);
    EXPECT_NE(Body(replaced)["policyId"], got["policyId"]);

    for (bool enable : {false, true}) {
        auto s = c.Put(policy + "/status", Auth(), enable ? R"({"enable":true})" : R"({"enable":false})", "application/json");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->status, 200);
        EXPECT_EQ(Body(c.Get(policy, Auth()))["policyState"], enable ? "ENABLED" : "DISABLED");
    }
    // Only the first attach moved the count; the rest left 3 instances inside 3..5.
    EXPECT_EQ(historyCount(), seeded + 1);

    // A lower maximum takes the count down to it.
    clock += 1000;
    ASSERT_EQ(c.Put(policy, Auth(), R"({"instanceMinCount":1,"instanceMaxCount":1})", "application/json")->status, 200);
    latest = Body(c.Get(AppPath(seed::kMyAppGuid) + "/scalinghistory", Auth()))["data"][0];
    EXPECT_EQ(latest["instancesBefore"], 3);
    EXPECT_EQ(latest["instancesAfter"], 1);
    EXPECT_EQ(historyCount(), seeded + 2);

    auto del = c.Delete(policy, Auth());
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 200);
    EXPECT_EQ(c.Get(policy, Auth())->status, 404);
    auto again = c.Delete(policy, Auth());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404);
    EXPECT_EQ(Body(again), (json{{"error", "No policy is attached to this application."}}));
    EXPECT_EQ(c.Put(policy + "/status", Auth(), R"({"enable":true})", "application/json")->status, 404);
}

TEST_F(Service, BadPolicyBodiesGet400WithAnErrorMember) {
    auto c = Client();
    const std::string policy = AppPath(seed::kMyAppGuid) + "/policy";
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string error;
    } cases[] = {
        {"not JSON", policy, "{\"instanceMinCount\":", "The policy is not valid JSON: "},
        {"empty body", policy, "", "The policy is not valid JSON: "},
        {"judged bad", policy, R"({"instanceMinCount":2,"instanceMaxCount":1})",
         "instanceMaxCount must be greater than or equal to instanceMinCount"},
        {"status not JSON", policy + "/status", "enable", R"(The body must be a JSON object with the boolean member "enable".)"},
        {"status as text", policy + "/status", R"({"enable":"true"})", R"(The body must be a JSON object with the boolean member "enable".)"},
        {"status missing", policy + "/status", "{}", R"(The body must be a JSON object with the boolean member "enable".)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = c.Put(k.path, Auth(), k.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        auto e = Body(r);
        ASSERT_TRUE(e["error"].is_string()) << r->body;
        EXPECT_EQ(e["error"].get<std::string>().substr(0, k.error.size()), k.error);
    }
    EXPECT_EQ(c.Get(policy, Auth())->status, 404);  // nothing was stored
}

TEST_F(Service, UnknownApplicationGets404FromEveryOperation) {
    auto c = Client();
    const std::string base = AppPath("no-such-app");
    const json want = {{"error", "Application no-such-app was not found."}};
    std::vector<std::function<httplib::Result()>> calls = {
        [&] { return c.Get(base + "/policy", Auth()); },
        [&] { return c.Put(base + "/policy", Auth(), kPolicy, "application/json"); },
        [&] { return c.Delete(base + "/policy", Auth()); },
        [&] { return c.Put(base + "/policy/status", Auth(), R"({"enable":true})", "application/json"); },
        [&] { return c.Get(base + "/scalinghistory", Auth()); },
    };
    for (auto& call : calls) {
        auto r = call();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_EQ(Body(r), want);
    }
}

TEST_F(Service, HistoryRangeOrderAndPaging) {
    auto c = Client();
    const std::string path = AppPath(seed::kMyAppGuid) + "/scalinghistory";
    auto all = Body(c.Get(path, Auth()));
    ASSERT_EQ(all["data"].size(), 5u);
    std::vector<std::int64_t> starts;
    for (const auto& e : all["data"]) starts.push_back(e["startTime"].get<std::int64_t>());
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i - 1], starts[i]);  // newest first
    EXPECT_EQ(all["timestamp"], clock.load());

    // Inclusive bounds on the start of an event.
    const auto from = starts[3], to = starts[1];
    auto ranged = Body(c.Get(path + "?startTime=" + std::to_string(from) + "&endTime=" + std::to_string(to), Auth()));
    ASSERT_EQ(ranged["data"].size(), 3u);
    EXPECT_EQ(ranged["data"][0]["startTime"], to);
    EXPECT_EQ(ranged["data"][2]["startTime"], from);
    EXPECT_EQ(Body(c.Get(path + "?endTime=" + std::to_string(starts[4] - 1), Auth()))["data"], json::array());
    EXPECT_EQ(Body(c.Get(path + "?startTime=" + std::to_string(starts[0]), Auth()))["data"].size(), 1u);

    auto page = Body(c.Get(path + "?order=asc&resultsPerPage=2&page=3", Auth()));
    ASSERT_EQ(page["data"].size(), 1u);  // 5 events: pages of 2, 2 and 1
    EXPECT_EQ(page["data"][0]["startTime"], starts[0]);
    EXPECT_EQ(page["totalResults"], 5);
    EXPECT_EQ(page["totalPages"], 3);
    EXPECT_EQ(Body(c.Get(path + "?resultsPerPage=2&page=4", Auth()))["data"], json::array());

    struct Bad {
        const char* query;
        const char* error;
    } bad[] = {
        {"?startTime=yesterday", "startTime must be a count of milliseconds since 1970-01-01 00:00:00 UTC"},
        {"?endTime=-5", "endTime must be a count of milliseconds since 1970-01-01 00:00:00 UTC"},
        {"?startTime=", "startTime must be a count of milliseconds since 1970-01-01 00:00:00 UTC"},
        {"?startTime=99999999999999999999", "startTime must be a count of milliseconds since 1970-01-01 00:00:00 UTC"},
        {"?startTime=2000&endTime=1000", "startTime must not be later than endTime"},
        {"?page=0", "page must be a whole number of at least 1"},
        {"?resultsPerPage=5000", "resultsPerPage must be a whole number from 1 to 1000"},
        {"?order=sideways", R"(order must be "asc" or "desc")"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.query);
        auto r = c.Get(path + b.query, Auth());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(Body(r), (json{{"error", b.error}}));
    }
}

TEST_F(Service, DefaultValuesForTheWizard) {
    auto r = Client().Get("/settings/policy/default", Auth());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto d = Body(r);
    ASSERT_EQ(d["policyTriggers"].size(), 1u);
    const auto& c = d["policyTriggers"][0];
    EXPECT_EQ(c["instanceStepCountDown"], "1,1,x,instance(s)/percent");
    EXPECT_EQ(c["statWindow"], "300,60,3600,seconds");
    EXPECT_EQ(c["thresholds"]["Memory"]["lowerThreshold"], "30,1,100,%");
    EXPECT_EQ(c["thresholds"]["Memory"]["upperThreshold"], "80,x,100,%");
    EXPECT_EQ(c["scaleInAdjustment"], "changeCapacity,changePercentage");
    const auto& map = d["AppType-Metric-Mapping"];
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map["Java"], (json{"Memory", "Throughput", "ResponseTime", "JVMHeapUsage"}));
    EXPECT_EQ(map["NodeJS"], (json{"Memory", "Throughput", "ResponseTime", "HeapUsage"}));
    EXPECT_TRUE(map.contains("default"));
}

// The answers in the service's own member order, with null for what is absent and
// the adjustment kinds left out when not given: the plugin reads exactly these texts.
TEST_F(Service, AnswersAreTheServiceWireForm) {
    auto c = Client();
    const std::string policy = AppPath(seed::kMyAppGuid) + "/policy";
    const char* sent = R"({"instanceMinCount":3,"instanceMaxCount":4,"policyTriggers":[{"metricType":"Throughput",)"
                       R"("lowerThreshold":30,"upperThreshold":90,"scaleOutAdjustment":"changePercentage",)"
                       R"("instanceStepCountUp":20}],"schedules":{"timezone":"Etc/UTC","recurringSchedule":[)"
                       R"({"minInstCount":2,"maxInstCount":3,"repeatOn":"[\"1\",\"3\"]","startTime":"08:00",)"
                       R"("endTime":"18:00"}]}})";
    ASSERT_EQ(c.Put(policy, Auth(), sent, "application/json")->status, 201);
    auto got = c.Get(policy, Auth());
    ASSERT_TRUE(got);
    auto shown = nlohmann::ordered_json::parse(got->body);
    shown["policyId"] = "ID";
    EXPECT_EQ(shown.dump(),
              R"({"policyState":"ENABLED","policyId":"ID","instanceMinCount":3,"instanceMaxCount":4,"policyTriggers":)"
              R"([{"metricType":"Throughput","statWindow":300,"breachDuration":600,"lowerThreshold":30,)"
              R"("upperThreshold":90,"instanceStepCountDown":1,"instanceStepCountUp":20,"stepDownCoolDownSecs":600,)"
              R"("stepUpCoolDownSecs":600,"scaleOutAdjustment":"changePercentage"}],"schedules":{"timezone":"Etc/UTC",)"
              R"("recurringSchedule":[{"type":"RECURRING","minInstCount":2,"maxInstCount":3,"repeatOn":"[\"1\",\"3\"]",)"
              R"("startTime":"08:00","endTime":"18:00","timeZone":""}],"specificDate":null}})");

    // Attaching moved myapp from 2 instances to 3: the event as the history shows it.
    auto history = c.Get(AppPath(seed::kMyAppGuid) + "/scalinghistory?resultsPerPage=1", Auth());
    ASSERT_TRUE(history);
    const std::string now = std::to_string(clock.load());
    EXPECT_EQ(history->body,
              R"({"data":[{"startTime":)" + now + R"(,"endTime":)" + now +
                  R"(,"status":"COMPLETED","errorCode":"","instancesBefore":2,"instancesAfter":3,"scheduleType":"",)"
                  R"("timezone":"Etc/UTC","trigger":{"breachDuration":0,"metrics":"","threshold":0,"thresholdType":"",)"
                  R"("triggerType":"PolicyChange"}}],"timestamp":)" + now +
                  R"(,"totalResults":6,"totalPages":6,"page":1,"resultsPerPage":1})");

    auto defaults = c.Get("/settings/policy/default", Auth());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->body,
              R"({"policyTriggers":[{"statWindow":"300,60,3600,seconds","breachDuration":"600,60,3600,seconds",)"
              R"("instanceStepCountDown":"1,1,x,instance(s)/percent","instanceStepCountUp":"1,1,x,instance(s)/percent",)"
              R"("stepDownCoolDownSecs":"600,60,3600,seconds","stepUpCoolDownSecs":"600,60,3600,seconds",)"
              R"("thresholds":{"HeapUsage":{"lowerThreshold":"30,1,100,%","upperThreshold":"80,x,100,%"},)"
              R"("JVMHeapUsage":{"lowerThreshold":"30,1,100,%","upperThreshold":"80,x,100,%"},)"
              R"("Memory":{"lowerThreshold":"30,1,100,%","upperThreshold":"80,x,100,%"},)"
              R"("ResponseTime":{"lowerThreshold":"2,1,x,seconds","upperThreshold":"5,x,x,seconds"},)"
              R"("Throughput":{"lowerThreshold":"30,1,x,requests/s","upperThreshold":"80,x,x,requests/s"}},)"
              R"("scaleInAdjustment":"changeCapacity,changePercentage","scaleOutAdjustment":"changeCapacity,changePercentage"}],)"
              R"("AppType-Metric-Mapping":{"Java":["Memory","Throughput","ResponseTime","JVMHeapUsage"],)"
              R"("NodeJS":["Memory","Throughput","ResponseTime","HeapUsage"],"default":["Memory","Throughput","ResponseTime"]}})");
}

TEST_F(Service, RoutingRefusals) {
    auto c = Client();
    auto patch = c.Patch(AppPath(seed::kMyAppGuid) + "/policy", Auth(), "{}", "application/json");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 405);
    EXPECT_EQ(patch->get_header_value("Allow"), "GET, PUT, DELETE");
    EXPECT_EQ(Body(patch), (json{{"error", "Method PATCH is not allowed here."}}));

    auto get = c.Get("/oauth/token");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(Body(get)["error"], "method_not_allowed");

    auto unknown = c.Get("/v1/autoscaler/unknown", Auth());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(Body(unknown), (json{{"error", "Unknown request"}}));

    auto doubled = c.Get("/v1/autoscaler/apps//policy", Auth());
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->status, 404);

    // The plugin strips the trailing slash of the history path; with it is fine too.
    EXPECT_EQ(c.Get(AppPath(seed::kMyAppGuid) + "/scalinghistory/", Auth())->status, 200);

    auto longPath = c.Get("/v2/" + std::string(3000, 'a'));
    ASSERT_TRUE(longPath);
    EXPECT_EQ(longPath->status, 414);

    auto huge = c.Put(AppPath(seed::kMyAppGuid) + "/policy", Auth(), std::string(2 << 20, ' '), "application/json");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);
    EXPECT_TRUE(Body(huge).contains("error"));
}

// --- state -------------------------------------------------------------------------

TEST_F(Service, StateSurvivesARestartAndIsHeldByOneSandbox) {
    auto c = Client();
    const std::string policy = AppPath(seed::kShopFrontendGuid) + "/policy";
    ASSERT_EQ(c.Put(policy, Auth(), kPolicy, "application/json")->status, 201);
    auto refresh = PasswordLogin().refresh;

    auto second = StateStore::Open(StatePath());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().Text(), "another as-sandbox is using the state file " + StatePath());

    Restart();
    auto c2 = Client();
    auto p = Body(c2.Get(policy, Auth()));  // the old token is still good: same key
    EXPECT_EQ(p["instanceMinCount"], 3);
    auto r = tokenRequest(c2, {{"grant_type", "refresh_token"}, {"refresh_token", refresh}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(StatePath()).parent_path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();  // no save left behind
    }
}

// The stored documents are read back as they were written, and a hand-edited file
// whose policy the service would refuse, or whose event has a member of the wrong
// kind, is not used.
TEST(StateFile, DocumentsReadBackAsWrittenAndBadOnesAreRefused) {
    const std::string text = SerializeWorld(SeedWorld(NowMillis()));
    auto world = ParseWorld(text);
    ASSERT_TRUE(world) << world.error().Text();
    EXPECT_EQ(SerializeWorld(*world), text);

    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::string error;
    } cases[] = {
        {"event member of the wrong kind", [](json& j) { j["history"][seed::kMyAppGuid][0]["instancesAfter"] = "3"; },
         R"(member "instancesAfter" is not an integer)"},
        {"event trigger not an object", [](json& j) { j["history"][seed::kMyAppGuid][0]["trigger"] = 1; },
         R"(member "trigger" is not an object)"},
        {"policy the service refuses", [](json& j) { j["policies"][seed::kBillingApiGuid]["instanceMaxCount"] = 1; },
         std::string("the policy of ") + seed::kBillingApiGuid +
             " is refused: instanceMaxCount must be greater than or equal to instanceMinCount"},
        {"policy state not a text", [](json& j) { j["policies"][seed::kBillingApiGuid]["policyState"] = true; },
         R"(member "policyState" is not a string)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json j = json::parse(text);
        c.edit(j);
        auto bad = ParseWorld(j.dump());
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().Text(), c.error);
    }
}

TEST_F(Service, StateFileThatDoesNotReadIsLeftAlone) {
    Stop();
    testsupport::WriteFile(StatePath(), R"({"format":1,"tokenKey":"zz"})");
    auto st = StateStore::Open(StatePath());
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find("is not usable"), std::string::npos) << st.error().Text();
    EXPECT_EQ(testsupport::ReadFile(StatePath()), R"({"format":1,"tokenKey":"zz"})");
}

TEST_F(Service, FailedSaveChangesNothing) {
    auto c = Client();
    const std::string policy = AppPath(seed::kShopFrontendGuid) + "/policy";
    auto auth = Auth();
    // A directory in place of the state file makes every save fail.
    ASSERT_TRUE(std::filesystem::remove(StatePath()));
    ASSERT_TRUE(std::filesystem::create_directory(StatePath()));
    auto r = c.Put(policy, auth, kPolicy, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(Body(r)["error"].get<std::string>().rfind("The sandbox could not save its state: ", 0), 0u);
    EXPECT_EQ(c.Get(policy, auth)->status, 404);
}

// --- binding -------------------------------------------------------------------------

TEST(ServerBinding, RefusesNonLoopbackAddressesUnlessAllowed) {
    testsupport::ScopedTempDir dir;
    auto store = StateStore::Open(dir.file("state.json"));
    ASSERT_TRUE(store);
    for (const char* host : {"0.0.0.0", "::", "192.0.2.10"}) {
        SCOPED_TRACE(host);
        ServerOptions o;
        o.host = host;
        auto s = Server::Start(**store, o);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().Text(), std::string("refusing to listen on ") + host +
                                        ", which is not a loopback address: the sandbox accepts anyone who can "
                                        "reach it. Give --allow-remote to do it anyway.");
    }
    for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
        SCOPED_TRACE(host);
        auto loop = IsLoopbackHost(host);
        ASSERT_TRUE(loop);
        EXPECT_TRUE(*loop);
    }
}

TEST(ServerBinding, ServesHttpsWithAGeneratedCertificateKeptAcrossRestarts) {
    testsupport::ScopedTempDir dir;
    auto store = StateStore::Open(dir.file("state.json"));
    ASSERT_TRUE(store);
    ServerOptions o;
    o.tls = true;
    o.certFile = dir.file("cert.pem");
    o.keyFile = dir.file("key.pem");
    std::string firstCert;
    for (int round = 0; round < 2; ++round) {
        auto s = Server::Start(**store, o);
        ASSERT_TRUE(s) << s.error().Text();
        EXPECT_EQ((*s)->url(), "https://127.0.0.1:" + std::to_string((*s)->port()));
        if (round == 0) firstCert = testsupport::ReadFile(o.certFile);
        EXPECT_EQ(testsupport::ReadFile(o.certFile), firstCert);

        httplib::SSLClient verifying("127.0.0.1", (*s)->port());
        verifying.enable_server_certificate_verification(true);
        EXPECT_FALSE(verifying.Get("/v2/info"));  // self-signed: not trusted by default

        httplib::SSLClient trusting("127.0.0.1", (*s)->port());
        trusting.set_ca_cert_path(o.certFile.c_str());
        trusting.enable_server_certificate_verification(true);
        auto r = trusting.Get("/v2/info");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(Body(r)["authorization_endpoint"], (*s)->url());
    }
    EXPECT_EQ(std::filesystem::status(o.keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace sandbox
