/*
 * Runs the IAM client over a recording transport instead of a network. A test registers an answer
 * for a method and path, calls the client, then compares the decoded result or error, or the
 * request the transport recorded. The fixture clears both secret variables before it builds the
 * client, which keeps the expected Authorization header the same on every machine.
 */
#include "sdk/skyloom/authentication/iam/iam.h"

#include <gtest/gtest.h>

#include "testing/recording_transport.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace iam {
namespace {

using testsupport::RecordingTransport;

struct IAMClientTest : ::testing::Test {
    // The two guards have to stay above the client. Members are initialised in declaration order,
    // and DefaultConfig reads the environment while the client is being built; a secret set on the
    // developer's machine would otherwise end up in the header.
    testsupport::ScopedEnv noSecret1{"NUVRACLOUD_IAM_CLIENT_SECRET", std::nullopt};
    testsupport::ScopedEnv noSecret2{"SKYLOOM_IAM_CLIENT_SECRET", std::nullopt};
    // Shared between the fixture and the client's REST client, so answers added in a test reach
    // the client and its requests can be read back.
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    Client client =
        NewClient(DefaultConfig("https://iam.test"), testsupport::RESTClientOver(transport), testsupport::HostEnglish());
};

TEST_F(IAMClientTest, DefaultConfig) {
    auto c = DefaultConfig("https://iam.test");
    EXPECT_EQ(c.IAMEndpoint, "https://iam.test");
    EXPECT_EQ(c.TokenEndpoint, "https://iam.test/identity/token");
    EXPECT_EQ(c.ClientID, "sk");
    // Holds for builds that leave AS_IAM_CLIENT_SECRET at its default; with another value this
    // line and the header check below fail.
    EXPECT_EQ(c.ClientSecret, "sk");
    EXPECT_EQ(c.UAAClientID, "cf");
    EXPECT_EQ(c.UAAClientSecret, "");
    // Clearing the full URL forces tokenEndpoint() to derive it from IAMEndpoint, which must give
    // the same address.
    c.TokenEndpoint.clear();
    EXPECT_EQ(c.tokenEndpoint(), "https://iam.test/identity/token");
}

TEST_F(IAMClientTest, ClientSecretComesFromTheEnvironmentWhenSet) {
    testsupport::ScopedEnv sk("SKYLOOM_IAM_CLIENT_SECRET", "xy");
    EXPECT_EQ(DefaultConfig("e").ClientSecret, "xy");
    // Both variables are set from here on, so this checks precedence: "zz" has to win over "xy".
    testsupport::ScopedEnv nc("NUVRACLOUD_IAM_CLIENT_SECRET", "zz");
    EXPECT_EQ(DefaultConfig("e").ClientSecret, "zz");
}

TEST_F(IAMClientTest, RefreshSendsTheFormAndReadsEveryMember) {
    transport->Answer("POST", "/identity/token", 200, R"({"access_token":"a","refresh_token":"r2","token_type":"Bearer","scope":"sc",)"
                           R"("expiration":1700000001,"uaa_token":"u","uaa_refresh_token":"ur",)"
                           R"("ims_user_id":9007199254740993,"ims_token":"ims"})");
    auto token = client.GetToken(RefreshTokenRequest("r1"));
    ASSERT_TRUE(token) << token.error().Text();
    EXPECT_EQ(token->AccessToken, "a");
    EXPECT_EQ(token->RefreshToken, "r2");
    EXPECT_EQ(token->TokenType, "Bearer");
    EXPECT_EQ(token->Scope, "sc");
    EXPECT_EQ(token->Expiry.time_since_epoch().count(), 1700000001);
    EXPECT_EQ(token->UAAToken, "u");
    EXPECT_EQ(token->UAARefreshToken, "ur");
    // This is 2^53 + 1, the first integer a double cannot hold. A detour through floating point
    // would lose the last digit.
    EXPECT_EQ(token->IMSUserID, 9007199254740993LL);
    EXPECT_EQ(token->IMSToken, "ims");

    const auto s = transport->Requests().at(0);
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.url, "https://iam.test/identity/token");
    // The keys are expected in alphabetical order, not in the order they were set. The request
    // names no response type, so "cloud_iam" is the default that GetToken adds.
    EXPECT_EQ(s.body, "grant_type=refresh_token&refresh_token=r1&response_type=cloud_iam");
    // The Base64 form of "sk:sk", the default client identifier and secret.
    EXPECT_EQ(http::HeaderGet(s.header, "Authorization"), "Basic c2s6c2s=");
}

TEST_F(IAMClientTest, AUserIDAboveTheInt64RangeIsRefusedNotWrapped) {
    // 9223372036854775808 is 2^63, one more than the largest int64; a plain cast would turn it
    // into a negative number.
    transport->Answer("POST", "/identity/token", 200, R"({"access_token":"a","ims_user_id":9223372036854775808})");
    auto token = client.GetToken(RefreshTokenRequest("r1"));
    ASSERT_FALSE(token);
    EXPECT_NE(token.error().Text().find("cannot unmarshal number 9223372036854775808 into field Token.ims_user_id of type int64"),
              std::string::npos)
        << token.error().Text();
}

