#pragma once
// Test support: runs a command request in process as the host's run does, for a
// logged-in user with a targeted space, over a recording transport. The Cloud
// Foundry API is https://api.example.test; the auto-scaling service, derived from
// it, https://ScalingAPI.example.test (AS_SERVER is unset for the test).
#include <gtest/gtest.h>

#include <time.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/common/json/json_record.h"  // the JSON library

#include "as/plugin/i18n/i18n.h"
#include "as/plugin/plugin.h"
#include "sdk/plugin/session.h"
#include "sdk/skyloom/http/http.h"
#include "testing/fake_context.h"
#include "testing/helpers.h"
#include "testing/recording_transport.h"

namespace testsupport {

// Request targets of the application app-guid, and the application query's start.
inline constexpr const char* kAppsQuery = "/v2/spaces/space-guid/apps?q=name%3A";
inline constexpr const char* kPolicyPath = "/v1/autoscaler/apps/app-guid/policy";
inline constexpr const char* kStatusPath = "/v1/autoscaler/apps/app-guid/policy/status";
inline constexpr const char* kHistoryPath = "/v1/autoscaler/apps/app-guid/scalinghistory";
inline constexpr const char* kDefaultsPath = "/settings/policy/default";

class FakeCF : public testsupport::CFContextBase {
public:
    bool HasTargetedSpace() override { return targetedSpace; }
    models::SpaceFields CurrentSpace() override { return {"space-guid", "dev", false}; }
    models::OrganizationFields CurrentOrganization() override { return {"org-guid", "org", {}}; }
    bool HasTargetedOrganization() override { return true; }
    bool HasAPIEndpoint() override { return true; }
    std::string APIEndpoint() override { return apiEndpoint; }
    std::string APIVersion() override { return "2.75.0"; }
    bool IsLoggedIn() override { return loggedIn; }
    std::string UAAToken() override { return accessToken; }
    std::string UAARefreshToken() override { return "refresh-1"; }
    types::Result<std::string> RefreshUAAToken() override {
        ++refreshes;
        return refresh;
    }

    bool loggedIn = true;
    bool targetedSpace = true;
    std::string apiEndpoint = "https://api.example.test";
    std::string accessToken = "bearer access-1";
    // What a token refresh gives: by default the token service refuses.
    types::Result<std::string> refresh = types::Fail("no token refresh in this test");
    int refreshes = 0;
};

class FakePluginContext : public testsupport::PluginContextBase {
public:
    bool IsLoggedIn() override { return cf.loggedIn; }
    plugin::CFContext& CF() override { return cf; }
    std::string Locale() override { return "en_US"; }
    std::string APIEndpoint() override { return cf.apiEndpoint; }
    bool HasAPIEndpoint() override { return true; }

    FakeCF cf;
};

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::tzset();  // the local time zone is read once per process
    }
    void TearDown() override { transport->Verify(); }

    // One command request; `input` is what the user types.
    CommandRun run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        std::istringstream in(input);
        std::ostringstream out, err;
        CommandRun r;
        plugin::Session session(pluginTexts, {.programPath = "/home/u/.skyloom/plugins/auto-scaling",
                                              .colors = colours,
                                              .eastAsianWidth = eastAsianWidth,
                                              .transports = [this](bool) { return transport; }});
        r.status = as::Execute(session, context, arguments, as::IO{in, out, err});
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // Every `method` request to `target` answers `status` and `body`.
    void answer(const std::string& method, const std::string& target, int status, std::string body,
                const std::string& contentType = "application/json") {
        transport->Answer(method, target, status, std::move(body), {{"Content-Type", {contentType}}});
    }

    // The application query for `name` finds the application `guid`.
    void app(const std::string& name, const std::string& guid = "app-guid") {
        nlohmann::json body{{"total_results", 1}, {"resources", {{{"metadata", {{"guid", guid}}}}}}};
        appsAnswer(name, 200, body.dump());
    }
    // The application query for `name` finds nothing.
    void noApp(const std::string& name) { appsAnswer(name, 200, R"({"total_results":0,"resources":[]})"); }
    // The application query for `name` answers `status` and `body`.
    void appsAnswer(const std::string& name, int status, std::string body,
                    const std::string& contentType = "application/json") {
        answer("GET", kAppsQuery + http::QueryEscape(name), status, std::move(body), contentType);
    }

    // The requests made to the auto-scaling service (not the application query).
    std::vector<RecordingTransport::Sent> serviceRequests() const {
        std::vector<RecordingTransport::Sent> out;
        for (auto& r : transport->Requests())
            if (!r.target.starts_with("/v2/")) out.push_back(r);
        return out;
    }

    // A failure: FAILED block on standard error, status 1, nothing on standard output.
    static void expectFailure(const CommandRun& r, const std::string& text) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "FAILED\n" + text + "\n\n");
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        WriteFile(dir.file(name), content);
        return dir.file(name);
    }

    // The environment a run would otherwise pick up from the machine.
    ScopedEnv noServer_{"AS_SERVER", std::nullopt};
    ScopedEnv noTrace_{"NUVRACLOUD_TRACE", std::nullopt};
    ScopedEnv noTrace2_{"SKYLOOM_TRACE", std::nullopt};
    ScopedEnv utc_{"TZ", "UTC"};

    ScopedTempDir dir;
    bool colours = false;  // as NUVRACLOUD_COLOR=true would decide for the run
    bool eastAsianWidth = false;  // as a console with an East Asian code page would decide
    as::i18n::Translator pluginTexts = as::i18n::Init("en_US");  // the run's plugin locale
    FakePluginContext context;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

}  // namespace testsupport
