/*
 * Runs the UAA client over a recording transport and checks both directions: the exact form, URL
 * and headers it sends, and the token or error it makes of an answer. A test registers an answer
 * or a failure first, then calls the client, then reads the result and the recorded requests. The
 * error tests separate failures the service describes in its body, which get a token error kind,
 * from those that must come back as the REST client reported them.
 */
#include "sdk/skyloom/authentication/uaa/uaa.h"

#include <gtest/gtest.h>

#include "testing/recording_transport.h"
#include "testing/translators.h"

namespace uaa {
namespace {

using testsupport::RecordingTransport;

struct UAAClientTest : ::testing::Test {
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    Client client =
        NewClient(DefaultConfig("http://uaa.test:8080"), testsupport::RESTClientOver(transport), testsupport::HostEnglish());
};

TEST_F(UAAClientTest, RefreshSendsTheFormAndReadsTheToken) {
    // "jti" has no matching member in Token; the read has to ignore it instead of failing.
    transport->Answer("POST", "/oauth/token", 200, R"({"access_token":"new-a","refresh_token":"new-r","token_type":"bearer",)"
                           R"("expires_in":1700000000,"scope":"cloud_controller.read","jti":"x"})");
    // The token holds characters that have a meaning in a form: "+" must become %2B, the space
    // "+", and "&" %26. Sent raw, the "&" would end the value early.
    auto token = client.GetToken(RefreshTokenRequest("r+1 &"));
    ASSERT_TRUE(token) << token.error().Text();
    EXPECT_EQ(token->AccessToken, "new-a");
    EXPECT_EQ(token->RefreshToken, "new-r");
    EXPECT_EQ(token->TokenType, "bearer");
    EXPECT_EQ(token->Scope, "cloud_controller.read");
    EXPECT_EQ(token->Expiry.time_since_epoch().count(), 1700000000);

    const auto sent = transport->Requests();
    // Stops the test before sent[0] is read from an empty list, and shows that one call sends one
    // request.
    ASSERT_EQ(sent.size(), 1u);
    const auto& s = sent[0];
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.url, "http://uaa.test:8080/oauth/token");
    // "response_type=uaa" and the empty "scope" are not part of the request built above; GetToken
    // adds both.
    EXPECT_EQ(s.body, "grant_type=refresh_token&refresh_token=r%2B1+%26&response_type=uaa&scope=");
    // The Base64 form of "cf:", with nothing after the colon because the default secret is empty.
    EXPECT_EQ(http::HeaderGet(s.header, "Authorization"), "Basic Y2Y6");
    EXPECT_EQ(http::HeaderGet(s.header, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(http::HeaderGet(s.header, "Accept"), "application/json");
}

TEST_F(UAAClientTest, ExplicitResponseTypesAreSentInsteadOfUAA) {
    transport->Answer("POST", "/oauth/token", 200, R"({"access_token":"a"})");
    auto req = RefreshTokenRequest("r", {[](authentication::TokenRequest& r) {
                                       r.SetResponseType({authentication::IAMResponseType});
                                   }});
    ASSERT_TRUE(client.GetToken(req));
    // The request's own choice replaces the "uaa" default, while the empty scope is still added.
    EXPECT_EQ(transport->Requests().at(0).body, "grant_type=refresh_token&refresh_token=r&response_type=cloud_iam&scope=");
}

TEST_F(UAAClientTest, ErrorAnswersAreMapped) {
    // The first three rows carry a UAA error code and expect a token error; the last three have no
    // readable code and keep the REST error with the raw body. The first body uses the raw string
    // delimiter j because its text contains a parenthesis followed by a quote, which would end a
    // plain raw string.
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::string_view kind;
        const char* text;
    } cases[] = {
        {"underscore invalid_token is a server error", 401,
         R"j({"error":"invalid_token","error_description":"Invalid refresh token (expired)"})j",
         authentication::kServerError,
         "Remote server error. Status code: 401, error code: invalid_token, message: Invalid refresh token (expired)"},
        {"hyphen invalid-token", 401, R"({"error":"invalid-token","error_description":"gone"})",
         authentication::kInvalidTokenError, "Invalid token: gone"},
        {"invalid_grant", 400, R"({"error":"invalid_grant","error_description":"bad refresh"})",
         authentication::kInvalidGrantTypeError, "Invalid grant type: bad refresh"},
        {"not JSON", 502, "<html>bad gateway</html>", rest::kErrorResponseKind,
         "Error response from server. Status code: 502; message: <html>bad gateway</html>"},
        {"JSON without error member", 400, R"({"message":"nope"})", rest::kErrorResponseKind,
         "Error response from server. Status code: 400; message: {\"message\":\"nope\"}"},
        {"error member of the wrong kind", 400, R"({"error":5})", rest::kErrorResponseKind,
         "Error response from server. Status code: 400; message: {\"error\":5}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is registered anew for each row, just before the one call that uses it.
        transport->Answer("POST", "/oauth/token", c.status, c.body);
        auto token = client.GetToken(RefreshTokenRequest("r"));
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().Text(), c.text);
        EXPECT_TRUE(token.error().Is(c.kind)) << token.error().kind;
    }
}

TEST_F(UAAClientTest, FailuresOutsideTheServiceComeBackUnchanged) {
    // The connection fails before any HTTP answer exists, so mapError has no body to look at and
    // must keep both the kind and the text.
    transport->Fail("POST", "/oauth/token", std::string(http::kind::DialRefused), "could not connect to server");
    auto token = client.GetToken(RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Text(), "Post \"http://uaa.test:8080/oauth/token\": could not connect to server");
    EXPECT_TRUE(token.error().Is(http::kind::DialRefused));

    // A success status is not enough: GetToken asks for a decoded token, and an empty body cannot
    // supply one.
    transport->Answer("POST", "/oauth/token", 200, "");
    token = client.GetToken(RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Text(), "empty response body");

    // 1.5 is a number but not an integer, so reading the expiry has to fail rather than cut it to
    // 1.
    transport->Answer("POST", "/oauth/token", 200, R"({"access_token":"a","expires_in":1.5})");
    token = client.GetToken(RefreshTokenRequest("r"));
    ASSERT_FALSE(token);
    // Looks only for the member's name, so the rest of the decoder's wording may change without
    // breaking this test.
    EXPECT_NE(token.error().Text().find("expires_in"), std::string::npos) << token.error().Text();
}

TEST_F(UAAClientTest, ConnectAndDisconnectIAM) {
    transport->Answer("POST", "/oauth/token", 200, R"({"access_token":"u"})");
    auto token = client.ConnectToIAM("iam tok");
    ASSERT_TRUE(token);
    // The space in the IAM token is sent as "+". Response type and scope come from GetToken, which
    // ConnectToIAM calls.
    EXPECT_EQ(transport->Requests().at(0).body, "grant_type=iam_token&iam_token=iam+tok&response_type=uaa&scope=");

    // The empty body that fails a token request is fine here, because DisconnectIAM decodes
    // nothing.
    transport->Answer("POST", "/oauth/token/disconnect", 200, "");
    EXPECT_TRUE(client.DisconnectIAM("bearer u"));
    EXPECT_EQ(transport->Requests().at(1).url, "http://uaa.test:8080/oauth/token/disconnect");
    // The header must equal the argument exactly, with no scheme added in front of it.
    EXPECT_EQ(transport->Requests().at(1).Field("Authorization"), "bearer u");

    // Disconnecting shares mapError with the token calls, so a coded error body gives the same
    // error kind here.
    transport->Answer("POST", "/oauth/token/disconnect", 401, R"({"error":"invalid-token","error_description":"x"})");
    auto st = client.DisconnectIAM("bearer u");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(authentication::kInvalidTokenError));
}

}  // namespace
}  // namespace uaa
