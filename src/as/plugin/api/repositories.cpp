/*
 * Builds the two repositories and holds the single path that their requests take to the Cloud
 * Foundry API and to the auto-scaling service. A public method builds a request, then hands it on
 * with a target for the result and another for the error body, either through `exchange` or, in
 * the application lookup, straight to `send`. `send` masks passwords in whatever
 * `authorisedExchange` reports, and that function adds the token, refreshes it on a 401 and
 * resends. On the way back the callers judge an outcome in a fixed order: the service's own
 * decoded error, then the error of the exchange, then a bare non-2xx status. The token lives in
 * the shared `CFContext`, which both repositories hold by pointer, so it must outlive them.
 */
#include "as/plugin/api/repositories.h"

#include <cctype>

#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "as/plugin/errors/errors.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/text/text.h"
#include "sdk/skyloom/authentication/authentication.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::api {


namespace {
// A chain that led to no trusted authority: which store it was checked against.
types::Error withTrustStore(types::Error e, const types::Error& cause) {
    // The store is read from the original failure, because `e` is a freshly worded error that
    // knows nothing of it. Without a store the message stays as it is, with no empty parentheses.
    if (auto store = http::TrustStoreOf(cause); !store.empty()) e.message += " (" + store + ")";
    return e;
}
}  // namespace

// The failure kind decides the wording, not the text. The two exact certificate kinds are tested
// before the general one, which has no reason to give and so passes an empty one.
types::Error WrapNetworkErrors(const i18n::Translator& T, const std::string& host, const types::Error& error) {
    if (!http::IsRequestError(error)) return error;
    if (error.Is(http::kind::UnknownAuthority))
        return withTrustStore(errors::NewInvalidSSLCert(host, T("unknown authority")).AsError(T), error);
    if (error.Is(http::kind::HostnameMismatch))
        return errors::NewInvalidSSLCert(host, T("not valid for the requested host")).AsError(T);
    if (error.Is(http::kind::Certificate)) return withTrustStore(errors::NewInvalidSSLCert(host, "").AsError(T), error);
    if (http::IsDialError(error)) {
        // The kind is carried over, so a caller can still tell a refused connection from a failed
        // lookup after the tip is added.
        return types::Error(error.Text() + "\n" +
                                T("TIP: If you are behind a firewall and require an HTTP proxy, verify the "
                                  "https_proxy environment variable is correctly set. Else, check your network "
                                  "connection."),
                            error.kind);
    }
    return error;
}

