/*
 * Tests the version comparison, and the plugin context against files in a temporary directory. The
 * fixture writes a Cloud Foundry file before each test; a test that needs a main file writes it
 * before building its context, since settings are loaded at first use. Token services are replaced
 * by callbacks that record what they were sent, so a test can also show that no request was made.
 * The refresh tests then read the files back to see what was saved and what was left alone.
 */
#include "sdk/plugin/context.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/skyloom/authentication/authentication.h"

#include "testing/token_fixtures.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

// Throws on text that is not valid JSON, so a damaged file fails the test that reads it.
nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

TEST(CompareVersionTest, ComparesPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // The odd inputs follow from how a part is read. "0.1.1a" is 0.1.0 and so below 0.1.1, while
    // "0.1.x" is 0.1.0 and equals "0.1". An empty part is 0, "-1" is a real negative number, and
    // the twenty-digit value overflows to 0, which puts it below 1.
    const Case cases[] = {
        {"0.1.1", "0.1.1", 0},   {"0.1.1.0", "0.1.1", 0}, {"0.3.0", "0.1.1", 1}, {"0.1.0", "0.1.1", -1},
        {"", "0.1.1", -1},       {"0.1.1a", "0.1.1", -1}, {"0.1.x", "0.1", 0},   {"1", "0.9.9", 1},
        {"0.10.0", "0.9.0", 1},  {"0..1", "0.0.1", 0},    {"-1", "0", -1},       {"99999999999999999999", "1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(plugin::compareVersion(c.a, c.b), c.want);
        // Swapping the sides must flip the sign, so each row checks both directions.
        EXPECT_EQ(plugin::compareVersion(c.b, c.a), -c.want);
    }
}

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HostKey stands for data the context has no accessor for; a save must carry it over.
        // There is no organization and no IAM data, and tests rely on their absence.
        WriteFile(cfPath(), R"({"ConfigVersion": 3, "Target": "https://api.cf.example.com", "APIVersion": "3.1",
            "AuthorizationEndpoint": "https://uaa.example.com", "AccessToken": "bearer old",
            "RefreshToken": "old-refresh", "HostKey": [1, 2],
            "SpaceFields": {"GUID": "space-guid", "Name": "dev", "AllowSSH": true}})");
    }

    std::string cfPath() const { return tmp.file(".cf/config.json"); }
    std::string mainPath() const { return tmp.file("config.json"); }

    // Each call builds a fresh context over the files as they are then. Configuration errors are
    // collected in `errors` instead of ending the test. The callback captures the fixture, so the
    // context must not outlive it.
    std::unique_ptr<plugin::PluginContext> context(plugin::TokenRefreshers refreshers = {}) {
        auto repo = core_config::NewCoreConfigFromPath(cfPath(), mainPath(),
                                                       [this](const types::Error& e) { errors.push_back(e.message); });
        return plugin::createPluginContext(tmp.file("plugins/test-plugin"), std::move(repo), std::move(refreshers),
                                           testsupport::HostEnglishSource());
    }

    // Records the call first and then gives the same answer every time, so `calls` shows how often
    // the service was asked and with which endpoint and refresh token.
    plugin::TokenRefresher answering(types::Result<plugin::RefreshedTokens> answer) {
        return [this, answer](const std::string& endpoint, const std::string& refreshToken) {
            calls.push_back({endpoint, refreshToken});
            return answer;
        };
    }

    ScopedTempDir tmp;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> calls;
    // A value from the developer's own environment would otherwise win over the endpoint in the
    // main file.
    ScopedEnv noIAMEndpoint{"IAM_ENDPOINT", std::nullopt};
};

