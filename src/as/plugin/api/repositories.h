#pragma once
// The plugin's two repositories: the application lookup at the Cloud Foundry API
// and the six operations of the auto-scaling service, each over the APIClient it
// is given (a run builds one and passes it to both).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sdk/common/textfmt/textfmt.h"
#include <nlohmann/json.hpp>

#include "as/plugin/api/api_client.h"
#include "as/plugin/api/endpoint.h"
#include "as/plugin/models/models.h"
#include "sdk/common/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/http/http.h"

namespace as::api {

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

// Looks applications up at `cfAPIEndpoint` in the space `spaceGUID`.
std::unique_ptr<AppsRepository> NewAppsRepository(APIClient apiClient, std::string cfAPIEndpoint,
                                                  std::string spaceGUID);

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

// Sends to the service at `endpoint` (see autoscalingEndpoint for the one a run uses).
std::unique_ptr<AutoscalingRepository> NewAutoscalingRepository(APIClient apiClient, std::string endpoint);

class autoscalingRepository : public AutoscalingRepository {
public:
    autoscalingRepository(APIClient apiClient, std::string endpoint)
        : apiClient_(std::move(apiClient)), endpoint_(std::move(endpoint)) {}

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
        return regulateAPIEndpoint(endpoint_ + textfmt::Sprintf(pathFormat, segment(values)...));
    }
    const std::string& endpoint() const { return endpoint_; }

private:
    static std::string segment(const std::string& value) { return http::PathSegmentEscape(value); }
    template <class T>
    static const T& segment(const T& value) {
        return value;
    }
    types::Status exchange(rest::Request& request, const rest::Target& result);

    APIClient apiClient_;
    std::string endpoint_;
};

}  // namespace as::api
