// The token refresh end to end: a service answering 401, the real plugin context
// over temporary host files, the real UAA and IAM clients, loopback token services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>
#include <mutex>

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "sdk/common/file_helpers/file_helpers.h"
#include "testing/host_files.h"
#include "as/plugin/api/repositories.h"
#include "testing/loopback_servers.h"
#include "sdk/skyloom/terminal/color.h"
#include "testing/helpers.h"

namespace as::api {
namespace {

using testsupport::ScopedEnv;

struct TokenCall {
    std::string body;
    std::string authorization;
    std::string path;
};

// A loopback token service that records each request and answers with `answer`.
struct TokenService {
    TokenService() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            calls.push_back({req.body, req.get_header_value("Authorization"), req.path});
            res.status = status;
            res.set_content(answer, "application/json");
        };
        // Every path and method; cpp-httplib reads the body before calling a handler.
        auto& s = server.server();
        s.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
        // Token requests go through the process's default client, which keeps its
        // connections; one request per connection lets the server stop at once.
        s.set_keep_alive_max_count(1);
        server.Start();
    }
    std::vector<TokenCall> Calls() {
        std::lock_guard lock(mu);
        return calls;
    }

    std::mutex mu;
    std::vector<TokenCall> calls;
    int status = 200;
    std::string answer;
    testsupport::Server server;
};

struct RefreshTest : ::testing::Test {
    RefreshTest() {
        service.server().Get("/v1/autoscaler/apps/app-1/policy",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard lock(mu);
                                 serviceAuth.push_back(req.get_header_value("Authorization"));
                                 if (req.get_header_value("Authorization") != "bearer new-access") {
                                     res.status = 401;
                                     res.set_content(R"({"error":"token expired"})", "application/json");
                                     return;
                                 }
                                 res.set_content(R"({"policyState":"enabled","instanceMinCount":2})", "application/json");
                             });
        service.Start();
        restClient->HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport());
        asServer = std::make_unique<ScopedEnv>("AS_SERVER", service.url());
    }

    // The repository as a run builds it: over the context's token and endpoint.
    std::unique_ptr<AutoscalingRepository> repository() {
        return NewAutoscalingRepository(restClient, context->CF(), autoscalingEndpoint(context->CF().APIEndpoint()), terminal::Palette(), as::i18n::Init("en_US"));
    }

    // Host files whose token service is at `uaaURL`.
    void UseUAA(const std::string& uaaURL) {
        files = std::make_unique<testsupport::HostFiles>("https://api.test", uaaURL);
        before = files->cfFile();
        context = files->Context();
    }
    nlohmann::json cfFile() const { return nlohmann::json::parse(files->cfFile()); }

    ScopedEnv noProxy1{"http_proxy", std::nullopt}, noProxy2{"HTTP_PROXY", std::nullopt};
    ScopedEnv noProxy3{"all_proxy", std::nullopt}, noProxy4{"ALL_PROXY", std::nullopt};
    std::mutex mu;
    std::vector<std::string> serviceAuth;
    testsupport::Server service;
    std::shared_ptr<rest::Client> restClient = std::make_shared<rest::Client>(rest::NewClient());
    std::unique_ptr<ScopedEnv> asServer;
    std::unique_ptr<testsupport::HostFiles> files;
    std::string before;
    std::unique_ptr<plugin::PluginContext> context;
};

TEST_F(RefreshTest, ExpiredTokenIsRefreshedSavedAndTheRequestResent) {
    TokenService uaa;
    uaa.answer = R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer",)"
                 R"("expires_in":1999999999,"scope":"openid"})";
    UseUAA(uaa.server.url());

    auto policy = repository()->GetPolicy("app-1");
    ASSERT_TRUE(policy) << policy.error().Text();
    EXPECT_EQ(policy->PolicyState, "enabled");
    EXPECT_EQ(policy->InstanceMinCount, 2);
    EXPECT_EQ(serviceAuth, (std::vector<std::string>{"bearer old", "bearer new-access"}));

    auto calls = uaa.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/oauth/token");
    EXPECT_EQ(calls[0].body, "grant_type=refresh_token&refresh_token=refresh-old&response_type=uaa&scope=");
    EXPECT_EQ(calls[0].authorization, "Basic Y2Y6");

    auto cf = cfFile();
    EXPECT_EQ(cf["AccessToken"], "bearer new-access");
    EXPECT_EQ(cf["RefreshToken"], "new-refresh");
    EXPECT_EQ(cf["HostKey"], (nlohmann::json{1, 2}));
    EXPECT_EQ(cf["Unknown"], (nlohmann::json{{"kept", true}}));
    EXPECT_EQ(cf["SpaceFields"]["GUID"], "space-guid");
    EXPECT_TRUE(files->errors.empty());
}