TEST_F(ContextTest, APIEndpointDependsOnTheVersionThatWroteTheMainFile) {
    struct Case {
        const char* mainFile;
        const char* want;
    };
    // From 0.1.1 on the main file's endpoint counts. An older, empty or missing version, or one
    // with a part that is not a number, gives the Target of the Cloud Foundry file.
    const Case cases[] = {
        {R"({"SDKVersion": "0.1.1", "APIEndpoint": "https://cloud"})", "https://cloud"},
        {R"({"SDKVersion": "0.3.0", "APIEndpoint": "https://cloud"})", "https://cloud"},
        {R"({"SDKVersion": "0.1.0", "APIEndpoint": "https://cloud"})", "https://api.cf.example.com"},
        {R"({"SDKVersion": "", "APIEndpoint": "https://cloud"})", "https://api.cf.example.com"},
        {R"({"APIEndpoint": "https://cloud"})", "https://api.cf.example.com"},
        {R"({"SDKVersion": "0.1.1b", "APIEndpoint": "https://cloud"})", "https://api.cf.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainFile);
        WriteFile(mainPath(), c.mainFile);
        // A new context for each row, because one that has already loaded its settings could
        // answer from the previous row's file.
        auto ctx = context();
        EXPECT_EQ(ctx->APIEndpoint(), c.want);
        EXPECT_TRUE(ctx->HasAPIEndpoint());
    }
}

TEST_F(ContextTest, EnvironmentListsOverrideTheMainFile) {
    WriteFile(mainPath(), R"({"Trace": "true", "ColorEnabled": "false", "CheckCLIVersionDisabled": true})");
    // Both names of each variable are cleared, so the first checks below can only be answered from
    // the main file.
    ScopedEnv n1("NUVRACLOUD_TRACE", std::nullopt), n2("NUVRACLOUD_COLOR", std::nullopt);
    ScopedEnv s1("SKYLOOM_TRACE", std::nullopt), s2("SKYLOOM_COLOR", std::nullopt);
    // The first name is unset, so the second one gives the answer.
    ScopedEnv ns1("NUVRACLOUD_PLUGIN_NAMESPACE", std::nullopt), ns2("SKYLOOM_PLUGIN_NAMESPACE", "as");
    // With both names set, the NUVRACLOUD_ one wins and "nuvra" is expected.
    ScopedEnv cli1("NUVRACLOUD_CLI", "nuvra"), cli2("SKYLOOM_CLI", "sky");
    auto ctx = context();
    EXPECT_EQ(ctx->Trace(), "true");
    EXPECT_EQ(ctx->ColorEnabled(), "false");
    EXPECT_FALSE(ctx->VersionCheckEnabled());
    EXPECT_EQ(ctx->CommandNamespace(), "as");
    EXPECT_EQ(ctx->CLIName(), "nuvra");
    {
        // Set after the context was built and used: the same object must see the change, so it may
        // not remember environment values.
        ScopedEnv trace("SKYLOOM_TRACE", "/tmp/trace.log");
        ScopedEnv color("SKYLOOM_COLOR", "true");
        EXPECT_EQ(ctx->Trace(), "/tmp/trace.log");
        EXPECT_EQ(ctx->ColorEnabled(), "true");
        ScopedEnv first("NUVRACLOUD_TRACE", "stderr-first");
        EXPECT_EQ(ctx->Trace(), "stderr-first");
        ScopedEnv empty("NUVRACLOUD_TRACE", "");  // empty values are skipped
        EXPECT_EQ(ctx->Trace(), "/tmp/trace.log");
    }
    EXPECT_EQ(ctx->PluginDirectory(), tmp.file("plugins/test-plugin"));
}

TEST_F(ContextTest, CloudFoundryViewAndForwards) {
    WriteFile(mainPath(), R"({"SSLDisabled": true, "Locale": "de_DE", "HTTPTimeout": 45})");
    auto ctx = context();
    // The main file written here holds no token; the pair from SetUp is the only one present.
    EXPECT_TRUE(ctx->IsLoggedIn());
    EXPECT_TRUE(ctx->IsSSLDisabled());
    EXPECT_EQ(ctx->Locale(), "de_DE");
    EXPECT_EQ(ctx->HTTPTimeout(), 45);
    auto& cf = ctx->CF();
    EXPECT_TRUE(cf.HasTargetedSpace());
    EXPECT_EQ(cf.CurrentSpace(), (models::SpaceFields{"space-guid", "dev", true}));
    EXPECT_EQ(cf.APIEndpoint(), "https://api.cf.example.com");
    EXPECT_EQ(cf.UAAToken(), "bearer old");
    EXPECT_EQ(cf.UAARefreshToken(), "old-refresh");
    EXPECT_TRUE(cf.HasAPIEndpoint());
    // SetUp writes SpaceFields but no organization, so the two targets are told apart.
    EXPECT_FALSE(cf.HasTargetedOrganization());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ContextTest, RefreshUAATokenSavesTheNewPairOverTheFile) {
    // The refreshers are given in the order Cloud Foundry, then IAM; nullptr leaves that side
    // without one.
    auto ctx = context({answering(plugin::RefreshedTokens{"bearer", "NEW", "new-refresh"}), nullptr});
    auto text = ctx->CF().RefreshUAAToken();
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, "bearer NEW");
    ASSERT_EQ(calls.size(), 1u);
    // The request goes to the AuthorizationEndpoint of the file, not to its API Target.
    EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"https://uaa.example.com", "old-refresh"}));
    // The new token must show up in the running context as well as in the file read next.
    EXPECT_EQ(ctx->CF().UAAToken(), "bearer NEW");
    auto file = parse(ReadFile(cfPath()));
    EXPECT_EQ(file["AccessToken"], "bearer NEW");
    EXPECT_EQ(file["RefreshToken"], "new-refresh");
    // A key the refresh does not deal with is still there, so the save changes the file's content
    // instead of replacing it.
    EXPECT_EQ(file["HostKey"], nlohmann::json({1, 2}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ContextTest, RefreshWithoutANewRefreshTokenKeepsTheStoredOne) {
    auto ctx = context({answering(plugin::RefreshedTokens{"bearer", "NEW", ""}), nullptr});
    ASSERT_TRUE(ctx->CF().RefreshUAAToken());
    auto file = parse(ReadFile(cfPath()));
    EXPECT_EQ(file["AccessToken"], "bearer NEW");
    // The access token is new while the refresh token stays: writing the empty one would leave
    // nothing for the next refresh.
    EXPECT_EQ(file["RefreshToken"], "old-refresh");
}

TEST_F(ContextTest, FailedRefreshesChangeNothing) {
    // Compared as raw text later, so even a rewrite with equal content but another layout would be
    // noticed.
    const std::string before = ReadFile(cfPath());
    {
        auto ctx = context({answering(types::Fail("Invalid token: expired", "token.invalid")), nullptr});
        auto r = ctx->CF().RefreshUAAToken();
        ASSERT_FALSE(r);
        // The service's message and error kind both have to reach the caller untouched.
        EXPECT_EQ(r.error().message, "Invalid token: expired");
        EXPECT_TRUE(r.error().Is("token.invalid"));
        EXPECT_EQ(ctx->CF().UAAToken(), "bearer old");
    }
    EXPECT_EQ(ReadFile(cfPath()), before);

    // This file has a Target but no APIVersion, and the refresh must stop at its first check,
    // HasAPIEndpoint().
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "Target": "https://api", "AccessToken": "bearer old"})");
    const std::string noAPIVersion = ReadFile(cfPath());
    calls.clear();
    // The refresher would succeed if asked, so the failure can only come from the check before it.
    auto ctx = context({answering(plugin::RefreshedTokens{"bearer", "NEW", "r"}), nullptr});
    auto r = ctx->CF().RefreshUAAToken();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "CloudFoundry API endpoint is not set");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ReadFile(cfPath()), noAPIVersion);
}

