#pragma once
// The plugin's window on the host's login state, target, endpoints, tokens and
// settings.
#include <cstdint>
#include <string>

#include "sdk/common/types/error.h"
#include "sdk/skyloom/models/models.h"

namespace plugin {

class PluginConfig;  // sdk/plugin/plugin_config.h

class CFContext {
public:
    virtual ~CFContext() = default;
    virtual bool HasTargetedSpace() = 0;
    virtual models::SpaceFields CurrentSpace() = 0;
    virtual std::string APIEndpoint() = 0;
    virtual std::string UAAToken() = 0;
    virtual std::string UAARefreshToken() = 0;
    // New "type token" text; the new pair is saved into the host's files.
    virtual types::Result<std::string> RefreshUAAToken() = 0;

    virtual std::string APIVersion() = 0;
    virtual models::OrganizationFields CurrentOrganization() = 0;
    virtual std::string DopplerEndpoint() = 0;
    virtual bool HasAPIEndpoint() = 0;  // APIVersion and the API endpoint both set
    virtual bool HasTargetedOrganization() = 0;
    virtual bool IsLoggedIn() = 0;  // a Cloud Foundry token is present
    virtual std::string UAAEndpoint() = 0;
    virtual std::string UserEmail() = 0;
    virtual std::string UserGUID() = 0;
    virtual std::string Username() = 0;
};

class PluginContext {
public:
    virtual ~PluginContext() = default;
    // The IAM token or the Cloud Foundry token is present.
    virtual bool IsLoggedIn() = 0;
    virtual CFContext& CF() = 0;
    // The trace environment variable, else the host's trace setting.
    virtual std::string Trace() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::string Locale() = 0;

    virtual std::string APIEndpoint() = 0;
    virtual bool HasAPIEndpoint() = 0;
    virtual std::string ColorEnabled() = 0;
    virtual bool VersionCheckEnabled() = 0;
    virtual std::string CommandNamespace() = 0;
    virtual std::string CLIName() = 0;
    virtual std::string PluginDirectory() = 0;
    virtual plugin::PluginConfig& PluginConfig() = 0;
    // New "type token" IAM text; the new pair is saved into the host's main file.
    virtual types::Result<std::string> RefreshIAMToken() = 0;

    virtual std::string CFEEEnvID() = 0;
    virtual std::string CloudName() = 0;
    virtual std::string CloudType() = 0;
    virtual std::string ConsoleEndpoint() = 0;
    virtual models::Account CurrentAccount() = 0;
    virtual models::Region CurrentRegion() = 0;
    virtual models::ResourceGroup CurrentResourceGroup() = 0;
    virtual std::int64_t HTTPTimeout() = 0;
    virtual bool HasTargetedAccount() = 0;
    virtual bool HasTargetedCF() = 0;
    virtual bool HasTargetedCFEE() = 0;
    virtual bool HasTargetedPublicCF() = 0;
    virtual bool HasTargetedRegion() = 0;
    virtual bool HasTargetedResourceGroup() = 0;
    virtual std::string IAMEndpoint() = 0;
    virtual std::string IAMRefreshToken() = 0;
    virtual std::string IAMToken() = 0;
    virtual std::string IMSAccountID() = 0;
    virtual bool IsLoggedInWithServiceID() = 0;
    virtual std::string UserEmail() = 0;
};

}  // namespace plugin