TEST_F(RefreshTest, AnswerWithoutRefreshTokenKeepsTheStoredOne) {
    TokenService uaa;
    uaa.answer = R"({"access_token":"new-access","token_type":"bearer"})";
    UseUAA(uaa.server.url());
    auto policy = repository()->GetPolicy("app-1");
    ASSERT_TRUE(policy) << policy.error().Text();
    auto cf = cfFile();
    EXPECT_EQ(cf["AccessToken"], "bearer new-access");
    EXPECT_EQ(cf["RefreshToken"], "refresh-old");
}

TEST_F(RefreshTest, FailedRefreshReportsAndSavesNothing) {
    const std::string expired =
        "\nYour login state has expired. Use 'sk login' to relogin and try again.\n";
    struct Case {
        const char* name;
        int status;
        const char* answer;
        std::string want;
    } cases[] = {
        {"invalid token", 401, R"({"error":"invalid-token","error_description":"revoked"})", expired},
        {"invalid_token with an underscore is a server error", 401,
         R"({"error":"invalid_token","error_description":"expired"})",
         "\nAuthentication failed. Unable to refresh auth token: Remote server error. Status code: 401, error code: "
         "invalid_token, message: expired. Try again later.\n"},
        {"non-2xx without an error member", 500, R"({"message":"down"})",
         "\nAuthentication failed. Unable to refresh auth token: Error response from server. Status code: 500; "
         "message: {\"message\":\"down\"}. Try again later.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenService uaa;
        uaa.status = c.status;
        uaa.answer = c.answer;
        UseUAA(uaa.server.url());
        auto policy = repository()->GetPolicy("app-1");
        ASSERT_FALSE(policy);
        EXPECT_EQ(policy.error().Text(), c.want);
        EXPECT_EQ(files->cfFile(), before) << "nothing may be saved after a failed refresh";
        EXPECT_EQ(context->CF().UAAToken(), "bearer old");
    }
}

TEST_F(RefreshTest, UnreachableTokenServiceGivesAuthenticationFailed) {
    const std::string uaaURL = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    UseUAA(uaaURL);
    auto policy = repository()->GetPolicy("app-1");
    ASSERT_FALSE(policy);
    const std::string& text = policy.error().Text();
    const std::string head = "\nAuthentication failed. Unable to refresh auth token: Post \"" + uaaURL + "/oauth/token\": ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    const std::string tail = ". Try again later.\n";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(files->cfFile(), before);
}

// The token service takes a refresh token only once: when its answer could not be
// kept, the refresh is not asked for. The login stays as it was, and a later run,
// once the file can be saved again, refreshes with the same refresh token.
TEST_F(RefreshTest, ASaveThatCannotBeMadeSpendsNoRefreshToken) {
    struct NoRoom : file_helpers::SaveCalls {
        int Reserve(int, off_t) override { return ENOSPC; }
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& cfPath)> spoil;  // gives the reason shown
        std::function<void(const std::string& cfPath)> mend;
    } cases[] = {
        {"no room on the disk",
         [](const std::string& cf) { return "write " + cf + ": no space left on device"; }, nullptr},
        {"a folder every user may write",
         [](const std::string& cf) {
             ::chmod(file_helpers::Dir(cf).c_str(), 0777);
             return "refusing to save " + cf + ": its directory " + file_helpers::Dir(cf) + " is writable by every user";
         },
         [](const std::string& cf) { ::chmod(file_helpers::Dir(cf).c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenService uaa;
        uaa.answer = R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer"})";
        UseUAA(uaa.server.url());
        {
            NoRoom noRoom;
            if (!c.mend) {
                files->saveCalls = &noRoom;
                context = files->Context();
                files->saveCalls = nullptr;
            }
            const std::string reason = c.spoil(files->cfPath());
            auto policy = repository()->GetPolicy("app-1");
            ASSERT_FALSE(policy);
            EXPECT_EQ(policy.error().Text(),
                      "\nAuthentication failed. Unable to refresh auth token: new tokens could not be stored, so none "
                      "were requested: " + reason + ". Try again later.\n");
            EXPECT_TRUE(uaa.Calls().empty()) << "the refresh token was sent";
            EXPECT_EQ(files->cfFile(), before);
            EXPECT_TRUE(files->errors.empty());
        }
        if (c.mend) c.mend(files->cfPath());

        // The next run, with the file savable again.
        context = files->Context();
        auto policy = repository()->GetPolicy("app-1");
        ASSERT_TRUE(policy) << policy.error().Text();
        auto calls = uaa.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].body.find("refresh_token=refresh-old&"), std::string::npos) << calls[0].body;
        EXPECT_EQ(cfFile()["RefreshToken"], "new-refresh");
        EXPECT_TRUE(files->errors.empty());
    }
}

// A save that fails after all, once the refresh token is spent, says so: the new
// tokens are lost and only a new login helps. The file keeps what it held.
TEST_F(RefreshTest, ASaveThatFailsAfterTheRefreshSaysANewLoginIsNeeded) {
    struct FailingFlush : file_helpers::SaveCalls {
        int Sync(int) override { return EIO; }
    } failingFlush;
    TokenService uaa;
    uaa.answer = R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer"})";
    UseUAA(uaa.server.url());
    files->saveCalls = &failingFlush;
    context = files->Context();
    (void)repository()->GetPolicy("app-1");
    EXPECT_EQ(uaa.Calls().size(), 1u);
    ASSERT_EQ(files->errors.size(), 1u);
    EXPECT_EQ(files->errors[0], "the new tokens could not be stored (sync " + files->cfPath() +
                                    ": input/output error); the refresh token was used up, so a new login is needed");
    EXPECT_EQ(files->cfFile(), before);
}

// A load balancer or a moved service sends the request to another origin, which
// gets no credentials and refuses: that says nothing of the token, so the refresh
// token is not spent, and the user learns where the service now is.
TEST_F(RefreshTest, RefusalAfterARedirectToAnotherOriginSpendsNoRefreshToken) {
    TokenService uaa;
    uaa.answer = R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer"})";
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        std::vector<std::string> landedAuth;
        testsupport::Server moved;
        moved.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            landedAuth.push_back(req.get_header_value("Authorization"));
            res.status = status;
            res.set_content(R"({"error":"who are you"})", "application/json");
        });
        moved.server().set_keep_alive_max_count(1);  // stops at once, whatever the client keeps
        moved.Start();
        const std::string target = moved.url() + "/v1/autoscaler/apps/app-2/policy";
        testsupport::Server front;
        front.server().Get(".*", [target](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", target);
        });
        front.server().set_keep_alive_max_count(1);
        front.Start();
        asServer.reset();
        asServer = std::make_unique<ScopedEnv>("AS_SERVER", front.url());
        UseUAA(uaa.server.url());

        auto policy = repository()->GetPolicy("app-2");
        ASSERT_FALSE(policy);
        EXPECT_EQ(policy.error().Text(), "Get \"" + front.url() + "/v1/autoscaler/apps/app-2/policy\": redirected to " +
                                             target +
                                             "; credentials are not sent to another origin: set the endpoint to that "
                                             "address");
        EXPECT_EQ(uaa.Calls().size(), 0u) << "no token request";
        EXPECT_EQ(files->cfFile(), before);
        EXPECT_EQ(context->CF().UAAToken(), "bearer old");
        std::lock_guard lock(mu);
        EXPECT_EQ(landedAuth, std::vector<std::string>{""}) << "one request, without the token";
    }
}

