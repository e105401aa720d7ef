/*
 * Builds the form requests that fetch tokens and the errors that report their refusal. A request
 * object gathers a grant type, response types and parameters, then writes them into a map of form
 * values, which becomes a POST with Basic authorization. The error makers put the service's words
 * through one cleaning step and attach a kind, so callers can tell failures apart without reading
 * the translated text.
 */
#include "sdk/skyloom/authentication/authentication.h"

#include "sdk/common/base64/base64.h"
#include "sdk/common/text/text.h"
#include "sdk/i18n/i18n.h"

namespace authentication {

TokenRequest NewTokenRequest(GrantType grantType) { return TokenRequest(std::move(grantType)); }

TokenRequest RefreshTokenRequest(const std::string& refreshToken, const std::vector<TokenOption>& options) {
    auto r = NewTokenRequest(RefreshTokenGrant);
    r.SetTokenParam("refresh_token", refreshToken);
    // Options run after the refresh token is set, so one that sets the same parameter replaces it.
    for (const auto& o : options) r.WithOption(o);
    return r;
}

rest::Request TokenFormRequest(const std::string& url, std::string_view clientID, std::string_view clientSecret,
                               const FormValues& values) {
    auto req = rest::PostRequest(url);
    req.bodyCarriesCredentials = true;
    req.Set("Authorization", BasicAuthorization(clientID, clientSecret));
    // A name with several values is sent as one field per value.
    for (const auto& [name, list] : values)
        for (const auto& v : list) req.Field(name, v);
    return req;
}

TokenRequest& TokenRequest::SetResponseType(std::vector<ResponseType> types) {
    responseTypes_ = std::move(types);
    return *this;
}

TokenRequest& TokenRequest::SetTokenParam(const std::string& name, std::string value) {
    // Replaces the whole list, so setting a name twice keeps only the second value.
    params_[name] = {std::move(value)};
    return *this;
}

TokenRequest& TokenRequest::WithOption(const TokenOption& option) {
    // An empty option is skipped, since calling it would throw std::bad_function_call.
    if (option) option(*this);
    return *this;
}

// Parameters are written last, so one named "grant_type" or "response_type" overrides the value
// set here.
void TokenRequest::SetValue(FormValues& values) const {
    values["grant_type"] = {grantType_.String()};
    std::string joined;
    // The comma goes before every entry but the first: uaa and cloud_iam give "uaa,cloud_iam".
    for (size_t i = 0; i < responseTypes_.size(); ++i) {
        if (i > 0) joined += ",";
        joined += responseTypes_[i].String();
    }
    values["response_type"] = {joined};
    for (const auto& [name, list] : params_) {
        // A name without values leaves any field already in the map untouched.
        if (!list.empty()) values[name] = {list.back()};
    }
}

// The descriptions and codes below are the token service's own texts; they end
// up in messages for the user, so they are made fit to show here.
types::Error NewInvalidTokenError(const i18n::Translator& t, const std::string& description) {
    return types::Error(t("Invalid token: ") + types::ServerText(description), std::string(kInvalidTokenError));
}

// Takes no translator because the text is the service's description alone, with no prefix of ours.
types::Error NewRefreshTokenExpiryError(const std::string& description) {
    return types::Error(types::ServerText(description), std::string(kRefreshTokenExpiryError));
}

types::Error NewInvalidGrantTypeError(const i18n::Translator& t, const std::string& description) {
    return types::Error(t("Invalid grant type: ") + types::ServerText(description), std::string(kInvalidGrantTypeError));
}

types::Error NewServerError(const i18n::Translator& t, int statusCode, const std::string& errorCode, const std::string& description) {
    // The placeholders are filled by name, so a translation may reorder them. The status code is
    // our own number and needs no cleaning.
    return types::Error(t("Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: {{.Message}}",
                                {{"StatusCode", std::to_string(statusCode)},
                                 {"ErrorCode", types::ServerText(errorCode)},
                                 {"Message", types::ServerText(description)}}),
                        std::string(kServerError));
}

types::Error NewExternalAuthenticationError(const i18n::Translator& t, const std::string& errorCode, const std::string& errorMessage) {
    return types::Error(t("External authentication failed. Error code: {{.ErrorCode}}, message: {{.Message}}",
                                {{"ErrorCode", types::ServerText(errorCode)}, {"Message", types::ServerText(errorMessage)}}),
                        std::string(kExternalAuthenticationError));
}

// For "id" and "secret" the result is "Basic aWQ6c2VjcmV0". The identifier must not contain a
// colon, because the receiver splits at the first one; an empty secret still leaves the colon in
// place.
std::string BasicAuthorization(std::string_view clientID, std::string_view clientSecret) {
    std::string plain;
    plain.reserve(clientID.size() + 1 + clientSecret.size());
    plain.append(clientID).append(":").append(clientSecret);
    return "Basic " + base64::EncodeStd(plain);
}

}  // namespace authentication
