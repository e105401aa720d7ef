#pragma once
// The tokens of the sandbox's UAA: JSON Web Tokens signed with HMAC-SHA256 under the
// key kept in the state file, so that they stay valid across restarts. Access tokens
// carry the claims the host decodes (user_name, email, user_id, iat, exp). A refresh
// token is valid only while its id is listed in the state; using it replaces it.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state.h"

namespace sandbox {

struct User {
    std::string id;
    std::string name;
    std::string email;
};

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;  // seconds
    std::string scope;
};

enum class TokenCheck { Valid, Malformed, BadSignature, Expired, WrongKind, Revoked };

// Why a token was refused, as a short English text.
const char* TokenCheckText(TokenCheck c);

class TokenIssuer {
public:
    TokenIssuer(std::int64_t accessTtl, std::int64_t refreshTtl) : accessTtl_(accessTtl), refreshTtl_(refreshTtl) {}

    // Mints a new pair for `user` and lists the refresh token in `w` (forgetting
    // expired ones, and the oldest beyond a bound, so the state stays small).
    TokenPair Issue(World& w, const User& user, std::string_view grantType, std::string_view issuer,
                    std::int64_t now) const;

    // Checks an access token (without its "bearer " prefix).
    TokenCheck CheckAccess(const World& w, std::string_view token, std::int64_t now) const;

    // Checks a refresh token; on Valid, `id` receives its id (to revoke it).
    TokenCheck CheckRefresh(const World& w, std::string_view token, std::int64_t now, std::string& id) const;

    // Decodes the claims of a token without checking it (nullopt when unreadable).
    static std::optional<nlohmann::json> Claims(std::string_view token);

private:
    TokenCheck check(const World& w, std::string_view token, std::int64_t now, nlohmann::json& claims) const;

    std::int64_t accessTtl_;
    std::int64_t refreshTtl_;
};

inline constexpr std::size_t kMaxRefreshTokens = 200;

}  // namespace sandbox