TEST_F(IAMClientTest, UAAResponseTypeAddsTheUAAClientAndExplicitTokenEndpointIsUsed) {
    auto config = DefaultConfig("https://iam.test");
    // Differs from IAMEndpoint in host and path, so a URL derived from IAMEndpoint could not pass
    // the check below.
    config.TokenEndpoint = "https://other.test/token";
    Client c = NewClient(config, testsupport::RESTClientOver(transport), testsupport::HostEnglish());
    // An empty object is enough for success, as missing members keep their empty values.
    transport->Answer("POST", "/token", 200, "{}");
    auto req = RefreshTokenRequest("r", {[](authentication::TokenRequest& r) {
                                       r.SetResponseType({authentication::IAMResponseType, authentication::UAAResponseType});
                                   }});
    ASSERT_TRUE(c.GetToken(req));
    EXPECT_EQ(transport->Requests().at(0).url, "https://other.test/token");
    // The comma between the two response types is percent-encoded as %2C. The empty UAA secret
    // still appears as a key without a value.
    EXPECT_EQ(transport->Requests().at(0).body,
              "grant_type=refresh_token&refresh_token=r&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=");
}

TEST_F(IAMClientTest, ErrorAnswersAreMapped) {
    // Each row pairs an HTTP status and body with the expected error kind and text. The last two
    // rows have no usable code, so they expect the REST client's own error, raw body included.
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::string_view kind;
        const char* text;
    } cases[] = {
        {"external authentication", 400,
         R"({"errorCode":"SKNIM0400E","errorMessage":"m","requirements":{"code":"SKNIM5100E","error":"2fa needed"}})",
         authentication::kExternalAuthenticationError,
         "External authentication failed. Error code: SKNIM5100E, message: 2fa needed"},
        {"invalid token with message", 400, R"({"errorCode":"SKNIM0407E","errorMessage":"bad token","errorDetails":""})",
         authentication::kInvalidTokenError, "Invalid token: bad token"},
        {"invalid token, details win", 400,
         R"({"errorCode":"SKNIM0407E","errorMessage":"bad token","errorDetails":"expired at noon"})",
         authentication::kInvalidTokenError, "Invalid token: expired at noon"},
        {"refresh token expired", 400, R"({"errorCode":"SKNIM0408E","errorMessage":"too old"})",
         authentication::kRefreshTokenExpiryError, "too old"},
        {"other code", 503, R"({"errorCode":"SKNIM0999E","errorMessage":"down"})", authentication::kServerError,
         "Remote server error. Status code: 503, error code: SKNIM0999E, message: down"},
        {"no code", 500, R"({"errorMessage":"x"})", rest::kErrorResponseKind,
         "Error response from server. Status code: 500; message: {\"errorMessage\":\"x\"}"},
        {"not JSON", 500, "boom", rest::kErrorResponseKind, "Error response from server. Status code: 500; message: boom"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        transport->Answer("POST", "/identity/token", c.status, c.body);
        auto token = client.GetToken(RefreshTokenRequest("r"));
        // Stops the test if the call succeeded, because reading error() from a result that holds a
        // value is undefined.
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().Text(), c.text);
        // The kind is checked apart from the text, because code that branches on an error uses the
        // kind.
        EXPECT_TRUE(token.error().Is(c.kind)) << token.error().kind;
    }
}

TEST_F(IAMClientTest, PhoneFactorAndDiscovery) {
    transport->Answer("POST", "/identity/initiate_ims_2fa", 200, R"({"authenticationToken":"at"})");
    auto req = authentication::NewTokenRequest(authentication::GrantType("password"));
    req.SetTokenParam("username", "u");
    auto at = client.InitiateIMSPhoneFactor(req);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, "at");
    EXPECT_EQ(transport->Requests().at(0).url, "https://iam.test/identity/initiate_ims_2fa");
    // The empty "response_type" is expected: InitiateIMSPhoneFactor sends the request's own values
    // without the default that GetToken would add.
    EXPECT_EQ(transport->Requests().at(0).body, "grant_type=password&response_type=&username=u");

    transport->Answer("GET", "/identity/.well-known/openid-configuration", 200, R"({"authorization_endpoint":"a","token_endpoint":"t","passcode_endpoint":"p"})");
    auto ep = client.GetEndpoint();
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->AuthURL, "a");
    EXPECT_EQ(ep->TokenURL, "t");
    EXPECT_EQ(ep->PasscodeURL, "p");
    // Index 1, because the phone factor request above was recorded first by the same transport.
    EXPECT_EQ(transport->Requests().at(1).method, "GET");
    EXPECT_EQ(transport->Requests().at(1).url, "https://iam.test/identity/.well-known/openid-configuration");
}

}  // namespace
}  // namespace iam
