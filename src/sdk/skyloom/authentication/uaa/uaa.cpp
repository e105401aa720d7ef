#include "sdk/skyloom/authentication/uaa/uaa.h"

#include "sdk/skyloom/authentication/json_fields.h"

namespace uaa {

namespace jf = authentication::json_fields;

Config DefaultConfig(std::string uaaEndpoint) { return Config{std::move(uaaEndpoint), "cf", ""}; }

Client NewClient(Config config, rest::Client restClient) { return Client(std::move(config), std::move(restClient)); }

void from_json(const nlohmann::json& j, Token& t) {
    jf::requireObject(j, "Token");
    if (j.is_null()) return;
    jf::readString(j, "Token", "access_token", t.AccessToken);
    jf::readString(j, "Token", "refresh_token", t.RefreshToken);
    jf::readString(j, "Token", "token_type", t.TokenType);
    jf::readUnixTime(j, "Token", "expires_in", t.Expiry);
    jf::readString(j, "Token", "scope", t.Scope);
}

void from_json(const nlohmann::json& j, APIError& e) {
    jf::requireObject(j, "APIError");
    if (j.is_null()) return;
    jf::readString(j, "APIError", "error", e.ErrorCode);
    jf::readString(j, "APIError", "error_description", e.Description);
}

authentication::TokenRequest RefreshTokenRequest(const std::string& refreshToken,
                                                 const std::vector<authentication::TokenOption>& options) {
    auto r = authentication::NewTokenRequest(authentication::RefreshTokenGrant);
    r.SetTokenParam("refresh_token", refreshToken);
    for (const auto& o : options) r.WithOption(o);
    return r;
}

types::Error mapError(const rest::Outcome& outcome) {
    types::Error err = outcome.error.value_or(types::Error("unknown error"));
    if (!outcome.errorResponse) return err;
    APIError apiErr;
    try {
        from_json(nlohmann::json::parse(outcome.errorResponse->Message), apiErr);
    } catch (const std::exception&) {
        return err;
    }
    if (apiErr.ErrorCode.empty()) return err;
    if (apiErr.ErrorCode == "invalid-token") return authentication::NewInvalidTokenError(apiErr.Description);
    if (apiErr.ErrorCode == "invalid_grant") return authentication::NewInvalidGrantTypeError(apiErr.Description);
    return authentication::NewServerError(outcome.errorResponse->StatusCode, apiErr.ErrorCode, apiErr.Description);
}

types::Result<Token> Client::GetToken(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    request.SetValue(values);
    if (request.ResponseTypes().empty()) values["response_type"] = {authentication::UAAResponseType.String()};

    auto req = rest::PostRequest(config_.UAAEndpoint + "/oauth/token");
    req.Set("Authorization", authentication::BasicAuthorization(config_.ClientID, config_.ClientSecret));
    req.Field("scope", "");
    for (const auto& [name, list] : values)
        for (const auto& v : list) req.Field(name, v);

    Token token;
    auto outcome = rest_.Do(req, rest::Target::Into(&token));
    if (!outcome.ok()) return std::unexpected(mapError(outcome));
    return token;
}

types::Result<Token> Client::ConnectToIAM(const std::string& iamToken) {
    auto r = authentication::NewTokenRequest(authentication::IAMTokenGrant);
    r.SetTokenParam("iam_token", iamToken);
    return GetToken(r);
}

types::Status Client::DisconnectIAM(const std::string& uaaToken) {
    auto req = rest::PostRequest(config_.UAAEndpoint + "/oauth/token/disconnect");
    req.Set("Authorization", uaaToken);
    auto outcome = rest_.Do(req);
    if (!outcome.ok()) return std::unexpected(mapError(outcome));
    return {};
}

}  // namespace uaa
