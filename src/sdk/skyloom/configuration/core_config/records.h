#pragma once
// The two records of the host's configuration files and their exact JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/json/stored_json.h"
#include "sdk/common/time/time.h"
#include "sdk/skyloom/configuration/persistor.h"
#include "sdk/skyloom/models/models.h"

namespace core_config {

// The address of the public community plugin repository put into a new Cloud
// Foundry record.
inline constexpr const char* kCFCommunityPluginRepoURL = "https://plugins.cloudfoundry.org";

// The host's main file. Besides its fields it keeps `raw`: the file's members as read
// (or as last written whole), which the token setters write back with only their
// keys changed.
struct SKConfigData : configuration::DataInterface {
    std::string APIEndpoint;
    std::string ConsoleEndpoint;
    std::string CloudType;
    std::string CloudName;
    std::string Region;
    std::string RegionID;
    std::string IAMEndpoint;
    std::string IAMToken;
    std::string IAMRefreshToken;
    models::Account Account;
    models::ResourceGroup ResourceGroup;
    types::Time LoginAt;
    bool CFEETargeted = false;
    std::string CFEEEnvID;
    std::optional<std::vector<models::PluginRepo>> PluginRepos;
    bool SSLDisabled = false;
    std::string Locale;
    std::string Trace;
    std::string ColorEnabled;
    std::int64_t HTTPTimeout = 0;
    std::string CLIInfoEndpoint;
    bool CheckCLIVersionDisabled = false;
    bool UsageStatsDisabled = false;
    std::string SDKVersion;
    types::Duration UpdateCheckInterval{0};
    types::Duration UpdateRetryCheckInterval{0};
    types::Duration UpdateNotificationInterval{0};

    types::StoredJSON raw;  // an object

    // The fields in declaration order, two-space indent, no trailing newline.
    types::Result<std::string> Marshal() const override;
    // Fields by (case-insensitive) key, then `raw` from the same bytes. A file that
    // is a JSON object but holds a value of the wrong type still fills `raw` and the
    // fields that did decode, and returns a kDecodeError error.
    types::Status Unmarshal(std::string_view bytes) override;
};

// The Cloud Foundry file. A file whose ConfigVersion is not 3 reads as an all-empty
// record.
struct CFConfigData : configuration::DataInterface {
    int ConfigVersion = 0;  // written as 3 whatever it holds
    std::string Target;
    std::string APIVersion;
    std::string AuthorizationEndpoint;
    std::string LoggregatorEndpoint;
    std::string DopplerEndpoint;
    std::string UaaEndpoint;
    std::string RoutingAPIEndpoint;
    types::Time LoginAt;
    std::string AccessToken;
    std::string RefreshToken;
    std::string UAAOAuthClient = "cf";
    std::string UAAOAuthClientSecret;
    std::string SSHOAuthClient;
    models::OrganizationFields OrganizationFields;
    models::SpaceFields SpaceFields;
    bool SSLDisabled = false;
    std::uint64_t AsyncTimeout = 0;
    std::string Trace;
    std::string ColorEnabled;
    std::string Locale;
    std::optional<std::vector<models::PluginRepo>> PluginRepos;
    std::string MinCLIVersion;
    std::string MinRecommendedCLIVersion;

    types::StoredJSON raw;  // an object

    // A new record: "cf" as OAuth client and, when the file does not exist yet, the
    // community plugin repository.
    static CFConfigData New(bool withCommunityRepo);
    // Every field empty, UAAOAuthClient and PluginRepos included.
    static CFConfigData Empty();

    // Sets ConfigVersion to 3 in the output.
    types::Result<std::string> Marshal() const override;
    types::Status Unmarshal(std::string_view bytes) override;
};

// The record's JSON form as a map: what a whole-record save writes, and so what the
// file holds afterwards.
types::Result<nlohmann::json> FieldsAsMap(const configuration::DataInterface& record);

// Marshal of a raw map: keys sorted at every level, two-space indent.
std::string MarshalRaw(const nlohmann::json& raw);

}  // namespace core_config
