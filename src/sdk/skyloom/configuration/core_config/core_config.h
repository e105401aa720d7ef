#pragma once
// The configuration store over the host's two files: the main file (login to the
// cloud, region, account, settings) and the Cloud Foundry file (API target, UAA
// tokens, organization and space).
//
// Each store reads its file at its first operation and never again; every setter
// saves at once. Load and save errors never reach the caller: they go to the error
// handler given at construction. Files that do not decode are answered from the
// defaults overlaid with what did decode and are never replaced by less than they
// hold: a whole-record save over such a file is refused (reported to the handler)
// and a token save writes back every member the file holds.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/common/time/time.h"
#include "sdk/skyloom/configuration/persistor.h"
#include "sdk/skyloom/models/models.h"

namespace core_config {

using ErrorHandler = std::function<void(const types::Error&)>;

// The Cloud Foundry view of the store.
class CFConfig {
public:
    virtual ~CFConfig() = default;

    virtual std::string APIEndpoint() = 0;  // Target
    virtual std::string APIVersion() = 0;
    virtual std::string AuthenticationEndpoint() = 0;
    virtual std::string DopplerEndpoint() = 0;
    virtual std::string LoggregatorEndpoint() = 0;
    virtual std::string UAAEndpoint() = 0;
    virtual std::string RoutingAPIEndpoint() = 0;
    virtual std::string SSHOAuthClient() = 0;
    virtual std::string MinCFCLIVersion() = 0;
    virtual std::string MinRecommendedCFCLIVersion() = 0;
    virtual std::string UAAToken() = 0;
    virtual std::string UAARefreshToken() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::string Trace() = 0;
    virtual std::string ColorEnabled() = 0;
    virtual std::string Locale() = 0;
    virtual types::Time LoginAt() = 0;
    virtual models::OrganizationFields CurrentOrganization() = 0;
    virtual models::SpaceFields CurrentSpace() = 0;

    virtual bool HasAPIEndpoint() = 0;  // APIVersion and Target both set
    virtual bool HasTargetedOrganization() = 0;
    virtual bool HasTargetedSpace() = 0;
    virtual bool IsLoggedIn() = 0;
    // Claims of the access token, decoded at each call.
    virtual std::string UserEmail() = 0;
    virtual std::string UserGUID() = 0;
    virtual std::string Username() = 0;

    virtual void SetAPIVersion(const std::string& v) = 0;
    virtual void SetAPIEndpoint(const std::string& v) = 0;
    virtual void SetAuthenticationEndpoint(const std::string& v) = 0;
    virtual void SetDopplerEndpoint(const std::string& v) = 0;
    virtual void SetLoggregatorEndpoint(const std::string& v) = 0;
    virtual void SetUAAEndpoint(const std::string& v) = 0;
    virtual void SetRoutingAPIEndpoint(const std::string& v) = 0;
    virtual void SetSSHOAuthClient(const std::string& v) = 0;
    virtual void SetMinCFCLIVersion(const std::string& v) = 0;
    virtual void SetMinRecommendedCFCLIVersion(const std::string& v) = 0;
    virtual void SetOrganization(const models::OrganizationFields& v) = 0;
    virtual void SetSpace(const models::SpaceFields& v) = 0;
    virtual void SetLocale(const std::string& v) = 0;
    virtual void SetSSLDisabled(bool v) = 0;
    virtual void SetTrace(const std::string& v) = 0;
    virtual void SetColorEnabled(const std::string& v) = 0;
    virtual void SetLoginAt(const types::Time& v) = 0;
    // Empties the API endpoints, then clears the CFEE target of the main file.
    virtual void UnsetAPI() = 0;
    virtual void ClearSession() = 0;
    // Token setters: save only their key over what the file holds.
    virtual void SetUAAToken(const std::string& v) = 0;
    virtual void SetUAARefreshToken(const std::string& v) = 0;

    // For a token refresh shared by parallel runs: a lock on the file held from the
    // re-read to the save, the tokens the file holds now (another run may have saved
    // new ones since this one loaded it), taking those over without a save, and
    // saving a new pair in one write.
    struct UAATokens {
        std::string AccessToken;
        std::string RefreshToken;
    };
    virtual std::optional<file_helpers::FileLock> LockUAATokens() = 0;
    virtual std::optional<UAATokens> StoredUAATokens() = 0;
    virtual void AdoptUAATokens(const UAATokens& t) = 0;
    // Readies the file for SetUAATokens, before a refresh spends the refresh token:
    // an error is why the save would fail. DropUAATokensSave gives up a save readied
    // and not made. A SetUAATokens that still fails says that a new login is needed.
    virtual types::Status PrepareUAATokensSave() = 0;
    virtual void DropUAATokensSave() = 0;
    virtual void SetUAATokens(const UAATokens& t) = 0;
};

// Both stores together. Getters not named otherwise answer from the main file.
class Repository {
public:
    virtual ~Repository() = default;

