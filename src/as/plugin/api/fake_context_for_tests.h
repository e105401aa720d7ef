#pragma once
// Test support (header only): a plugin context whose answers the test sets, and
// whose token refresh runs a function the test supplies.
#include <functional>
#include <string>

#include "sdk/plugin/plugin_context.h"

namespace as::api::testing {

class FakeCFContext : public plugin::CFContext {
public:
    bool HasTargetedSpace() override { return !space.GUID.empty(); }
    ::models::SpaceFields CurrentSpace() override { return space; }
    std::string APIEndpoint() override { return apiEndpoint; }
    std::string UAAToken() override { return uaaToken; }
    std::string UAARefreshToken() override { return uaaRefreshToken; }
    types::Result<std::string> RefreshUAAToken() override {
        ++refreshCalls;
        if (!refresh) return types::Fail("no refresh in this test");
        auto r = refresh();
        if (r) uaaToken = *r;
        return r;
    }

    ::models::SpaceFields space{"space-guid", "dev", false};
    std::string apiEndpoint = "https://api.test";
    std::string uaaToken = "bearer old";
    std::string uaaRefreshToken = "refresh-old";
    std::function<types::Result<std::string>()> refresh;
    int refreshCalls = 0;
};

class FakeContext : public plugin::PluginContext {
public:
    bool IsLoggedIn() override { return true; }
    plugin::CFContext& CF() override { return cf; }
    std::string Trace() override { return {}; }
    bool IsSSLDisabled() override { return sslDisabled; }
    std::string Locale() override { return "en_US"; }

    FakeCFContext cf;
    bool sslDisabled = false;
};

}  // namespace as::api::testing
