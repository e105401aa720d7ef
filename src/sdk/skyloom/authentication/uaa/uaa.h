#pragma once
// Client of the UAA token service (the Cloud Foundry login's OAuth 2.0 token
// endpoint). Requests go through the REST client it is given; nothing is printed,
// saved or retried here.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/authentication/authentication.h"

namespace uaa {

struct Config {
    std::string UAAEndpoint;
    std::string ClientID;
    std::string ClientSecret;
};

// Client id "cf", empty secret.
Config DefaultConfig(std::string uaaEndpoint);

struct Token {
    std::string AccessToken;   // "access_token"
    std::string RefreshToken;  // "refresh_token"; empty when the service sent none
    std::string TokenType;     // "token_type"
    std::chrono::sys_seconds Expiry{};  // "expires_in", read as seconds since 1970
    std::string Scope;         // "scope"
};
void from_json(const nlohmann::json& j, Token& t);

// The error body of the UAA service.
struct APIError {
    std::string ErrorCode;    // "error"
    std::string Description;  // "error_description"
};
void from_json(const nlohmann::json& j, APIError& e);

// Grant "refresh_token" with the refresh token as parameter, then the options.
// The refresh request is the one both token services take.
using authentication::RefreshTokenRequest;

class Client {
public:
    // `texts` translates the token service's errors.
    Client(Config config, rest::Client restClient, i18n::Translator texts)
        : config_(std::move(config)), rest_(std::move(restClient)), texts_(std::move(texts)) {}

    types::Result<Token> GetToken(const authentication::TokenRequest& request);
    // Exchanges an IAM access token for a UAA token pair.
    types::Result<Token> ConnectToIAM(const std::string& iamToken);
    types::Status DisconnectIAM(const std::string& uaaToken);

    const Config& config() const { return config_; }

private:
    Config config_;
    rest::Client rest_;
    i18n::Translator texts_;
};

Client NewClient(Config config, rest::Client restClient, i18n::Translator texts);

// Maps a failed exchange: an ErrorResponse whose body is a UAA error with a code
// becomes the matching token error; anything else comes back unchanged.
types::Error mapError(const rest::Outcome& outcome, const i18n::Translator& t);

}  // namespace uaa
