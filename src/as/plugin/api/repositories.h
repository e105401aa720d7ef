#pragma once
// The plugin's two repositories: the application lookup at the Cloud Foundry API
// and the six operations of the auto-scaling service, both over the one shared,
// traced REST client of the process.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "as/plugin/api/api_client.h"
#include "as/plugin/models/models.h"
#include "sdk/common/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/plugin/plugin_context.h"

namespace as::api {

// The shared REST client, built at the first call (certificate checks from that
// context's SSL setting, traced), and an APIClient over it with `context`.
APIClient getRestClient(plugin::PluginContext& context);
// Replaces the shared REST client (tests put one over a fake or loopback transport
// here); null goes back to building it at the next call.
void SetSharedRestClient(std::shared_ptr<rest::Client> client);

// One page of the Cloud Foundry application list.
using models::AppsResponse;

inline constexpr std::string_view kCFErrorKind = "as.models.CFError";
inline constexpr std::string_view kServiceErrorKind = "as.models.Error";

class AppsRepository {
public:
    virtual ~AppsRepository() = default;
    // The first application of that name in the targeted space, or none.
    virtual types::Result<std::optional<models::Application>> FindByName(const std::string& name) = 0;
};

std::unique_ptr<AppsRepository> NewAppsRepository(plugin::PluginContext& context);

using TimePoint = std::chrono::system_clock::time_point;

class AutoscalingRepository {
public:
    virtual ~AutoscalingRepository() = default;
    virtual types::Status Attach(const std::string& appId, const nlohmann::json& policy) = 0;
    virtual types::Status Detach(const std::string& appId) = 0;
    virtual types::Result<models::DefaultValues> GetDefaultValues() = 0;
    virtual types::Result<models::HistoryResponse> GetHistory(const std::string& appId,
                                                              std::optional<TimePoint> startTime,
                                                              std::optional<TimePoint> endTime) = 0;
    virtual types::Result<models::Policy> GetPolicy(const std::string& appId) = 0;
    virtual types::Status UpdatePolicyStatus(const std::string& appId, bool enable) = 0;
};

// The service's endpoint is AS_SERVER when set, else the Cloud Foundry API endpoint
// with its first "api" replaced by "ScalingAPI".
std::unique_ptr<AutoscalingRepository> NewAutoscalingRepository(plugin::PluginContext& context);

class autoscalingRepository : public AutoscalingRepository {
public:
    autoscalingRepository(plugin::PluginContext& context, APIClient apiClient, std::string endpoint)
        : context_(&context), apiClient_(std::move(apiClient)), endpoint_(std::move(endpoint)) {}

    types::Status Attach(const std::string& appId, const nlohmann::json& policy) override;
    types::Status Detach(const std::string& appId) override;
    types::Result<models::DefaultValues> GetDefaultValues() override;
    types::Result<models::HistoryResponse> GetHistory(const std::string& appId, std::optional<TimePoint> startTime,
                                                      std::optional<TimePoint> endTime) override;
    types::Result<models::Policy> GetPolicy(const std::string& appId) override;
    types::Status UpdatePolicyStatus(const std::string& appId, bool enable) override;

    // The endpoint, then the path made from the printf-style `pathFormat`, regulated.
    // The endpoint is not a format: a "%" in it stays. Each text value is one path
    // segment, escaped: an identifier from an answer cannot leave its place.
    template <class... Args>
    std::string GetAPIFullUrl(const char* pathFormat, const Args&... values) const {
        return regulate(endpoint_ + fmt::sprintf(pathFormat, segment(values)...));
    }
    const std::string& endpoint() const { return endpoint_; }

private:
    static std::string regulate(std::string url);
    static std::string segment(const std::string& value) { return http::PathSegmentEscape(value); }
    template <class T>
    static const T& segment(const T& value) {
        return value;
    }
    types::Status exchange(rest::Request& request, const rest::Target& result);

    plugin::PluginContext* context_;
    APIClient apiClient_;
    std::string endpoint_;
};

}  // namespace as::api