namespace {

// A URL that does not parse gives an empty host, so wording an error cannot itself fail.
std::string hostOf(const std::string& rawUrl) {
    auto u = http::ParseURL(rawUrl);
    return u ? u->host : std::string();
}

// A refusal (401 or 403) from an origin that a redirect took the request to,
// without its credentials: it says nothing of the token, so nothing is refreshed;
// the user is told where the service answers instead.
std::optional<types::Error> refusedElsewhere(const rest::Request& request, const http::Response& response) {
    // Both conditions are needed: a 401 from the configured origin must still lead to a refresh,
    // and a redirected 200 is an ordinary answer.
    if (!response.otherOrigin || (response.statusCode != 401 && response.statusCode != 403)) return std::nullopt;
    std::string op = request.method.empty() ? std::string("GET") : request.method;
    // The loop starts at 1 to keep the first capital: "DELETE" becomes "Delete", the form in which
    // the HTTP client's messages name an operation. The cast to unsigned char is needed because
    // `tolower` is undefined for negative values.
    for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    return types::Error(op + " \"" + response.otherOrigin->from.Redacted() + "\": redirected to " +
                        response.otherOrigin->to.Redacted() +
                        "; credentials are not sent to another origin: set the endpoint to that address");
}

// The one exchange both repositories make: the access token of `cf` added; on a
// 401, the token refreshed through `cf` and the request sent once more with the
// new one, whatever that answers; a failure to connect or to trust the server
// worded for the user. What the first answer decoded into `errorValue` is undone
// before a resend, and when a refusal or a failed refresh is the answer.
rest::Outcome authorisedExchange(rest::Client& client, plugin::CFContext& cf, const terminal::Palette& colors,
                                 const i18n::Translator& T, rest::Request& request, const rest::Target& result, const rest::Target& errorValue) {
    request.Set("Authorization", cf.UAAToken());
    // The snapshot must be taken before the first send. Taken later, it would hold the 401's
    // decoded body and restore exactly what has to go.
    auto restoreErrorValue = errorValue.Snapshot();

    rest::Outcome out = client.Do(request, result, errorValue);
    // Only failures without an answer from the server are reworded; an error response keeps its
    // own text.
    if (out.error && !out.errorResponse) out.error = WrapNetworkErrors(T, hostOf(request.rawUrl), *out.error);
    if (!out.response) return out;

    // Makes `error` the one thing the callers see. They look at the decoded error value before
    // `out.error`, so a leftover message such as "token expired" would hide the new error if it
    // were not restored first.
    auto refusal = [&](types::Error error) {
        restoreErrorValue();
        out.errorResponse.reset();
        out.error = std::move(error);
        return out;
    };
    // This comes before the 401 test, so a 401 from a redirect target cannot start a refresh.
    if (auto elsewhere = refusedElsewhere(request, *out.response)) return refusal(*elsewhere);
    if (out.response->statusCode != 401) return out;

    auto refreshed = cf.RefreshUAAToken();
    if (!refreshed) {
        // An invalid token can only be cured by a new login; other refresh failures may pass, so
        // that message carries the cause and suggests a later try.
        if (refreshed.error().Is(authentication::kInvalidTokenError))
            return refusal(types::Error(T("\nYour login state has expired. Use '{{.Command}}' to relogin and try again.\n",
                                          {{"Command", colors.CommandColor("sk login")}})));
        return refusal(
            types::Error(T("\nAuthentication failed. Unable to refresh auth token: {{.Error}}. Try again later.\n",
                           {{"Error", refreshed.error().Text()}})));
    }
    request.Set("Authorization", *refreshed);
    // Clears the first answer's error before the resend; a successful second answer would not
    // overwrite it, and the call would be reported as failed.
    restoreErrorValue();
    out = client.Do(request, result, errorValue);
    // The second send follows redirects too, so its refusal is checked again. A second 401 from
    // the same origin is returned as it is, which limits a call to one refresh.
    if (out.response)
        if (auto elsewhere = refusedElsewhere(request, *out.response)) return refusal(*elsewhere);
    return out;
}

// authorisedExchange, and whatever layer worded a failure, a password in a URL
// the user configured (AS_SERVER, the API endpoint) is not shown.
rest::Outcome send(rest::Client& client, plugin::CFContext& cf, const terminal::Palette& colors,
                   const i18n::Translator& T, rest::Request& request, const rest::Target& result,
                   const rest::Target& errorValue) {
    rest::Outcome out = authorisedExchange(client, cf, colors, T, request, result, errorValue);
    if (out.error) out.error->message = types::MaskURLPasswords(out.error->message);
    return out;
}

bool is2xx(int status) { return status >= 200 && status <= 299; }

// A non-2xx answer that nothing else reported is a failure, never a success.
types::Status unreportedFailure(const rest::Outcome& out) {
    // An outcome without a response passes as success here, so callers must test `out.error`
    // first. A 404 whose body held no recognised error ends up in this branch with its status and
    // body.
    if (out.response && !is2xx(out.response->statusCode)) {
        rest::ErrorResponse er{out.response->statusCode, out.response->body};
        return types::Fail(er.Error(), std::string(rest::kErrorResponseKind));
    }
    return {};
}

class appsRepository : public AppsRepository {
public:
    appsRepository(std::shared_ptr<rest::Client> client, plugin::CFContext& cf, std::string endpoint,
                   std::string spaceGUID, terminal::Palette colors, i18n::Translator texts)
        : client_(std::move(client)),
          cf_(&cf),
          endpoint_(std::move(endpoint)),
          spaceGUID_(std::move(spaceGUID)),
          colors_(colors),
          texts_(std::move(texts)) {}

    types::Result<std::optional<models::Application>> FindByName(const std::string& name) override {
        // The endpoint is an argument of the format, not part of it, so a "%" in it does no harm.
        // The space GUID is escaped to stay one path segment.
        auto req = rest::GetRequest(fmt::sprintf("%s/v2/spaces/%s/apps", endpoint_, http::PathSegmentEscape(spaceGUID_)));
        req.Query("q", "name:" + name);

        AppsResponse apps;
        models::CFError cfError;
        auto out = send(*client_, *cf_, colors_, texts_, req, rest::Target::Into(&apps), rest::Target::Into(&cfError));
        // A non-empty `ErrorCode` marks a real Cloud Foundry error. It is checked first because
        // its text says more than the generic status message, which serves bodies without a code.
        if (!cfError.ErrorCode.empty()) return types::Fail(cfError.Text(), std::string(kCFErrorKind));
        if (out.error) return std::unexpected(*out.error);
        if (auto st = unreportedFailure(out); !st) return std::unexpected(st.error());
        // No match is a success with an empty optional, distinct from a failed lookup. With
        // several matches the first in the server's order wins.
        if (apps.Resources.empty()) return std::optional<models::Application>();
        return std::optional<models::Application>(apps.Resources.front());
    }

private:
    std::shared_ptr<rest::Client> client_;
    // Not owned: the context must outlive the repository. It is a pointer to the live context so
    // that a refreshed token is seen by later requests.
    plugin::CFContext* cf_;
    std::string endpoint_;
    std::string spaceGUID_;
    terminal::Palette colors_;
    i18n::Translator texts_;
};

}  // namespace

