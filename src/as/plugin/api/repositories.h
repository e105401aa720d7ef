#pragma once
// The plugin's two repositories: the application lookup at the Cloud Foundry API
// and the six operations of the auto-scaling service. Both send through the REST
// client they are given (a run builds one and passes it to both), and every
// request of theirs takes one path: the user's access token added, one token
// refresh and one resend when the server answers 401, certificate and connection
// failures turned into messages a user can act on.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "as/plugin/api/endpoint.h"
#include "as/plugin/i18n/i18n.h"
#include "as/plugin/models/models.h"
#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/textfmt/textfmt.h"
#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/terminal/color.h"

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

// Looks applications up at `cfAPIEndpoint` in the space `spaceGUID`, with the
// tokens of `cf`; `colors` and `texts` are the run's, for the messages the
// requests word.
std::unique_ptr<AppsRepository> NewAppsRepository(std::shared_ptr<rest::Client> client, plugin::CFContext& cf,
                                                  std::string cfAPIEndpoint, std::string spaceGUID,
                                                  terminal::Palette colors, i18n::Translator texts);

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

// Sends to the service at `endpoint` (see autoscalingEndpoint for the one a run
// uses), with the tokens of `cf` and the run's `colors` and `texts`.
std::unique_ptr<AutoscalingRepository> NewAutoscalingRepository(std::shared_ptr<rest::Client> client,
                                                                plugin::CFContext& cf, std::string endpoint,
                                                                terminal::Palette colors, i18n::Translator texts);

class autoscalingRepository : public AutoscalingRepository {
public:
    autoscalingRepository(std::shared_ptr<rest::Client> client, plugin::CFContext& cf, std::string endpoint,
                          terminal::Palette colors, i18n::Translator texts)
        : client_(std::move(client)),
          cf_(&cf),
          endpoint_(std::move(endpoint)),
          colors_(colors),
          texts_(std::move(texts)) {}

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

    std::shared_ptr<rest::Client> client_;
    plugin::CFContext* cf_;
    std::string endpoint_;
    terminal::Palette colors_;
    i18n::Translator texts_;
};

// Recognises the failure the HTTP client reports for a request to a URL and turns
// certificate faults into InvalidSSLCert and connection failures into the text
// plus the proxy tip; anything else comes back unchanged. `host` is host[:port].
types::Error WrapNetworkErrors(const i18n::Translator& T, const std::string& host, const types::Error& error);

}  // namespace as::api
