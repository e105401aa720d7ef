#include "as/plugin/api/endpoint.h"

#include <re2/re2.h>

#include <cstdlib>
#include <vector>

namespace as::api {

std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view element = path.substr(i, slash - i);
        if (element.empty() || element == ".") {
            // nothing
        } else if (element == "..") {
            if (!parts.empty()) parts.pop_back();  // ".." at the root is dropped
        } else {
            parts.push_back(element);
        }
        i = slash + 1;
    }
    if (parts.empty()) return "/";
    std::string out;
    for (auto p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out;
}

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