std::unique_ptr<AppsRepository> NewAppsRepository(std::shared_ptr<rest::Client> client, plugin::CFContext& cf,
                                                  std::string cfAPIEndpoint, std::string spaceGUID,
                                                  terminal::Palette colors, i18n::Translator texts) {
    return std::make_unique<appsRepository>(std::move(client), cf, std::move(cfAPIEndpoint), std::move(spaceGUID),
                                            colors, std::move(texts));
}

std::unique_ptr<AutoscalingRepository> NewAutoscalingRepository(std::shared_ptr<rest::Client> client,
                                                                plugin::CFContext& cf, std::string endpoint,
                                                                terminal::Palette colors, i18n::Translator texts) {
    return std::make_unique<autoscalingRepository>(std::move(client), cf, std::move(endpoint), colors,
                                                   std::move(texts));
}

// Sends through the common path and settles which failure is reported. `result` may be filled even
// when an error comes back, so callers return their value only on success.
types::Status autoscalingRepository::exchange(rest::Request& request, const rest::Target& result) {
    models::Error serviceError;
    auto out = send(*client_, *cf_, colors_, texts_, request, result, rest::Target::Into(&serviceError));
    if (!serviceError.Message.empty()) return types::Fail(serviceError.Text(), std::string(kServiceErrorKind));
    if (out.error) return std::unexpected(*out.error);
    return unreportedFailure(out);
}

types::Status autoscalingRepository::Attach(const std::string& appId, const nlohmann::json& policy) {
    auto req = rest::NewRequest("PUT", GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", appId));
    req.Body(policy);
    // The empty target means no body is decoded, so an empty 200 answer counts as success.
    return exchange(req, {});
}

types::Status autoscalingRepository::Detach(const std::string& appId) {
    auto req = rest::DeleteRequest(GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", appId));
    return exchange(req, {});
}

types::Result<models::DefaultValues> autoscalingRepository::GetDefaultValues() {
    auto req = rest::GetRequest(GetAPIFullUrl("/settings/policy/default"));
    models::DefaultValues values;
    if (auto st = exchange(req, rest::Target::Into(&values)); !st) return std::unexpected(st.error());
    return values;
}

namespace {
// Whole seconds times 1000: the fraction of a second is dropped.
std::string unixMillis(TimePoint t) {
    // `floor` rounds towards the past, also before 1970: 1600000000.999 s becomes 1600000000, then
    // "1600000000000".
    auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    return std::to_string(static_cast<long long>(seconds) * 1000);
}
}  // namespace

types::Result<models::HistoryResponse> autoscalingRepository::GetHistory(const std::string& appId,
                                                                         std::optional<TimePoint> startTime,
                                                                         std::optional<TimePoint> endTime) {
    // The URL is completed before the query is added, and its trailing slash is dropped there: the
    // request goes to ".../scalinghistory?endTime=...".
    auto req = rest::GetRequest(GetAPIFullUrl("/v1/autoscaler/apps/%s/scalinghistory/", appId));
    // A missing bound is left out of the query rather than sent as zero, which would name a real
    // instant.
    if (startTime) req.Query("startTime", unixMillis(*startTime));
    if (endTime) req.Query("endTime", unixMillis(*endTime));
    models::HistoryResponse history;
    if (auto st = exchange(req, rest::Target::IntoWith(&history, models::DecodeHistory)); !st) return std::unexpected(st.error());
    return history;
}

types::Result<models::Policy> autoscalingRepository::GetPolicy(const std::string& appId) {
    auto req = rest::GetRequest(GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", appId));
    models::Policy policy;
    if (auto st = exchange(req, rest::Target::Into(&policy)); !st) return std::unexpected(st.error());
    return policy;
}

types::Status autoscalingRepository::UpdatePolicyStatus(const std::string& appId, bool enable) {
    auto req = rest::NewRequest("PUT", GetAPIFullUrl("/v1/autoscaler/apps/%s/policy/status", appId));
    // The double braces make an object, {"enable":true}. With single braces the library would
    // build the array ["enable",true].
    req.Body(nlohmann::ordered_json{{"enable", enable}});
    return exchange(req, {});
}

}  // namespace as::api
