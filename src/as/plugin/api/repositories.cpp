#include "as/plugin/api/repositories.h"

#include <fmt/printf.h>

#include "sdk/skyloom/http/http.h"

namespace as::api {

namespace {

bool is2xx(int status) { return status >= 200 && status <= 299; }

// A non-2xx answer that nothing else reported is a failure, never a success.
types::Status unreportedFailure(const rest::Outcome& out) {
    if (out.response && !is2xx(out.response->statusCode)) {
        rest::ErrorResponse er{out.response->statusCode, out.response->body};
        return types::Fail(er.Error(), std::string(rest::kErrorResponseKind));
    }
    return {};
}

class appsRepository : public AppsRepository {
public:
    appsRepository(APIClient apiClient, std::string endpoint, std::string spaceGUID)
        : apiClient_(std::move(apiClient)), endpoint_(std::move(endpoint)), spaceGUID_(std::move(spaceGUID)) {}

    types::Result<std::optional<models::Application>> FindByName(const std::string& name) override {
        auto req = rest::GetRequest(fmt::sprintf("%s/v2/spaces/%s/apps", endpoint_, http::PathSegmentEscape(spaceGUID_)));
        req.Query("q", "name:" + name);

        AppsResponse apps;
        models::CFError cfError;
        auto out = apiClient_.Do(req, rest::Target::Into(&apps), rest::Target::Into(&cfError));
        if (!cfError.ErrorCode.empty()) return types::Fail(cfError.Text(), std::string(kCFErrorKind));
        if (out.error) return std::unexpected(*out.error);
        if (auto st = unreportedFailure(out); !st) return std::unexpected(st.error());
        if (apps.Resources.empty()) return std::optional<models::Application>();
        return std::optional<models::Application>(apps.Resources.front());
    }

private:
    APIClient apiClient_;
    std::string endpoint_;
    std::string spaceGUID_;
};

}  // namespace

std::unique_ptr<AppsRepository> NewAppsRepository(APIClient apiClient, std::string cfAPIEndpoint,
                                                  std::string spaceGUID) {
    return std::make_unique<appsRepository>(std::move(apiClient), std::move(cfAPIEndpoint), std::move(spaceGUID));
}

std::unique_ptr<AutoscalingRepository> NewAutoscalingRepository(APIClient apiClient, std::string endpoint) {
    return std::make_unique<autoscalingRepository>(std::move(apiClient), std::move(endpoint));
}

types::Status autoscalingRepository::exchange(rest::Request& request, const rest::Target& result) {
    models::Error serviceError;
    auto out = apiClient_.Do(request, result, rest::Target::Into(&serviceError));
    if (!serviceError.Message.empty()) return types::Fail(serviceError.Text(), std::string(kServiceErrorKind));
    if (out.error) return std::unexpected(*out.error);
    return unreportedFailure(out);
}

types::Status autoscalingRepository::Attach(const std::string& appId, const nlohmann::json& policy) {
    auto req = rest::NewRequest("PUT", GetAPIFullUrl("/v1/autoscaler/apps/%s/policy", appId));
    req.Body(policy);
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
    auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    return std::to_string(static_cast<long long>(seconds) * 1000);
}
}  // namespace

types::Result<models::HistoryResponse> autoscalingRepository::GetHistory(const std::string& appId,
                                                                         std::optional<TimePoint> startTime,
                                                                         std::optional<TimePoint> endTime) {
    auto req = rest::GetRequest(GetAPIFullUrl("/v1/autoscaler/apps/%s/scalinghistory/", appId));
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
    req.Body(nlohmann::ordered_json{{"enable", enable}});
    return exchange(req, {});
}

}  // namespace as::api
