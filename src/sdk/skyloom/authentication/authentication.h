#pragma once
// Token requests shared by the UAA and IAM clients, and the errors of the token
// services. The errors travel as types::Error; `kind` tells them apart so that the
// plugin's request path can recognise an expired login.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"

namespace authentication {

// Form fields of a token request: name -> values.
using FormValues = std::map<std::string, std::vector<std::string>>;

class GrantType {
public:
    explicit GrantType(std::string v) : value_(std::move(v)) {}
    const std::string& String() const { return value_; }
    bool operator==(const GrantType&) const = default;

private:
    std::string value_;
};

class ResponseType {
public:
    explicit ResponseType(std::string v) : value_(std::move(v)) {}
    const std::string& String() const { return value_; }
    bool operator==(const ResponseType&) const = default;

private:
    std::string value_;
};

inline const GrantType RefreshTokenGrant{"refresh_token"};
inline const GrantType IAMTokenGrant{"iam_token"};
inline const ResponseType UAAResponseType{"uaa"};
inline const ResponseType IAMResponseType{"cloud_iam"};

class TokenRequest;
using TokenOption = std::function<void(TokenRequest&)>;

class TokenRequest {
public:
    explicit TokenRequest(authentication::GrantType g) : grantType_(std::move(g)) {}

    const authentication::GrantType& GrantType() const { return grantType_; }
    const std::vector<ResponseType>& ResponseTypes() const { return responseTypes_; }
    const FormValues& Params() const { return params_; }

    TokenRequest& SetResponseType(std::vector<ResponseType> types);
    TokenRequest& SetTokenParam(const std::string& name, std::string value);
    TokenRequest& WithOption(const TokenOption& option);

    // Writes grant_type, response_type (joined with ",", empty when none) and every
    // parameter (last value wins) into `values`; other fields stay.
    void SetValue(FormValues& values) const;

private:
    authentication::GrantType grantType_;
    FormValues params_;
    std::vector<ResponseType> responseTypes_;
};

TokenRequest NewTokenRequest(GrantType grantType);

// Grant "refresh_token" with the refresh token as parameter, then the options: the
// refresh request of both token services.
TokenRequest RefreshTokenRequest(const std::string& refreshToken, const std::vector<TokenOption>& options = {});

// A form POST to a token service at `url`: Basic authorization with the client's
// identifier and secret, `values` as the form fields. The form carries tokens,
// passwords or passcodes, so a redirect to another origin is refused.
rest::Request TokenFormRequest(const std::string& url, std::string_view clientID, std::string_view clientSecret,
                               const FormValues& values);

// Error kinds of the token services.
inline constexpr std::string_view kInvalidTokenError = "authentication.InvalidTokenError";
inline constexpr std::string_view kRefreshTokenExpiryError = "authentication.RefreshTokenExpiryError";
inline constexpr std::string_view kInvalidGrantTypeError = "authentication.InvalidGrantTypeError";
inline constexpr std::string_view kServerError = "authentication.ServerError";
inline constexpr std::string_view kExternalAuthenticationError = "authentication.ExternalAuthenticationError";

// Texts are translated with the host layer's catalogue.
types::Error NewInvalidTokenError(const i18n::Translator& t, const std::string& description);
types::Error NewRefreshTokenExpiryError(const std::string& description);
types::Error NewInvalidGrantTypeError(const i18n::Translator& t, const std::string& description);
types::Error NewServerError(const i18n::Translator& t, int statusCode, const std::string& errorCode,
                            const std::string& description);
types::Error NewExternalAuthenticationError(const i18n::Translator& t, const std::string& errorCode,
                                            const std::string& errorMessage);

// "Basic " and the standard Base64 of "id:secret", as both token services expect.
std::string BasicAuthorization(std::string_view clientID, std::string_view clientSecret);

}  // namespace authentication
