#include "sdk/plugin/plugin.h"

namespace plugin {

namespace {
// Stand-in over an empty login state until the host's files are read.
class emptyCFContext : public CFContext {
public:
    bool HasTargetedSpace() override { return false; }
    models::SpaceFields CurrentSpace() override { return {}; }
    std::string APIEndpoint() override { return {}; }
    std::string UAAToken() override { return {}; }
    std::string UAARefreshToken() override { return {}; }
    types::Result<std::string> RefreshUAAToken() override {
        return types::Fail("CloudFoundry API endpoint is not set");
    }
};

class emptyContext : public PluginContext {
public:
    bool IsLoggedIn() override { return false; }
    CFContext& CF() override { return cf_; }
    std::string Trace() override { return {}; }
    bool IsSSLDisabled() override { return false; }
    std::string Locale() override { return {}; }

private:
    emptyCFContext cf_;
};
}  // namespace

std::unique_ptr<PluginContext> InitPluginContext(const std::string&) { return std::make_unique<emptyContext>(); }

}  // namespace plugin
