/*
 * Trades token requests for IAM tokens, starts the phone factor of a login and reads the discovery
 * document. Each call builds a request from the stored configuration and hands the REST client a
 * local record to decode into. A good answer returns that record or its value; a failed exchange
 * goes through mapError first. The field tables tie JSON keys to struct members and serve the
 * answers as well as the error body.
 */
#include "sdk/skyloom/authentication/iam/iam.h"

#include <nlohmann/json.hpp>

#include "sdk/common/json/json_record.h"
#include "sdk/skyloom/env.h"

#include "iam_client_secret.h"  // generated: AS_IAM_CLIENT_SECRET

namespace iam {

namespace jf = types::json_fields;

std::string DefaultClientID() { return "sk"; }

std::string DefaultClientSecret() {
    static constexpr skyloom::EnvList kSecret{"NUVRACLOUD_IAM_CLIENT_SECRET", "SKYLOOM_IAM_CLIENT_SECRET"};
    auto fromEnvironment = kSecret.Get();
    // A variable that is set but empty counts as unset and falls through to the build value. The
    // environment is read on each call, so a later change affects only configurations built after
    // it.
    return fromEnvironment.empty() ? std::string(AS_IAM_CLIENT_SECRET) : fromEnvironment;
}

std::string Config::tokenEndpoint() const {
    return TokenEndpoint.empty() ? IAMEndpoint + "/identity/token" : TokenEndpoint;
}

Config DefaultConfig(std::string iamEndpoint) {
    Config c;
    // Has to run before the next line moves iamEndpoint away. It also fixes the full URL: changing
    // IAMEndpoint in the returned config does not change the token URL unless TokenEndpoint is
    // cleared.
    c.TokenEndpoint = iamEndpoint + "/identity/token";
    c.IAMEndpoint = std::move(iamEndpoint);
    c.ClientID = DefaultClientID();
    c.ClientSecret = DefaultClientSecret();
    c.UAAClientID = "cf";
    return c;
}

Client NewClient(Config config, rest::Client restClient, i18n::Translator texts) {
    return Client(std::move(config), std::move(restClient), std::move(texts));
}

// The members of the service's answers; a wrong kind fails the whole read with a
// text naming the member, as the REST client reports decoding failures.
constexpr auto jsonFields(const Token*) {
    // The record name and key appear in decoding errors, as in "Token.ims_user_id", so renaming
    // either changes the text users see.
    return jf::table("Token", jf::field("access_token", &Token::AccessToken),
                     jf::field("refresh_token", &Token::RefreshToken), jf::field("token_type", &Token::TokenType),
                     jf::field("scope", &Token::Scope), jf::field("expiration", &Token::Expiry),
                     jf::field("uaa_token", &Token::UAAToken), jf::field("uaa_refresh_token", &Token::UAARefreshToken),
                     jf::field("ims_user_id", &Token::IMSUserID), jf::field("ims_token", &Token::IMSToken));
}

constexpr auto jsonFields(const Requirement*) {
    return jf::table("Requirement", jf::field("code", &Requirement::ErrorCode),
                     jf::field("error", &Requirement::ErrorMessage));
}

constexpr auto jsonFields(const APIError*) {
    return jf::table("APIError", jf::field("errorCode", &APIError::ErrorCode),
                     jf::field("errorMessage", &APIError::ErrorMessage),
                     jf::field("errorDetails", &APIError::ErrorDetails),
                     jf::field("requirements", &APIError::Requirements, jf::kReportAsValue));
}

constexpr auto jsonFields(const Endpoint*) {
    return jf::table("Endpoint", jf::field("authorization_endpoint", &Endpoint::AuthURL),
                     jf::field("token_endpoint", &Endpoint::TokenURL),
                     jf::field("passcode_endpoint", &Endpoint::PasscodeURL));
}

void from_json(const nlohmann::json& j, Token& t) { jf::Decode(j, t); }
void from_json(const nlohmann::json& j, APIError& e) { jf::Decode(j, e); }
void from_json(const nlohmann::json& j, Endpoint& e) { jf::Decode(j, e); }

types::Error mapError(const rest::Outcome& outcome, const i18n::Translator& t) {
    // The fallback text covers a failed outcome that carries no error of its own.
    types::Error err = outcome.error.value_or(types::Error("unknown error"));
    // Without an HTTP error answer, as after a refused connection, there is no body to interpret.
    if (!outcome.errorResponse) return err;
    APIError apiErr;
    try {
        // Parsing throws on a body that is not JSON, and decoding throws on a member of the wrong
        // kind. Either way the body is no IAM error, so the catch keeps the REST client's error.
        from_json(nlohmann::json::parse(outcome.errorResponse->Message), apiErr);
    } catch (const std::exception&) {
        return err;
    }
    // Valid JSON can still lack a code: {"errorMessage":"x"} ends here and keeps the REST error
    // with its status and raw body.
    if (apiErr.ErrorCode.empty()) return err;
    // Code and message come from the nested requirement, not the top level: an answer with
    // SKNIM0400E outside and SKNIM5100E inside is reported as SKNIM5100E.
    if (apiErr.ErrorCode == "SKNIM0400E")
        return authentication::NewExternalAuthenticationError(t, apiErr.Requirements.ErrorCode,
                                                              apiErr.Requirements.ErrorMessage);
    if (apiErr.ErrorCode == "SKNIM0407E") return authentication::NewInvalidTokenError(t, apiErr.errorMessage());
    if (apiErr.ErrorCode == "SKNIM0408E") return authentication::NewRefreshTokenExpiryError(apiErr.errorMessage());
    // Every other code keeps its HTTP status and code in the text, so an unknown failure can still
    // be identified.
    return authentication::NewServerError(t, outcome.errorResponse->StatusCode, apiErr.ErrorCode, apiErr.errorMessage());
}

types::Result<Token> Client::GetToken(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    // Has to come before the additions below: it writes "response_type" itself, as an empty string
    // when the request names none, and would undo the default set further down.
    request.SetValue(values);
    for (const auto& t : request.ResponseTypes()) {
        if (t == authentication::UAAResponseType) {
            // The Authorization header already carries the IAM client, so the UAA client travels
            // in the form. Its secret is sent even when empty.
            values["uaa_client_id"] = {config_.UAAClientID};
            values["uaa_client_secret"] = {config_.UAAClientSecret};
            break;
        }
    }
    if (request.ResponseTypes().empty()) values["response_type"] = {authentication::IAMResponseType.String()};

    auto req = authentication::TokenFormRequest(config_.tokenEndpoint(), config_.ClientID, config_.ClientSecret, values);
    Token token;
    auto outcome = rest_.Do(req, rest::Target::Into(&token));
    // Success means only that the exchange and the decoding worked. An answer of "{}" passes too
    // and gives a Token with empty members.
    if (!outcome.ok()) return std::unexpected(mapError(outcome, texts_));
    return token;
}

namespace {
struct phoneFactorAnswer {
    std::string AuthenticationToken;
};
constexpr auto jsonFields(const phoneFactorAnswer*) {
    return jf::table("response", jf::field("authenticationToken", &phoneFactorAnswer::AuthenticationToken));
}
void from_json(const nlohmann::json& j, phoneFactorAnswer& a) { jf::Decode(j, a); }
}  // namespace

types::Result<std::string> Client::InitiateIMSPhoneFactor(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    request.SetValue(values);
    // Built on IAMEndpoint alone, so a custom TokenEndpoint has no effect here. Unlike GetToken,
    // no default response type is filled in, and the form may carry an empty "response_type".
    auto req = authentication::TokenFormRequest(config_.IAMEndpoint + "/identity/initiate_ims_2fa", config_.ClientID,
                                                config_.ClientSecret, values);
    phoneFactorAnswer answer;
    auto outcome = rest_.Do(req, rest::Target::Into(&answer));
    if (!outcome.ok()) return std::unexpected(mapError(outcome, texts_));
    return answer.AuthenticationToken;
}

types::Result<Endpoint> Client::GetEndpoint() {
    auto req = rest::GetRequest(config_.IAMEndpoint + "/identity/.well-known/openid-configuration");
    Endpoint endpoint;
    auto outcome = rest_.Do(req, rest::Target::Into(&endpoint));
    if (!outcome.ok()) return std::unexpected(mapError(outcome, texts_));
    return endpoint;
}

}  // namespace iam
