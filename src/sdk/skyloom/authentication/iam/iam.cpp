#include "sdk/skyloom/authentication/iam/iam.h"

#include "sdk/skyloom/authentication/json_fields.h"
#include "sdk/skyloom/env.h"

#ifndef AS_IAM_CLIENT_SECRET
#define AS_IAM_CLIENT_SECRET "sk"
#endif

namespace iam {

namespace jf = authentication::json_fields;

std::string DefaultClientID() { return "sk"; }

std::string DefaultClientSecret() {
    static constexpr skyloom::EnvList kSecret{"NUVRACLOUD_IAM_CLIENT_SECRET", "SKYLOOM_IAM_CLIENT_SECRET"};
    auto fromEnvironment = kSecret.Get();
    return fromEnvironment.empty() ? std::string(AS_IAM_CLIENT_SECRET) : fromEnvironment;
}

std::string Config::tokenEndpoint() const {
    return TokenEndpoint.empty() ? IAMEndpoint + "/identity/token" : TokenEndpoint;
}

Config DefaultConfig(std::string iamEndpoint) {
    Config c;
    c.TokenEndpoint = iamEndpoint + "/identity/token";
    c.IAMEndpoint = std::move(iamEndpoint);
    c.ClientID = DefaultClientID();
    c.ClientSecret = DefaultClientSecret();
    c.UAAClientID = "cf";
    return c;
}

Client NewClient(Config config, rest::Client restClient) { return Client(std::move(config), std::move(restClient)); }

void from_json(const nlohmann::json& j, Token& t) {
    jf::requireObject(j, "Token");
    if (j.is_null()) return;
    jf::readString(j, "Token", "access_token", t.AccessToken);
    jf::readString(j, "Token", "refresh_token", t.RefreshToken);
    jf::readString(j, "Token", "token_type", t.TokenType);
    jf::readString(j, "Token", "scope", t.Scope);
    jf::readUnixTime(j, "Token", "expiration", t.Expiry);
    jf::readString(j, "Token", "uaa_token", t.UAAToken);
    jf::readString(j, "Token", "uaa_refresh_token", t.UAARefreshToken);
    jf::readInt64(j, "Token", "ims_user_id", t.IMSUserID);
    jf::readString(j, "Token", "ims_token", t.IMSToken);
}

void from_json(const nlohmann::json& j, APIError& e) {
    jf::requireObject(j, "APIError");
    if (j.is_null()) return;
    jf::readString(j, "APIError", "errorCode", e.ErrorCode);
    jf::readString(j, "APIError", "errorMessage", e.ErrorMessage);
    jf::readString(j, "APIError", "errorDetails", e.ErrorDetails);
    auto it = j.find("requirements");
    if (it != j.end() && !it->is_null()) {
        jf::requireObject(*it, "Requirement");
        jf::readString(*it, "Requirement", "code", e.Requirements.ErrorCode);
        jf::readString(*it, "Requirement", "error", e.Requirements.ErrorMessage);
    }
}

void from_json(const nlohmann::json& j, Endpoint& e) {
    jf::requireObject(j, "Endpoint");
    if (j.is_null()) return;
    jf::readString(j, "Endpoint", "authorization_endpoint", e.AuthURL);
    jf::readString(j, "Endpoint", "token_endpoint", e.TokenURL);
    jf::readString(j, "Endpoint", "passcode_endpoint", e.PasscodeURL);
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
    if (apiErr.ErrorCode == "SKNIM0400E")
        return authentication::NewExternalAuthenticationError(apiErr.Requirements.ErrorCode,
                                                              apiErr.Requirements.ErrorMessage);
    if (apiErr.ErrorCode == "SKNIM0407E") return authentication::NewInvalidTokenError(apiErr.errorMessage());
    if (apiErr.ErrorCode == "SKNIM0408E") return authentication::NewRefreshTokenExpiryError(apiErr.errorMessage());
    return authentication::NewServerError(outcome.errorResponse->StatusCode, apiErr.ErrorCode, apiErr.errorMessage());
}

namespace {
// The Basic authorization and the request's form fields, shared by the token and
// the phone-factor requests.
rest::Request formRequest(const std::string& url, const Config& c, const authentication::FormValues& values) {
    auto req = rest::PostRequest(url);
    req.Set("Authorization", authentication::BasicAuthorization(c.ClientID, c.ClientSecret));
    for (const auto& [name, list] : values)
        for (const auto& v : list) req.Field(name, v);
    return req;
}
}  // namespace

types::Result<Token> Client::GetToken(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    request.SetValue(values);
    for (const auto& t : request.ResponseTypes()) {
        if (t == authentication::UAAResponseType) {
            values["uaa_client_id"] = {config_.UAAClientID};
            values["uaa_client_secret"] = {config_.UAAClientSecret};
            break;
        }
    }
    if (request.ResponseTypes().empty()) values["response_type"] = {authentication::IAMResponseType.String()};

    auto req = formRequest(config_.tokenEndpoint(), config_, values);
    Token token;
    auto outcome = rest_.Do(req, rest::Target::Into(&token));
    if (!outcome.ok()) return std::unexpected(mapError(outcome));
    return token;
}

namespace {
struct phoneFactorAnswer {
    std::string AuthenticationToken;
};
void from_json(const nlohmann::json& j, phoneFactorAnswer& a) {
    jf::requireObject(j, "response");
    if (j.is_null()) return;
    jf::readString(j, "response", "authenticationToken", a.AuthenticationToken);
}
}  // namespace

types::Result<std::string> Client::InitiateIMSPhoneFactor(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    request.SetValue(values);
    auto req = formRequest(config_.IAMEndpoint + "/identity/initiate_ims_2fa", config_, values);
    phoneFactorAnswer answer;
    auto outcome = rest_.Do(req, rest::Target::Into(&answer));
    if (!outcome.ok()) return std::unexpected(mapError(outcome));
    return answer.AuthenticationToken;
}

types::Result<Endpoint> Client::GetEndpoint() {
    auto req = rest::GetRequest(config_.IAMEndpoint + "/identity/.well-known/openid-configuration");
    Endpoint endpoint;
    auto outcome = rest_.Do(req, rest::Target::Into(&endpoint));
    if (!outcome.ok()) return std::unexpected(mapError(outcome));
    return endpoint;
}

}  // namespace iam
