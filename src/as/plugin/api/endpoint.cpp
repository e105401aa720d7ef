#include "as/plugin/api/endpoint.h"

#include <re2/re2.h>

#include <cstdlib>

namespace as::api {

std::string regulateAPIEndpoint(std::string url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    if (url.find("://") == std::string::npos) url = "https://" + url;
    return url;
}

std::string autoscalingEndpoint(const std::string& cfAPIEndpoint) {
    const char* server = std::getenv("AS_SERVER");
    if (server != nullptr && *server != '\0') return server;
    static const RE2 firstAPI("^(.*?)api(.*)$");
    std::string endpoint = cfAPIEndpoint;
    RE2::Replace(&endpoint, firstAPI, "\\1ScalingAPI\\2");
    return endpoint;
}

}  // namespace as::api
