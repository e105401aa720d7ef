/*
 * Checks how a token request becomes form values, which text and kind a token error carries, and
 * how client credentials become a Basic header value. The request tests build a request through
 * chained setters or options and then write it into a form map with SetValue. The error and header
 * tests compare finished strings, so a change in wording or encoding shows up here.
 */
#include "sdk/skyloom/authentication/authentication.h"

#include <gtest/gtest.h>

namespace authentication {
namespace {

TEST(TokenRequest, SetValueWritesGrantResponseTypesAndParams) {
    auto req = NewTokenRequest(RefreshTokenGrant)
                   .SetTokenParam("refresh_token", "r1")
                   .SetTokenParam("refresh_token", "r2")
                   .SetResponseType({UAAResponseType, IAMResponseType});
    // The form starts with an unrelated key and an old grant type: SetValue has to keep the first
    // and replace the second, not append to it.
    FormValues values{{"keep", {"me"}}, {"grant_type", {"old"}}};
    req.SetValue(values);
    EXPECT_EQ(values, (FormValues{{"keep", {"me"}},
                                  {"grant_type", {"refresh_token"}},
                                  {"response_type", {"uaa,cloud_iam"}},
                                  {"refresh_token", {"r2"}}}));
}

TEST(TokenRequest, NoResponseTypesGiveEmptyResponseTypeAndOptionsApplyInOrder) {
    std::vector<std::string> seen;
    auto req = NewTokenRequest(IAMTokenGrant)
                   .WithOption([&](TokenRequest& r) { r.SetTokenParam("a", "1"), seen.push_back("first"); })
                   .WithOption([&](TokenRequest& r) { r.SetTokenParam("a", "2"), seen.push_back("second"); });
    FormValues values;
    req.SetValue(values);
    // With no response types the key is still written, holding one empty string. The IAM and UAA
    // clients overwrite that entry with their own default.
    EXPECT_EQ(values.at("response_type"), std::vector<std::string>{""});
    EXPECT_EQ(values.at("grant_type"), std::vector<std::string>{"iam_token"});
    EXPECT_EQ(values.at("a"), std::vector<std::string>{"2"});
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(TokenErrors, TextsAndKinds) {
    const i18n::Translator english = i18n::HostTranslator("en_US");
    struct Case {
        types::Error err;
        std::string_view kind;
        const char* text;
    } cases[] = {
        {NewInvalidTokenError(english, "expired"), kInvalidTokenError, "Invalid token: expired"},
        {NewRefreshTokenExpiryError("too old"), kRefreshTokenExpiryError, "too old"},
        {NewInvalidGrantTypeError(english, "bad"), kInvalidGrantTypeError, "Invalid grant type: bad"},
        {NewServerError(english, 503, "busy", "later"), kServerError,
         "Remote server error. Status code: 503, error code: busy, message: later"},
        {NewExternalAuthenticationError(english, "E1", "need 2fa"), kExternalAuthenticationError,
         "External authentication failed. Error code: E1, message: need 2fa"},
        // a "%" or a placeholder in a description is shown as it is
        {NewServerError(english, 500, "x", "100% {{.Message}}"), kServerError,
         "Remote server error. Status code: 500, error code: x, message: 100% {{.Message}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.err.Text(), c.text);
        EXPECT_TRUE(c.err.Is(c.kind)) << c.text;
    }
}

TEST(BasicAuthorization, StandardBase64WithPadding) {
    // "cf:" is three bytes, so it encodes without padding; "sk:sk" is five and needs one "=".
    EXPECT_EQ(BasicAuthorization("cf", ""), "Basic Y2Y6");
    EXPECT_EQ(BasicAuthorization("sk", "sk"), "Basic c2s6c2s=");
    // These bytes produce a "+", which the URL-safe alphabet would write as "-".
    EXPECT_EQ(BasicAuthorization("a?>", "~"), "Basic YT8+On4=");
}

}  // namespace
}  // namespace authentication
