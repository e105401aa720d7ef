#include "sdk/skyloom/configuration/core_config/records.h"

#include "sdk/common/types/json_reader.h"
#include "sdk/common/types/json_writer.h"
#include "sdk/skyloom/configuration/core_config/json_fields.h"

namespace core_config {

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, SKConfigData>
void visitFields(R& r, F&& f) {
    f("APIEndpoint", r.APIEndpoint);
    f("ConsoleEndpoint", r.ConsoleEndpoint);
    f("CloudType", r.CloudType);
    f("CloudName", r.CloudName);
    f("Region", r.Region);
    f("RegionID", r.RegionID);
    f("IAMEndpoint", r.IAMEndpoint);
    f("IAMToken", r.IAMToken);
    f("IAMRefreshToken", r.IAMRefreshToken);
    f("Account", r.Account);
    f("ResourceGroup", r.ResourceGroup);
    f("LoginAt", r.LoginAt);
    f("CFEETargeted", r.CFEETargeted);
    f("CFEEEnvID", r.CFEEEnvID);
    f("PluginRepos", r.PluginRepos);
    f("SSLDisabled", r.SSLDisabled);
    f("Locale", r.Locale);
    f("Trace", r.Trace);
    f("ColorEnabled", r.ColorEnabled);
    f("HTTPTimeout", r.HTTPTimeout);
    f("CLIInfoEndpoint", r.CLIInfoEndpoint);
    f("CheckCLIVersionDisabled", r.CheckCLIVersionDisabled);
    f("UsageStatsDisabled", r.UsageStatsDisabled);
    f("SDKVersion", r.SDKVersion);
    f("UpdateCheckInterval", r.UpdateCheckInterval);
    f("UpdateRetryCheckInterval", r.UpdateRetryCheckInterval);
    f("UpdateNotificationInterval", r.UpdateNotificationInterval);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, CFConfigData>
void visitFields(R& r, F&& f) {
    f("ConfigVersion", r.ConfigVersion);
    f("Target", r.Target);
    f("APIVersion", r.APIVersion);
    f("AuthorizationEndpoint", r.AuthorizationEndpoint);
    f("LoggregatorEndpoint", r.LoggregatorEndpoint);
    f("DopplerEndpoint", r.DopplerEndpoint);
    f("UaaEndpoint", r.UaaEndpoint);
    f("RoutingAPIEndpoint", r.RoutingAPIEndpoint);
    f("LoginAt", r.LoginAt);
    f("AccessToken", r.AccessToken);
    f("RefreshToken", r.RefreshToken);
    f("UAAOAuthClient", r.UAAOAuthClient);
    f("UAAOAuthClientSecret", r.UAAOAuthClientSecret);
    f("SSHOAuthClient", r.SSHOAuthClient);
    f("OrganizationFields", r.OrganizationFields);
    f("SpaceFields", r.SpaceFields);
    f("SSLDisabled", r.SSLDisabled);
    f("AsyncTimeout", r.AsyncTimeout);
    f("Trace", r.Trace);
    f("ColorEnabled", r.ColorEnabled);
    f("Locale", r.Locale);
    f("PluginRepos", r.PluginRepos);
    f("MinCLIVersion", r.MinCLIVersion);
    f("MinRecommendedCLIVersion", r.MinRecommendedCLIVersion);
}

namespace {

const types::JSONStyle kStyle{"  "};

types::Status decodeError(std::string text) { return types::Fail(std::move(text), std::string(configuration::kDecodeError)); }

// Parses the bytes as a JSON object in document order (the order decides which of two
// keys differing only in case wins).
types::Result<fields::OJ> parseObject(std::string_view bytes) {
    auto parsed = types::ParseJSON<fields::OJ>(bytes);
    if (!parsed) return std::unexpected(types::Error(parsed.error().message, std::string(configuration::kDecodeError)));
    if (!parsed->is_object()) {
        return std::unexpected(types::Error("the file does not hold a JSON object", std::string(configuration::kDecodeError)));
    }
    return parsed;
}

template <class R>
types::Result<std::string> marshalRecord(const R& r) {
    auto v = fields::encode(r);
    if (!v) return std::unexpected(v.error());
    return types::WriteJSON(*v, kStyle);
}

nlohmann::json rawFrom(std::string_view bytes) {
    // Already parsed once as an ordered object, so this cannot fail.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace

types::Result<std::string> SKConfigData::Marshal() const { return marshalRecord(*this); }

types::Status SKConfigData::Unmarshal(std::string_view bytes) {
    auto obj = parseObject(bytes);
    if (!obj) return std::unexpected(obj.error());
    fields::Decoder d;
    fields::decodeObject(*obj, *this, d, "");
    raw = rawFrom(bytes);
    if (d.firstError) return decodeError(*d.firstError);
    return {};
}

CFConfigData CFConfigData::New(bool withCommunityRepo) {
    CFConfigData c;
    if (withCommunityRepo) c.PluginRepos = std::vector<models::PluginRepo>{{"CF-Community", kCFCommunityPluginRepoURL}};
    return c;
}

CFConfigData CFConfigData::Empty() {
    CFConfigData c;
    c.ConfigVersion = 0;
    c.UAAOAuthClient.clear();
    return c;
}

types::Result<std::string> CFConfigData::Marshal() const {
    auto v = fields::encode(*this);
    if (!v) return std::unexpected(v.error());
    (*v)["ConfigVersion"] = 3;
    return types::WriteJSON(*v, kStyle);
}

types::Status CFConfigData::Unmarshal(std::string_view bytes) {
    auto obj = parseObject(bytes);
    if (!obj) return std::unexpected(obj.error());
    fields::Decoder d;
    fields::decodeObject(*obj, *this, d, "");
    if (ConfigVersion == 3) {
        raw = rawFrom(bytes);
    } else {
        // Another format version: read as logged out and untargeted.
        *this = Empty();
    }
    if (d.firstError) return decodeError(*d.firstError);
    return {};
}

types::Result<nlohmann::json> FieldsAsMap(const configuration::DataInterface& record) {
    auto bytes = record.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    return nlohmann::json::parse(*bytes);
}

std::string MarshalRaw(const nlohmann::json& raw) { return types::WriteJSON(raw, kStyle); }

}  // namespace core_config
