#pragma once
// Test support (header only): contexts that answer every operation with an empty
// value. A test derives from them and overrides only what it needs, so fakes keep
// compiling when the context grows.
#include <memory>

#include "sdk/plugin/context.h"
#include "sdk/plugin/plugin_context.h"
#include "testing/translators.h"

namespace testsupport {

// The defaults describe one state: logged out, no API endpoint, nothing targeted. A getter and its
// Has check are not linked, so a fake that returns an organization from CurrentOrganization still
// reports HasTargetedOrganization as false until that is overridden too.
class CFContextBase : public plugin::CFContext {
public:
    bool HasTargetedSpace() override { return false; }
    models::SpaceFields CurrentSpace() override { return {}; }
    std::string APIEndpoint() override { return {}; }
    std::string UAAToken() override { return {}; }
    std::string UAARefreshToken() override { return {}; }
    // A failure rather than an empty string, so code that reaches a refresh by surprise gets an
    // error to handle instead of a blank token.
    types::Result<std::string> RefreshUAAToken() override { return types::Fail("no token refresh in this test"); }
    std::string APIVersion() override { return {}; }
    models::OrganizationFields CurrentOrganization() override { return {}; }
    std::string DopplerEndpoint() override { return {}; }
    bool HasAPIEndpoint() override { return false; }
    bool HasTargetedOrganization() override { return false; }
    bool IsLoggedIn() override { return false; }
    std::string UAAEndpoint() override { return {}; }
    std::string UserEmail() override { return {}; }
    std::string UserGUID() override { return {}; }
    std::string Username() override { return {}; }
};

// Settings kept in memory only.
class memoryPersistor : public configuration::Persistor {
public:
    // Claims that settings exist although none are stored. Load and Read then succeed without
    // touching the data object, which keeps the values it already had.
    bool Exists() override { return true; }
    types::Status Load(configuration::DataInterface&) override { return {}; }
    types::Status Read(configuration::DataInterface&) override { return {}; }
    // Reports success and drops the data, so code that saves after a change sees no error and no
    // file appears.
    types::Status Save(const configuration::DataInterface&) override { return {}; }
};

class PluginContextBase : public plugin::PluginContext {
public:
    bool IsLoggedIn() override { return false; }
    // The reference is valid only while this context lives. Since cfBase_ is private, a test that
    // wants other CF answers overrides CF() and returns a CFContext of its own.
    plugin::CFContext& CF() override { return cfBase_; }
    std::string Trace() override { return {}; }
    bool IsSSLDisabled() override { return false; }
    std::string Locale() override { return {}; }
    std::string APIEndpoint() override { return {}; }
    bool HasAPIEndpoint() override { return false; }
    std::string ColorEnabled() override { return {}; }
    // The only yes/no answer in this class that defaults to true; a test that needs the check off
    // must override it.
    bool VersionCheckEnabled() override { return true; }
    std::string CommandNamespace() override { return {}; }
    std::string CLIName() override { return {}; }
    std::string PluginDirectory() override { return {}; }
    // Each call returns the same object, so a setting changed through this reference is seen by
    // later calls on the same context.
    plugin::PluginConfig& PluginConfig() override { return *config_; }
    types::Result<std::string> RefreshIAMToken() override { return types::Fail("no token refresh in this test"); }
    std::string CFEEEnvID() override { return {}; }
    std::string CloudName() override { return {}; }
    std::string CloudType() override { return {}; }
    std::string ConsoleEndpoint() override { return {}; }
    models::Account CurrentAccount() override { return {}; }
    models::Region CurrentRegion() override { return {}; }
    models::ResourceGroup CurrentResourceGroup() override { return {}; }
    std::int64_t HTTPTimeout() override { return 0; }
    bool HasTargetedAccount() override { return false; }
    bool HasTargetedCF() override { return false; }
    bool HasTargetedCFEE() override { return false; }
    bool HasTargetedPublicCF() override { return false; }
    bool HasTargetedRegion() override { return false; }
    bool HasTargetedResourceGroup() override { return false; }
    std::string IAMEndpoint() override { return {}; }
    std::string IAMRefreshToken() override { return {}; }
    std::string IAMToken() override { return {}; }
    std::string IMSAccountID() override { return {}; }
    bool IsLoggedInWithServiceID() override { return false; }
    std::string UserEmail() override { return {}; }

private:
    CFContextBase cfBase_;
    // Built by the member initializer, so every context gets its own configuration and persistor,
    // and a derived fake needs no constructor to set them up.
    std::unique_ptr<plugin::PluginConfig> config_ =
        plugin::NewPluginConfigFromPersistor(std::make_unique<memoryPersistor>(), HostEnglishSource());
};

}  // namespace testsupport
