/*
 * Trades token requests for UAA tokens and links or unlinks an IAM login. GetToken does the form
 * exchange, and ConnectToIAM only prepares a request for it; DisconnectIAM posts without a form
 * and decodes no answer. In all of them a failed outcome passes through mapError, which looks for
 * a UAA error in the body and otherwise keeps the REST client's error.
 */
#include "sdk/skyloom/authentication/uaa/uaa.h"

#include <nlohmann/json.hpp>

#include "sdk/common/json/json_record.h"

namespace uaa {

namespace jf = types::json_fields;

// Filled by position: endpoint, client identifier, secret. All three are strings, so reordering
// the struct's members would still compile but mix them up.
Config DefaultConfig(std::string uaaEndpoint) { return Config{std::move(uaaEndpoint), "cf", ""}; }

Client NewClient(Config config, rest::Client restClient, i18n::Translator texts) {
    return Client(std::move(config), std::move(restClient), std::move(texts));
}

// The members of the service's answers; a wrong kind fails the whole read with a
// text naming the member, as the REST client reports decoding failures.
constexpr auto jsonFields(const Token*) {
    return jf::table("Token", jf::field("access_token", &Token::AccessToken),
                     jf::field("refresh_token", &Token::RefreshToken), jf::field("token_type", &Token::TokenType),
                     jf::field("expires_in", &Token::Expiry), jf::field("scope", &Token::Scope));
}

constexpr auto jsonFields(const APIError*) {
    return jf::table("APIError", jf::field("error", &APIError::ErrorCode),
                     jf::field("error_description", &APIError::Description));
}

void from_json(const nlohmann::json& j, Token& t) { jf::Decode(j, t); }
void from_json(const nlohmann::json& j, APIError& e) { jf::Decode(j, e); }

types::Error mapError(const rest::Outcome& outcome, const i18n::Translator& t) {
    types::Error err = outcome.error.value_or(types::Error("unknown error"));
    if (!outcome.errorResponse) return err;
    APIError apiErr;
    try {
        from_json(nlohmann::json::parse(outcome.errorResponse->Message), apiErr);
    } catch (const std::exception&) {
        // Covers a body that is not JSON, such as a gateway's HTML page, and a member of the wrong
        // kind, such as {"error":5}.
        return err;
    }
    if (apiErr.ErrorCode.empty()) return err;
    // The spelling with a hyphen is matched exactly; "invalid_token" with an underscore falls
    // through to the server error below.
    if (apiErr.ErrorCode == "invalid-token") return authentication::NewInvalidTokenError(t, apiErr.Description);
    if (apiErr.ErrorCode == "invalid_grant") return authentication::NewInvalidGrantTypeError(t, apiErr.Description);
    return authentication::NewServerError(t, outcome.errorResponse->StatusCode, apiErr.ErrorCode, apiErr.Description);
}

types::Result<Token> Client::GetToken(const authentication::TokenRequest& request) {
    authentication::FormValues values;
    request.SetValue(values);
    // Runs after SetValue, which has already written an empty "response_type" for such a request.
    if (request.ResponseTypes().empty()) values["response_type"] = {authentication::UAAResponseType.String()};

    // An empty scope always goes first.
    auto& scope = values["scope"];
    // The lookup above creates the list if the request set no scope, so the form then ends in
    // "scope=". With a scope "x" the list becomes "" and "x".
    scope.insert(scope.begin(), "");
    auto req = authentication::TokenFormRequest(config_.UAAEndpoint + "/oauth/token", config_.ClientID,
                                                config_.ClientSecret, values);

    Token token;
    auto outcome = rest_.Do(req, rest::Target::Into(&token));
    if (!outcome.ok()) return std::unexpected(mapError(outcome, texts_));
    return token;
}

types::Result<Token> Client::ConnectToIAM(const std::string& iamToken) {
    // Names no response type, so GetToken fills in the UAA one.
    auto r = authentication::NewTokenRequest(authentication::IAMTokenGrant);
    r.SetTokenParam("iam_token", iamToken);
    return GetToken(r);
}

types::Status Client::DisconnectIAM(const std::string& uaaToken) {
    auto req = rest::PostRequest(config_.UAAEndpoint + "/oauth/token/disconnect");
    // The token becomes the whole header value, so the caller passes it with its scheme, as in
    // "bearer u".
    req.Set("Authorization", uaaToken);
    // No decoding target is given, so an empty body counts as success here, whereas GetToken
    // reports it as an error.
    auto outcome = rest_.Do(req);
    if (!outcome.ok()) return std::unexpected(mapError(outcome, texts_));
    return {};
}

}  // namespace uaa
