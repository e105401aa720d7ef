// The token services' answers: strict reading, and the texts of its failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sdk/skyloom/authentication/iam/iam.h"
#include "sdk/skyloom/authentication/uaa/uaa.h"

namespace {

// The DecodeError text of reading `text` into T, or "" when it reads.
template <class T>
std::string failure(const char* text) {
    // Starts from a value-initialised T, so the outcome depends on the text alone.
    T v{};
    // Parsing sits inside the try as well, so malformed JSON in a case would show up as a
    // differing text and not end the test.
    try {
        from_json(nlohmann::json::parse(text), v);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Covers successful reads: every member filled, an unknown member ignored, and null leaving a
// member as it was.
TEST(TokenAnswers, ReadEveryMember) {
    iam::Token t;
    // The user id is the largest int64, 2^63 - 1, which would lose its last digits if it passed
    // through a double. The member "other" belongs to no field and must not cause an error.
    from_json(nlohmann::json::parse(R"({"access_token": "a", "refresh_token": "r", "token_type": "Bearer",
        "scope": "s", "expiration": 1700000000, "uaa_token": "u", "uaa_refresh_token": "ur",
        "ims_user_id": 9223372036854775807, "ims_token": "i", "other": [1]})"), t);
    EXPECT_EQ(t.AccessToken, "a");
    EXPECT_EQ(t.RefreshToken, "r");
    EXPECT_EQ(t.TokenType, "Bearer");
    EXPECT_EQ(t.Scope, "s");
    // The expiry counts whole seconds since the epoch, taken straight from the answer.
    EXPECT_EQ(t.Expiry.time_since_epoch().count(), 1700000000);
    EXPECT_EQ(t.UAAToken, "u");
    EXPECT_EQ(t.UAARefreshToken, "ur");
    EXPECT_EQ(t.IMSUserID, 9223372036854775807LL);
    EXPECT_EQ(t.IMSToken, "i");

    iam::APIError e;
    from_json(nlohmann::json::parse(R"({"errorCode": "SKNIM0400E", "errorMessage": "m", "errorDetails": "d",
        "requirements": {"code": "c", "error": "x"}})"), e);
    EXPECT_EQ(e.Requirements.ErrorCode, "c");
    EXPECT_EQ(e.Requirements.ErrorMessage, "x");
    // With both texts present, the details "d" win over the message "m".
    EXPECT_EQ(e.errorMessage(), "d");

    uaa::Token u;
    // Set beforehand so that the null below can be seen to leave it alone; a reader that cleared
    // the member would give an empty string.
    u.RefreshToken = "kept";
    from_json(nlohmann::json::parse(R"({"access_token": "a", "refresh_token": null, "expires_in": -1})"), u);
    EXPECT_EQ(u.AccessToken, "a");
    EXPECT_EQ(u.RefreshToken, "kept");
    // The number is stored as sent, negative included, and not added to the current time.
    EXPECT_EQ(u.Expiry.time_since_epoch().count(), -1);
}

// Each case pairs a reading failure with its exact text. A wrong kind inside an object names type
// and member, while a wrong kind for the whole value names only the type. Numbers are quoted in
// the message; strings, arrays, objects and booleans are named by kind alone.
TEST(TokenAnswers, WrongKindsNameTheMember) {
    struct {
        // Holds the failure text, empty when the read succeeds, as the two null cases at the end
        // expect. Integer members refuse any floating-point number, even a whole one: 2e3 is
        // parsed as a double and therefore printed as 2000.0. 18446744073709551615 is 2^64 - 1, an
        // integer but too large for int64.
        std::string got;
        const char* want;
    } cases[] = {
        {failure<iam::Token>(R"({"expiration": 1.5})"),
         "json: cannot unmarshal number 1.5 into field Token.expiration of type int64"},
        {failure<iam::Token>(R"({"expiration": "1700000000"})"),
         "json: cannot unmarshal string into field Token.expiration of type int64"},
        {failure<iam::Token>(R"({"ims_user_id": 18446744073709551615})"),
         "json: cannot unmarshal number 18446744073709551615 into field Token.ims_user_id of type int64"},
        {failure<iam::Token>(R"({"access_token": ["a"]})"),
         "json: cannot unmarshal array into field Token.access_token of type string"},
        {failure<iam::Token>(R"("token")"), "json: cannot unmarshal string into value of type Token"},
        // The nested requirement is named as a value of its own.
        {failure<iam::APIError>(R"({"requirements": []})"), "json: cannot unmarshal array into value of type Requirement"},
        {failure<iam::APIError>(R"({"requirements": {"code": 1}})"),
         "json: cannot unmarshal number 1 into field Requirement.code of type string"},
        {failure<iam::APIError>(R"({"errorCode": true})"),
         "json: cannot unmarshal bool into field APIError.errorCode of type string"},
        {failure<iam::Endpoint>(R"({"token_endpoint": {}})"),
         "json: cannot unmarshal object into field Endpoint.token_endpoint of type string"},
        {failure<uaa::Token>(R"({"expires_in": 2e3})"),
         "json: cannot unmarshal number 2000.0 into field Token.expires_in of type int64"},
        {failure<uaa::APIError>(R"([1])"), "json: cannot unmarshal array into value of type APIError"},
        {failure<uaa::APIError>(R"({"error_description": 5})"),
         "json: cannot unmarshal number 5 into field APIError.error_description of type string"},
        {failure<iam::Token>("null"), ""},
        {failure<iam::APIError>(R"({"requirements": null})"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
