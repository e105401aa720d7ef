/*
 * Checks how a bearer token string turns into IAM or UAA claims: the middle of three dot-separated
 * pieces is decoded from URL-safe Base64, parsed as a JSON object and copied into a struct. Good
 * tokens come first, then broken ones, for which both decoders must return a default struct, and
 * last the integer-only time values. A bad token raises no error here, so a caller can tell it
 * only by its empty fields.
 */
#include "sdk/skyloom/configuration/core_config/token_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/token_fixtures.h"

namespace {

using testsupport::Base64URL;
using testsupport::Token;

TEST(TokenInfoTest, DecodesTheIAMClaims) {
    // The "unknown" member holds an array to show that a claim without a field is skipped,
    // whatever its type.
    auto info = core_config::NewIAMTokenInfo(Token(R"({
        "iam_id": "IBMid-1", "id": "i", "realmid": "r", "identifier": "idf", "given_name": "Ann",
        "family_name": "Lee", "name": "Ann Lee", "email": "ann@example.com",
        "account": {"bss": "acc1", "ims": "ims1", "valid": true},
        "sub": "ann", "sub_type": "ServiceId", "iss": "https://iam", "grant_type": "password",
        "scope": "openid", "exp": 1700000000, "iat": 1699990000, "unknown": [1, 2]})"));
    EXPECT_EQ(info.IAMID, "IBMid-1");
    EXPECT_EQ(info.Fullname, "Ann Lee");
    EXPECT_EQ(info.UserEmail, "ann@example.com");
    EXPECT_EQ(info.Accounts.AccountID, "acc1");
    EXPECT_EQ(info.Accounts.IMSAccountID, "ims1");
    EXPECT_TRUE(info.Accounts.Valid);
    EXPECT_EQ(info.SubjectType, "ServiceId");
    EXPECT_EQ(info.Expiry.time.Unix(), 1700000000);
    EXPECT_EQ(info.IssueAt.time.Unix(), 1699990000);
    EXPECT_EQ(info.Expiry.ToJSON(), 1700000000);
}

TEST(TokenInfoTest, DecodesTheUAAClaimsWithKeysInAnyCase) {
    auto info = core_config::NewUAATokenInfo(
        Token(R"({"user_name": "ann", "EMAIL": "ann@example.com", "user_id": "u-1", "exp": 5})"));
    // The key "EMAIL" fills the same field that "email" does in the other tests.
    EXPECT_EQ(info.Username, "ann");
    EXPECT_EQ(info.Email, "ann@example.com");
    EXPECT_EQ(info.UserGUID, "u-1");
    EXPECT_EQ(info.Expiry.time.Unix(), 5);
}

TEST(TokenInfoTest, BrokenTokensGiveEmptyClaims) {
    const std::string payload = R"({"email": "ann@example.com", "user_id": "u-1"})";
    std::string padded = Base64URL(payload + "x");  // length that needs padding
    // The payload is 46 bytes, 47 with the x. Base64 without padding makes 63 characters of them,
    // and 63 % 4 is 3.
    ASSERT_NE(padded.size() % 4, 0u);
    struct Case {
        const char* name;
        std::string token;
    };
    // Five characters can't be Base64, as 5 % 4 leaves one lone character of 6 bits, less than a
    // byte. The exp cases carry a good email beside the bad time, so they also prove that one bad
    // claim discards the whole struct, not just its own field.
    const Case cases[] = {
        {"empty", ""},
        {"no dots", "bearer abcdef"},
        {"two pieces", "bearer h." + Base64URL(payload)},
        {"padded payload", "bearer h." + padded + "=.s"},
        {"standard alphabet", "bearer h.+/" + Base64URL(payload) + ".s"},
        {"impossible length", "bearer h.AAAAA.s"},
        {"payload not JSON", "bearer h." + Base64URL("not json") + ".s"},
        {"payload not an object", Token("[1]")},
        {"exp with a fraction", Token(R"({"email": "a@b", "exp": 1.5})")},
        {"exp with an exponent", Token(R"({"email": "a@b", "exp": 1e9})")},
        {"exp as text", Token(R"({"email": "a@b", "exp": "1700000000"})")},
        {"exp beyond 64 bits", Token(R"({"email": "a@b", "exp": 99999999999999999999})")},
        {"email of the wrong type", Token(R"({"email": 7})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core_config::NewUAATokenInfo(c.token), core_config::UAATokenInfo{});
        EXPECT_EQ(core_config::NewIAMTokenInfo(c.token), core_config::IAMTokenInfo{});
    }
    EXPECT_TRUE(core_config::UAATokenInfo{}.Expiry.time.IsZero());
}

TEST(TokenInfoTest, LineBreaksInThePayloadAreSkipped) {
    std::string b64 = Base64URL(R"({"email": "ann@example.com"})");
    // Offset 8 lies between two groups of four characters.
    b64.insert(8, "\r\n");
    EXPECT_EQ(core_config::NewUAATokenInfo("bearer h." + b64 + ".s").Email, "ann@example.com");
}

TEST(TokenInfoTest, UnixTimeReadsOnlyIntegers) {
    EXPECT_EQ(core_config::UnixTime::FromJSON(nlohmann::json(-5)).value().time.Unix(), -5);
    // 5.0 is refused although its value is whole: the JSON number's stored type decides, not its
    // value.
    EXPECT_FALSE(core_config::UnixTime::FromJSON(nlohmann::json(5.0)).has_value());
    EXPECT_FALSE(core_config::UnixTime::FromJSON(nlohmann::json("5")).has_value());
    EXPECT_FALSE(core_config::UnixTime::FromJSON(nlohmann::json()).has_value());
}

}  // namespace
