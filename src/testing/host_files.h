#pragma once
// Test support (header only): the real plugin context over host files written into
// a temporary configuration directory, with the token refresh the test chooses.
#include <memory>
#include <string>
#include <vector>

#include "sdk/plugin/context.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/configuration/core_config/core_config.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace testsupport {

class HostFiles {
public:
    // A logged-in user with a targeted space; `uaaEndpoint` is the token service.
    explicit HostFiles(const std::string& apiEndpoint = "https://api.test",
                       const std::string& uaaEndpoint = "http://127.0.0.1:9") {
        testsupport::WriteFile(
            cfPath(), R"({"ConfigVersion": 3, "Target": ")" + apiEndpoint + R"(", "APIVersion": "2.150.0",
  "AuthorizationEndpoint": ")" + uaaEndpoint + R"(", "AccessToken": "bearer old",
  "RefreshToken": "refresh-old", "HostKey": [1, 2], "Unknown": {"kept": true},
  "SpaceFields": {"GUID": "space-guid", "Name": "dev", "AllowSSH": true}})");
        testsupport::WriteFile(mainPath(), R"({"SDKVersion": "0.3.0", "SSLDisabled": false})");
    }

    void SetSSLDisabled(bool disabled) {
        testsupport::WriteFile(mainPath(), std::string(R"({"SDKVersion": "0.3.0", "SSLDisabled": )") +
                                                   (disabled ? "true" : "false") + "}");
    }

    std::string cfPath() const { return dir_.file(".cf/config.json"); }
    std::string mainPath() const { return dir_.file("config.json"); }
    std::string cfFile() const { return testsupport::ReadFile(cfPath()); }

    // The real token clients over a libcurl transport of their own.
    static plugin::TokenRefreshers defaultRefreshers() {
        auto transport = http::NewCurlTransport();
        return plugin::NewTokenRefreshers([transport] { return transport; }, HostEnglishSource());
    }

    // A context over the files; the refreshers default to the real token clients.
    std::unique_ptr<plugin::PluginContext> Context(plugin::TokenRefreshers refreshers = defaultRefreshers()) {
        auto repo = core_config::NewCoreConfigFromPath(
            cfPath(), mainPath(), [this](const types::Error& e) { errors.push_back(e.message); }, saveCalls);
        return plugin::createPluginContext(dir_.file("plugins/auto-scaling"), std::move(repo), std::move(refreshers),
                                           HostEnglishSource());
    }

    std::vector<std::string> errors;  // configuration errors reported by the store
    // The durable save's system calls of the contexts made after it is set (none:
    // the system's own).
    file_helpers::SaveCalls* saveCalls = nullptr;

private:
    testsupport::ScopedTempDir dir_;
};

// A UAA refresher that answers from the test and counts its calls.
inline plugin::TokenRefresher Answering(types::Result<plugin::RefreshedTokens> answer, int* calls) {
    return [answer, calls](const std::string&, const std::string&) {
        if (calls) ++*calls;
        return answer;
    };
}

}  // namespace testsupport
