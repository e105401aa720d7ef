/*
 * Issues and checks the sandbox's HS256-signed tokens, which come in pairs of access and refresh
 * token. Issue builds both from one set of claims and records the refresh token in the World;
 * `check` does the parsing, signature and expiry tests that CheckAccess and CheckRefresh share
 * before each adds its own. An access token is judged by its contents and the signing key alone,
 * while a refresh token must also still be listed in the World, so the World that Issue changed
 * has to be kept.
 */
#include "tokens.h"

#include <algorithm>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "sdk/common/base64/base64.h"
#include "sdk/common/json/json_writer.h"
#include "util.h"

namespace sandbox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kScopes[] = {"cloud_controller.read", "cloud_controller.write", "openid"};

// Turns each pair of hex digits into one byte: "4a0f" gives 0x4a and 0x0f. std::stoi throws when a
// pair does not begin with a number.
std::string keyBytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Returns the raw 32-byte MAC, not hex. It depends on w.tokenKey, so a World with another key
// rejects every token signed before.
std::string sign(const World& w, std::string_view input) {
    const std::string key = keyBytes(w.tokenKey);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &len);
    return std::string(reinterpret_cast<char*>(mac), len);
}

// The signature covers the encoded text "header.payload", not the JSON behind it, so `check` can
// recompute it from the token as received.
std::string encode(const World& w, const ordered_json& claims) {
    auto url = [](std::string_view data) { return base64::EncodeURL(data, base64::Padding::Without); };
    static const std::string header = url(R"({"alg":"HS256","kid":"as-sandbox","typ":"JWT"})");
    std::string input = header + "." + url(types::WriteJSON(claims));
    return input + "." + url(sign(w, input));
}

// The ending "-r" on the token id is what tells a refresh token from an access token; something
// must precede it, so "-r" alone does not count.
bool isRefreshId(std::string_view id) { return id.size() > 2 && id.substr(id.size() - 2) == "-r"; }

}  // namespace

const char* TokenCheckText(TokenCheck c) {
    switch (c) {
        case TokenCheck::Valid: return "valid";
        case TokenCheck::Malformed: return "the token is malformed";
        case TokenCheck::BadSignature: return "the token was not issued by this server";
        case TokenCheck::Expired: return "the token has expired";
        case TokenCheck::WrongKind: return "the token is not of the right kind";
        case TokenCheck::Revoked: return "the token has been revoked";
    }
    return "invalid";
}

