#pragma once
// Client of the IAM token service. Requests go through the REST client it is given;
// nothing is printed, saved or retried here.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/authentication/authentication.h"

namespace iam {

// The host's own IAM client. The identifier is fixed; the secret is a setting: the
// first non-empty of NUVRACLOUD_IAM_CLIENT_SECRET and SKYLOOM_IAM_CLIENT_SECRET, else
// the build option AS_IAM_CLIENT_SECRET (default "sk").
std::string DefaultClientID();
std::string DefaultClientSecret();

struct Config {
    std::string IAMEndpoint;
    std::string TokenEndpoint;  // full URL; empty means IAMEndpoint + "/identity/token"
    std::string ClientID;
    std::string ClientSecret;
    std::string UAAClientID;
    std::string UAAClientSecret;

    std::string tokenEndpoint() const;
};

Config DefaultConfig(std::string iamEndpoint);

struct Token {
    std::string AccessToken;      // "access_token"
    std::string RefreshToken;     // "refresh_token"
    std::string TokenType;        // "token_type"
    std::string Scope;            // "scope"
    std::chrono::sys_seconds Expiry{};  // "expiration"
    std::string UAAToken;         // "uaa_token"
    std::string UAARefreshToken;  // "uaa_refresh_token"
    std::int64_t IMSUserID = 0;   // "ims_user_id"
    std::string IMSToken;         // "ims_token"
};
void from_json(const nlohmann::json& j, Token& t);

struct Requirement {
    std::string ErrorCode;     // "code"
    std::string ErrorMessage;  // "error"
};

// The error body of the IAM service.
struct APIError {
    std::string ErrorCode;     // "errorCode"
    std::string ErrorMessage;  // "errorMessage"
    std::string ErrorDetails;  // "errorDetails"
    Requirement Requirements;  // "requirements"

    // The details when there are any, else the message.
    std::string errorMessage() const { return ErrorDetails.empty() ? ErrorMessage : ErrorDetails; }
};
void from_json(const nlohmann::json& j, APIError& e);

// The discovery document.
struct Endpoint {
    std::string AuthURL;      // "authorization_endpoint"
    std::string TokenURL;     // "token_endpoint"
    std::string PasscodeURL;  // "passcode_endpoint"
};
void from_json(const nlohmann::json& j, Endpoint& e);

// The refresh request is the one both token services take.
using authentication::RefreshTokenRequest;

class Client {
public:
    // `texts` translates the token service's errors.
    Client(Config config, rest::Client restClient, i18n::Translator texts)
        : config_(std::move(config)), rest_(std::move(restClient)), texts_(std::move(texts)) {}

    types::Result<Token> GetToken(const authentication::TokenRequest& request);
    // Starts the phone factor of a two-factor login; gives the "authenticationToken".
    types::Result<std::string> InitiateIMSPhoneFactor(const authentication::TokenRequest& request);
    types::Result<Endpoint> GetEndpoint();

    const Config& config() const { return config_; }

private:
    Config config_;
    rest::Client rest_;
    i18n::Translator texts_;
};

Client NewClient(Config config, rest::Client restClient, i18n::Translator texts);

// Maps a failed exchange: an ErrorResponse whose body is an IAM error with a code
// becomes the matching token error; anything else comes back unchanged.
types::Error mapError(const rest::Outcome& outcome, const i18n::Translator& t);

}  // namespace iam
