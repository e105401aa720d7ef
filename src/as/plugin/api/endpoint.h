#pragma once
// URL helpers of the service access layer.
#include <string>

namespace as::api {

// Drops one trailing "/" and puts "https://" in front when there is no scheme.
std::string regulateAPIEndpoint(std::string url);

// The auto-scaling service's endpoint: AS_SERVER when set and not empty, else the
// Cloud Foundry API endpoint with its first "api" replaced by "ScalingAPI".
std::string autoscalingEndpoint(const std::string& cfAPIEndpoint);

}  // namespace as::api