TokenPair TokenIssuer::Issue(World& w, const User& user, std::string_view grantType, std::string_view issuer,
                             std::int64_t now) const {
    const std::string iss = std::string(issuer) + "/oauth/token";
    ordered_json scope = ordered_json::array();
    std::string scopeText;
    for (const char* s : kScopes) {
        scope.push_back(s);
        scopeText += (scopeText.empty() ? "" : " ") + std::string(s);
    }
    const std::string base = RandomHex(16);
    // The two tokens differ only in `jti` and `exp`. With `now` 1000 and a ttl of 600, `iat` is
    // 1000 and `exp` 1600.
    auto claims = [&](std::string jti, std::int64_t ttl) {
        return ordered_json{
            {"jti", std::move(jti)}, {"sub", user.id},         {"scope", scope},          {"client_id", "cf"},
            {"cid", "cf"},           {"azp", "cf"},            {"grant_type", grantType}, {"user_id", user.id},
            {"origin", "uaa"},       {"user_name", user.name}, {"email", user.email},     {"auth_time", now},
            {"iat", now},            {"exp", now + ttl},       {"iss", iss},              {"zid", "uaa"},
            {"aud", {"cloud_controller", "openid", "cf"}},
        };
    };
    TokenPair pair;
    pair.accessToken = encode(w, claims(base, accessTtl_));
    pair.refreshToken = encode(w, claims(base + "-r", refreshTtl_));
    pair.expiresIn = accessTtl_;
    pair.scope = scopeText;

    // Expired entries go first, so they neither use up the limit nor push out live ones.
    std::erase_if(w.refreshTokens, [&](const auto& e) { return e.second <= now; });
    // Makes room for one more entry by dropping those that expire soonest. With a limit of 3 and
    // three live tokens, one goes and the new one brings the count back to 3; the dropped token
    // then checks as Revoked.
    while (w.refreshTokens.size() >= kMaxRefreshTokens) {
        auto oldest = std::min_element(w.refreshTokens.begin(), w.refreshTokens.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        w.refreshTokens.erase(oldest);
    }
    w.refreshTokens[base + "-r"] = now + refreshTtl_;
    return pair;
}

// `claims` is meant for use only when the result is Valid: it is already filled when the token
// turns out to be expired.
TokenCheck TokenIssuer::check(const World& w, std::string_view token, std::int64_t now, json& claims) const {
    std::size_t d1 = token.find('.');
    if (d1 == std::string_view::npos) return TokenCheck::Malformed;
    std::size_t d2 = token.find('.', d1 + 1);
    // Exactly two dots are allowed: "a.b.c" passes, "a.b" and "a.b.c.d" are malformed.
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) return TokenCheck::Malformed;
    auto header = Base64UrlDecode(token.substr(0, d1));
    auto payload = Base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
    auto signature = Base64UrlDecode(token.substr(d2 + 1));
    if (!header || !payload || !signature) return TokenCheck::Malformed;
    json h = json::parse(*header, nullptr, false);
    // The algorithm is fixed here, so a header naming another one, or none, is refused instead of
    // steering the check.
    if (!h.is_object() || h.value("alg", json()) != "HS256") return TokenCheck::Malformed;
    const std::string expected = sign(w, token.substr(0, d2));
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides; its running time does not reveal where they differ.
    if (signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
        return TokenCheck::BadSignature;
    }
    claims = json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return TokenCheck::Malformed;
    auto exp = claims.find("exp");
    auto jti = claims.find("jti");
    // These type tests let the typed reads of `exp` below and of `jti` in the callers run without
    // throwing.
    if (exp == claims.end() || !exp->is_number_integer() || jti == claims.end() || !jti->is_string()) {
        return TokenCheck::Malformed;
    }
    // The expiry second itself is already too late: with `exp` 1600 a token is valid at 1599 and
    // expired at 1600. Issue's purge draws the same line.
    if (exp->get<std::int64_t>() <= now) return TokenCheck::Expired;
    return TokenCheck::Valid;
}

TokenCheck TokenIssuer::CheckAccess(const World& w, std::string_view token, std::int64_t now) const {
    json claims;
    TokenCheck c = check(w, token, now, claims);
    if (c != TokenCheck::Valid) return c;
    if (isRefreshId(claims["jti"].get_ref<const std::string&>())) return TokenCheck::WrongKind;
    return TokenCheck::Valid;
}

// Looks up the token's `jti` among the ids Issue recorded, so removing an entry revokes that token
// before it expires. `id` is set only when the result is Valid.
TokenCheck TokenIssuer::CheckRefresh(const World& w, std::string_view token, std::int64_t now, std::string& id) const {
    json claims;
    TokenCheck c = check(w, token, now, claims);
    if (c != TokenCheck::Valid) return c;
    const auto& jti = claims["jti"].get_ref<const std::string&>();
    if (!isRefreshId(jti)) return TokenCheck::WrongKind;
    if (!w.refreshTokens.contains(jti)) return TokenCheck::Revoked;
    id = jti;
    return TokenCheck::Valid;
}

// Only decodes the payload: neither signature nor expiry is tested, so a result says nothing about
// whether the token is genuine. Gives nullopt when the payload is not a JSON object.
std::optional<json> TokenIssuer::Claims(std::string_view token) {
    std::size_t d1 = token.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    std::size_t d2 = token.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto payload = Base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
    if (!payload) return std::nullopt;
    json j = json::parse(*payload, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

}  // namespace sandbox