    virtual std::string APIEndpoint() = 0;
    virtual std::string ConsoleEndpoint() = 0;
    virtual std::string CloudName() = 0;
    virtual std::string CloudType() = 0;
    virtual std::string IAMEndpoint() = 0;
    virtual std::string IAMToken() = 0;
    virtual std::string IAMRefreshToken() = 0;
    virtual std::string Locale() = 0;
    virtual std::string Trace() = 0;
    virtual std::string ColorEnabled() = 0;
    virtual std::string CLIInfoEndpoint() = 0;
    virtual std::string SDKVersion() = 0;
    virtual std::string CFEEEnvID() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::int64_t HTTPTimeout() = 0;
    virtual bool CheckCLIVersionDisabled() = 0;
    virtual bool UsageStatsDisabled() = 0;
    virtual types::Duration UpdateCheckInterval() = 0;
    virtual types::Duration UpdateRetryCheckInterval() = 0;
    virtual types::Duration UpdateNotificationInterval() = 0;
    virtual types::Time LoginAt() = 0;
    virtual bool HasTargetedCFEE() = 0;  // Cloud Foundry targeted and CFEETargeted
    virtual models::Account CurrentAccount() = 0;
    virtual models::ResourceGroup CurrentResourceGroup() = 0;
    virtual std::vector<models::PluginRepo> PluginRepos() = 0;
    virtual models::Region CurrentRegion() = 0;
    virtual bool HasAPIEndpoint() = 0;
    virtual bool HasTargetedRegion() = 0;
    virtual bool HasTargetedAccount() = 0;
    virtual bool HasTargetedResourceGroup() = 0;
    // The IAM token, or else the Cloud Foundry token, is present.
    virtual bool IsLoggedIn() = 0;
    virtual bool IsLoggedInWithServiceID() = 0;
    // IAM email, or when empty the Cloud Foundry token's email.
    virtual std::string UserEmail() = 0;
    virtual std::string UserDisplayText() = 0;
    virtual std::string IAMID() = 0;
    virtual std::string IMSAccountID() = 0;
    // The first repository whose name matches under Unicode case folding.
    virtual std::optional<models::PluginRepo> PluginRepo(std::string_view name) = 0;
    virtual bool HasTargetedCF() = 0;
    virtual bool HasTargetedPublicCF() = 0;

    virtual void SetAPIEndpoint(const std::string& v) = 0;
    virtual void SetConsoleEndpoint(const std::string& v) = 0;
    virtual void SetIAMEndpoint(const std::string& v) = 0;
    virtual void SetCLIInfoEndpoint(const std::string& v) = 0;
    virtual void SetCFEEEnvID(const std::string& v) = 0;
    virtual void SetCFEETargeted(bool v) = 0;
    virtual void SetCloudType(const std::string& v) = 0;
    virtual void SetCloudName(const std::string& v) = 0;
    virtual void SetHTTPTimeout(std::int64_t v) = 0;
    virtual void SetCheckCLIVersionDisabled(bool v) = 0;
    virtual void SetUsageStatsDisabled(bool v) = 0;
    virtual void SetUpdateCheckInterval(types::Duration v) = 0;
    virtual void SetUpdateRetryCheckInterval(types::Duration v) = 0;
    virtual void SetUpdateNotificationInterval(types::Duration v) = 0;
    virtual void SetLoginAt(const types::Time& v) = 0;
    virtual void SetAccount(const models::Account& v) = 0;
    virtual void SetResourceGroup(const models::ResourceGroup& v) = 0;
    virtual void SetRegion(const models::Region& v) = 0;
    virtual void SetPluginRepo(const models::PluginRepo& v) = 0;
    virtual void UnsetPluginRepo(std::string_view name) = 0;
    // These four set the main file, then the Cloud Foundry file.
    virtual void SetSSLDisabled(bool v) = 0;
    virtual void SetColorEnabled(const std::string& v) = 0;
    virtual void SetTrace(const std::string& v) = 0;
    virtual void SetLocale(const std::string& v) = 0;
    virtual void UnsetAPI() = 0;
    virtual void ClearSession() = 0;
    virtual void SetIAMToken(const std::string& v) = 0;
    virtual void SetIAMRefreshToken(const std::string& v) = 0;

    virtual core_config::CFConfig& CFConfig() = 0;
};

using ReadWriter = Repository;

// Over the default paths (config_helpers). Construction reads nothing.
std::unique_ptr<Repository> NewCoreConfig(ErrorHandler onError);
// `saveCalls`: the durable save's system calls (none: the system's own).
std::unique_ptr<Repository> NewCoreConfigFromPath(const std::string& cfConfigPath, const std::string& configPath,
                                                  ErrorHandler onError, file_helpers::SaveCalls* saveCalls = nullptr);
std::unique_ptr<Repository> NewCoreConfigFromPersistor(std::unique_ptr<configuration::Persistor> cfPersistor,
                                                       std::unique_ptr<configuration::Persistor> persistor,
                                                       ErrorHandler onError);

}  // namespace core_config