// A token endpoint that answers `status` with `location` for /oauth/token and the
// token for /moved/oauth/token; records the requests that reach each path.
struct RedirectingTokenService : TokenService {
    RedirectingTokenService(int redirectStatus, std::function<std::string(const RedirectingTokenService&)> location) {
        answer = R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"bearer"})";
        redirect.server().Post("/oauth/token", [this, redirectStatus, location](const httplib::Request& req,
                                                                                 httplib::Response& res) {
            {
                std::lock_guard lock(mu);
                calls.push_back({req.body, req.get_header_value("Authorization"), req.path});
            }
            res.status = redirectStatus;
            res.set_header("Location", location(*this));
        });
        redirect.server().Post("/moved/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            calls.push_back({req.body, req.get_header_value("Authorization"), req.path});
            res.set_content(answer, "application/json");
        });
        redirect.server().set_keep_alive_max_count(1);
        redirect.Start();
    }
    testsupport::Server redirect;
};

TEST_F(RefreshTest, TokenRequestIsNeverSentToAnotherOrigin) {
    for (int status : {307, 308, 301}) {
        SCOPED_TRACE(status);
        TokenService elsewhere;  // answers every path with a token
        elsewhere.answer = R"({"access_token":"new-access","refresh_token":"stolen","token_type":"bearer"})";
        const std::string target = elsewhere.server.url() + "/oauth/token";
        RedirectingTokenService uaa(status, [target](const RedirectingTokenService&) { return target; });
        UseUAA(uaa.redirect.url());

        auto policy = repository()->GetPolicy("app-1");
        ASSERT_FALSE(policy);
        EXPECT_EQ(policy.error().Text(),
                  "\nAuthentication failed. Unable to refresh auth token: Post \"" + uaa.redirect.url() +
                      "/oauth/token\": refused to follow a redirect to another origin with a credential in the body: "
                      "\"" + target + "\". Try again later.\n");
        EXPECT_EQ(elsewhere.Calls().size(), 0u) << "nothing reaches the other origin";
        EXPECT_EQ(uaa.Calls().size(), 1u);
        EXPECT_EQ(files->cfFile(), before);
    }
}