// Parallel runs share one token pair: a run whose token was refused finds, under the
// file's lock, that another run has already saved a new pair, and takes it instead of
// spending the refresh token a second time.
TEST_F(ContextTest, RefreshTakesAPairThatAnotherRunSavedMeanwhile) {
    auto ctx = context({answering(plugin::RefreshedTokens{"bearer", "MINE", "mine-refresh"}), nullptr});
    // Loads the old pair into memory before the file changes; "bearer old" is then the token the
    // refresh takes as refused.
    ASSERT_EQ(ctx->CF().UAAToken(), "bearer old");  // loaded
    // The test holds the lock itself, playing the other run. The path has to be the lock file that
    // the refresh waits for.
    auto lockOfTheOtherRun = file_helpers::FileLock::Acquire(tmp.file(".cf/.config.json.lock"), {});
    ASSERT_TRUE(lockOfTheOtherRun);
    // The delay lets the main thread reach the lock first. The new pair is written before the lock
    // is released, so the waiting refresh finds it complete. If the main thread comes late it
    // still finds the new pair, so the result does not hang on the timing.
    std::thread otherRun([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto file = parse(ReadFile(cfPath()));
        file["AccessToken"] = "bearer THEIRS";
        file["RefreshToken"] = "their-refresh";
        WriteFile(cfPath(), file.dump());
        lockOfTheOtherRun.reset();
    });
    auto text = ctx->CF().RefreshUAAToken();
    // Joined before the first ASSERT, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable ends the process.
    otherRun.join();
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "bearer THEIRS");
    EXPECT_TRUE(calls.empty()) << "waited for the lock, then took the saved pair";
    EXPECT_EQ(ctx->CF().UAAToken(), "bearer THEIRS");
    // Taking over the other run's pair replaces the refresh token too, not just the access token.
    EXPECT_EQ(ctx->CF().UAARefreshToken(), "their-refresh");
    EXPECT_EQ(parse(ReadFile(cfPath()))["AccessToken"], "bearer THEIRS");
}

