#include "as/plugin/api/api_client.h"

#include <cctype>

#include "as/plugin/api/endpoint.h"
#include "as/plugin/errors/errors.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/types/text.h"
#include "sdk/skyloom/authentication/authentication.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::api {

using as::i18n::T;

APIClient NewAPIClient(std::shared_ptr<rest::Client> restClient, plugin::PluginContext& context) {
    return APIClient(std::move(restClient), context);
}

namespace {
// A chain that led to no trusted authority: which store it was checked against.
types::Error withTrustStore(types::Error e, const types::Error& cause) {
    if (auto store = http::TrustStoreOf(cause); !store.empty()) e.message += " (" + store + ")";
    return e;
}
}  // namespace

types::Error WrapNetworkErrors(const std::string& host, const types::Error& error) {
    if (!http::IsRequestError(error)) return error;
    if (error.Is(http::kind::UnknownAuthority))
        return withTrustStore(errors::NewInvalidSSLCert(host, T("unknown authority")).AsError(), error);
    if (error.Is(http::kind::HostnameMismatch))
        return errors::NewInvalidSSLCert(host, T("not valid for the requested host")).AsError();
    if (error.Is(http::kind::Certificate)) return withTrustStore(errors::NewInvalidSSLCert(host, "").AsError(), error);
    if (http::IsDialError(error)) {
        return types::Error(error.Text() + "\n" +
                                T("TIP: If you are behind a firewall and require an HTTP proxy, verify the "
                                  "https_proxy environment variable is correctly set. Else, check your network "
                                  "connection."),
                            error.kind);
    }
    return error;
}

namespace {
std::string hostOf(const std::string& rawUrl) {
    auto u = http::ParseURL(rawUrl);
    return u ? u->host : std::string();
}

// A refusal (401 or 403) from an origin that a redirect took the request to,
// without its credentials: it says nothing of the token, so nothing is refreshed;
// the user is told where the service answers instead.
std::optional<types::Error> refusedElsewhere(const rest::Request& request, const http::Response& response) {
    if (!response.otherOrigin || (response.statusCode != 401 && response.statusCode != 403)) return std::nullopt;
    std::string op = request.method.empty() ? std::string("GET") : request.method;
    for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    return types::Error(op + " \"" + response.otherOrigin->from.Redacted() + "\": redirected to " +
                        response.otherOrigin->to.Redacted() +
                        "; credentials are not sent to another origin: set the endpoint to that address");
}
}  // namespace

rest::Outcome APIClient::Do(rest::Request& request, const rest::Target& result, const rest::Target& errorValue) {
    rest::Outcome out = send(request, result, errorValue);
    // Whatever layer worded the failure, a password in a URL the user configured
    // (AS_SERVER, the API endpoint) is not shown.
    if (out.error) out.error->message = types::MaskURLPasswords(out.error->message);
    return out;
}

rest::Outcome APIClient::send(rest::Request& request, const rest::Target& result, const rest::Target& errorValue) {
    request.Set("Authorization", context_->CF().UAAToken());
    // What the first answer decodes into the error value is undone before a resend.
    auto restoreErrorValue = errorValue.Snapshot();

    if (Before) {
        if (auto st = Before(request); !st) {
            rest::Outcome out;
            out.response = http::Response{};
            out.error = st.error();
            return out;
        }
    }

    rest::Outcome out = restClient_->Do(request, result, errorValue);
    if (out.error && !out.errorResponse) out.error = WrapNetworkErrors(hostOf(request.rawUrl), *out.error);
    if (!out.response) {
        out.response = http::Response{};
        return out;
    }

    // What the refusal put into the error value is undone: the caller sees the error.
    auto refusal = [&](types::Error error) {
        restoreErrorValue();
        out.errorResponse.reset();
        out.error = std::move(error);
        return out;
    };
    if (auto elsewhere = refusedElsewhere(request, *out.response)) return refusal(*elsewhere);

    if (out.response->statusCode == 401) {
        auto refreshed = context_->CF().RefreshUAAToken();
        if (!refreshed) {
            // The refresh failure is the answer: what the 401 body put into the error
            // value is undone, so that a caller reading it sees the failure instead.
            restoreErrorValue();
            out.errorResponse.reset();
            if (refreshed.error().Is(authentication::kInvalidTokenError)) {
                out.error = types::Error(
                    T("\nYour login state has expired. Use '{{.Command}}' to relogin and try again.\n",
                      {{"Command", Colors.CommandColor("sk login")}}));
            } else {
                out.error = types::Error(
                    T("\nAuthentication failed. Unable to refresh auth token: {{.Error}}. Try again later.\n",
                      {{"Error", refreshed.error().Text()}}));
            }
            return out;
        }
        request.Set("Authorization", *refreshed);
        restoreErrorValue();
        // One resend only, whatever it answers; its failure is reported as it is.
        out = restClient_->Do(request, result, errorValue);
        if (out.response)
            if (auto elsewhere = refusedElsewhere(request, *out.response)) return refusal(*elsewhere);
    }

    if (out.errorResponse && OnError) {
        out.error = OnError(out.errorResponse->StatusCode, out.errorResponse->Message);
        if (!out.error) out.errorResponse.reset();
    }
    return out;
}

std::string APIClient::url(const std::string& path) const {
    if (!BaseURL) return path;
    return BaseURL() + cleanPath(path);
}

rest::Outcome APIClient::Get(const std::string& path, const rest::Target& result) {
    auto req = rest::GetRequest(url(path));
    return Do(req, result);
}

rest::Outcome APIClient::Post(const std::string& path, const nlohmann::json& body, const rest::Target& result) {
    auto req = rest::PostRequest(url(path));
    req.Body(body);
    return Do(req, result);
}

rest::Outcome APIClient::Put(const std::string& path, const nlohmann::json& body, const rest::Target& result) {
    auto req = rest::NewRequest("PUT", url(path));
    req.Body(body);
    return Do(req, result);
}

rest::Outcome APIClient::Patch(const std::string& path, const nlohmann::json& body, const rest::Target& result) {
    auto req = rest::NewRequest("PATCH", url(path));
    req.Body(body);
    return Do(req, result);
}

rest::Outcome APIClient::Delete(const std::string& path) {
    auto req = rest::DeleteRequest(url(path));
    return Do(req);
}

types::Result<Token> APIClient::GetToken(const rest::Client*) {
    return Token{context_->CF().UAAToken(), context_->CF().UAARefreshToken()};
}

types::Result<Token> APIClient::RefreshToken(const rest::Client*) {
    auto refreshed = context_->CF().RefreshUAAToken();
    if (!refreshed) return std::unexpected(refreshed.error());
    return GetToken();
}

}  // namespace as::api