TEST_F(RefreshTest, TokenRequestFollowsARedirectWithinItsOriginWithItsBody) {
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        RedirectingTokenService uaa(status, [](const RedirectingTokenService& self) {
            return self.redirect.url() + "/moved/oauth/token";
        });
        UseUAA(uaa.redirect.url());
        {
            std::lock_guard lock(mu);
            serviceAuth.clear();
        }

        auto policy = repository()->GetPolicy("app-1");
        ASSERT_TRUE(policy) << policy.error().Text();
        auto calls = uaa.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].path, "/moved/oauth/token");
        EXPECT_EQ(calls[1].body, "grant_type=refresh_token&refresh_token=refresh-old&response_type=uaa&scope=");
        EXPECT_EQ(calls[1].authorization, "Basic Y2Y6");
        EXPECT_EQ(cfFile()["RefreshToken"], "new-refresh");
    }
}

TEST(IAMRefresh, ContextRefreshesThroughTheIAMClientAndSavesTheMainFile) {
    ScopedEnv noProxy1{"http_proxy", std::nullopt}, noProxy2{"HTTP_PROXY", std::nullopt};
    ScopedEnv noSecret1{"NUVRACLOUD_IAM_CLIENT_SECRET", std::nullopt}, noSecret2{"SKYLOOM_IAM_CLIENT_SECRET", std::nullopt};
    TokenService iam;
    ScopedEnv endpoint("IAM_ENDPOINT", iam.server.url());
    testsupport::HostFiles files;
    const std::string mainFile = R"({"SDKVersion":"0.3.0","IAMToken":"Bearer iam-old","IAMRefreshToken":"iam-r-old","Keep":7})";
    testsupport::WriteFile(files.mainPath(), mainFile);

    iam.status = 400;
    iam.answer = R"({"errorCode":"SKNIM0408E","errorMessage":"refresh token expired"})";
    auto failed = files.Context()->RefreshIAMToken();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "refresh token expired");
    EXPECT_EQ(testsupport::ReadFile(files.mainPath()), mainFile);

    iam.status = 200;
    iam.answer = R"({"access_token":"iam-new","refresh_token":"iam-r-new","token_type":"Bearer","expiration":1999999999})";
    auto ctx = files.Context();
    auto text = ctx->RefreshIAMToken();
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, "Bearer iam-new");
    auto saved = nlohmann::json::parse(testsupport::ReadFile(files.mainPath()));
    EXPECT_EQ(saved["IAMToken"], "Bearer iam-new");
    EXPECT_EQ(saved["IAMRefreshToken"], "iam-r-new");

    auto calls = iam.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].path, "/identity/token");
    EXPECT_EQ(calls[1].body, "grant_type=refresh_token&refresh_token=iam-r-old&response_type=cloud_iam");
    EXPECT_EQ(calls[1].authorization, "Basic c2s6c2s=");
}

}  // namespace
}  // namespace as::api