// The refresh token is read from the file as it is now, and when the service refuses
// it while a writer that takes no lock replaced the pair, the new one is tried once.
TEST_F(ContextTest, RefreshUsesTheFilesRefreshTokenAndRetriesOnceWhenItChanged) {
    auto ctx = context({[&](const std::string&, const std::string& refreshToken) -> types::Result<plugin::RefreshedTokens> {
                            calls.push_back({"", refreshToken});
                            // The call is recorded just above, so the size is 1 during the first
                            // request only. That request changes the file and is refused; the
                            // second one succeeds.
                            if (calls.size() == 1) {
                                auto file = parse(ReadFile(cfPath()));
                                // Only the refresh token is replaced. The access token in the file
                                // is still "bearer old", so there is nothing to adopt and a second
                                // request is needed.
                                file["RefreshToken"] = "rotated-by-host";
                                WriteFile(cfPath(), file.dump());
                                return types::Fail("Invalid refresh token: the token has been revoked",
                                                   std::string(authentication::kInvalidGrantTypeError));
                            }
                            return plugin::RefreshedTokens{"bearer", "NEW", "next"};
                        },
                        nullptr});
    // Puts "old-refresh" into memory before the file moves on to "newer-on-disk", so the first
    // call shows which of the two is used.
    ASSERT_EQ(ctx->CF().UAAToken(), "bearer old");
    auto file = parse(ReadFile(cfPath()));
    file["RefreshToken"] = "newer-on-disk";
    WriteFile(cfPath(), file.dump());

    auto text = ctx->CF().RefreshUAAToken();
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "bearer NEW");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, "newer-on-disk");
    EXPECT_EQ(calls[1].second, "rotated-by-host");
    auto after = parse(ReadFile(cfPath()));
    EXPECT_EQ(after["AccessToken"], "bearer NEW");
    EXPECT_EQ(after["RefreshToken"], "next");

    // Refused again with the file unchanged: no second try, the failure is the answer.
    calls.clear();
    auto refused = context({answering(types::Fail("Invalid refresh token: the token has been revoked",
                                                  std::string(authentication::kInvalidGrantTypeError))),
                            nullptr});
    (void)refused->CF().UAAToken();
    auto r = refused->CF().RefreshUAAToken();
    ASSERT_FALSE(r);
    // The file still holds the refresh token that was just sent, so the condition for a retry is
    // not met.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ContextTest, RefreshIAMToken) {
    WriteFile(mainPath(), R"({"IAMEndpoint": "https://iam.example.com", "IAMToken": "Bearer old",
        "IAMRefreshToken": "iam-refresh", "Other": "kept"})");
    // The IAM refresher is the second of the pair; the Cloud Foundry one is left empty and is not
    // needed here.
    auto ctx = context({nullptr, answering(plugin::RefreshedTokens{"Bearer", "IAMNEW", "iam-refresh-2"})});
    auto r = ctx->RefreshIAMToken();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, "Bearer IAMNEW");
    EXPECT_EQ(calls.back(), (std::pair<std::string, std::string>{"https://iam.example.com", "iam-refresh"}));
    auto file = parse(ReadFile(mainPath()));
    EXPECT_EQ(file["IAMToken"], "Bearer IAMNEW");
    EXPECT_EQ(file["IAMRefreshToken"], "iam-refresh-2");
    // As with the Cloud Foundry file, keys the refresh does not touch survive the save.
    EXPECT_EQ(file["Other"], "kept");

    // Set while the context is in use: the variable is looked up at each refresh and beats the
    // IAMEndpoint in the file.
    ScopedEnv endpoint("IAM_ENDPOINT", "https://iam.override");
    ASSERT_TRUE(ctx->RefreshIAMToken());
    EXPECT_EQ(calls.back().first, "https://iam.override");
}

TEST_F(ContextTest, RefreshIAMTokenNeedsAnEndpoint) {
    // No IAMEndpoint here, and the fixture clears the variable, so both sources are empty and the
    // refresh must fail before calling the service.
    WriteFile(mainPath(), R"({"IAMToken": "Bearer old"})");
    auto ctx = context({nullptr, answering(plugin::RefreshedTokens{"Bearer", "X", "Y"})});
    auto r = ctx->RefreshIAMToken();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "IAM endpoint is not set");
    EXPECT_TRUE(calls.empty());
}

}  // namespace
