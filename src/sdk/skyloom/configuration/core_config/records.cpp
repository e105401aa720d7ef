/*
 * Turns the two configuration records into JSON text and back. Each record has a table that pairs
 * JSON keys with members, and the encode and decode helpers work from that table. Unmarshal parses
 * its bytes twice: once in document order to fill the fields, once into a key-sorted map kept in
 * `raw`. Marshal builds its output from the fields alone, so a change to a field does not show in
 * `raw`, nor a change to `raw` in Marshal's output. FieldsAsMap gives the map that matches the
 * current fields.
 */
#include "sdk/skyloom/configuration/core_config/records.h"

#include "sdk/common/json/json_reader.h"
#include "sdk/common/json/json_writer.h"
#include "sdk/skyloom/configuration/core_config/json_fields.h"

namespace core_config {

// The pointer parameter only picks the overload for the record type and is not read. Entry order
// is the order of keys in the written file, so moving an entry changes the output. A member
// without an entry is neither written nor read as a field, which is how `raw` stays out of the
// record's own JSON.
constexpr auto jsonFields(const SKConfigData*) {
    namespace jf = types::json_fields;
    using R = SKConfigData;
    return jf::table("SKConfigData",
                     jf::field("APIEndpoint", &R::APIEndpoint),
                     jf::field("ConsoleEndpoint", &R::ConsoleEndpoint),
                     jf::field("CloudType", &R::CloudType),
                     jf::field("CloudName", &R::CloudName),
                     jf::field("Region", &R::Region),
                     jf::field("RegionID", &R::RegionID),
                     jf::field("IAMEndpoint", &R::IAMEndpoint),
                     jf::field("IAMToken", &R::IAMToken),
                     jf::field("IAMRefreshToken", &R::IAMRefreshToken),
                     jf::field("Account", &R::Account),
                     jf::field("ResourceGroup", &R::ResourceGroup),
                     jf::field("LoginAt", &R::LoginAt),
                     jf::field("CFEETargeted", &R::CFEETargeted),
                     jf::field("CFEEEnvID", &R::CFEEEnvID),
                     jf::field("PluginRepos", &R::PluginRepos),
                     jf::field("SSLDisabled", &R::SSLDisabled),
                     jf::field("Locale", &R::Locale),
                     jf::field("Trace", &R::Trace),
                     jf::field("ColorEnabled", &R::ColorEnabled),
                     jf::field("HTTPTimeout", &R::HTTPTimeout),
                     jf::field("CLIInfoEndpoint", &R::CLIInfoEndpoint),
                     jf::field("CheckCLIVersionDisabled", &R::CheckCLIVersionDisabled),
                     jf::field("UsageStatsDisabled", &R::UsageStatsDisabled),
                     jf::field("SDKVersion", &R::SDKVersion),
                     jf::field("UpdateCheckInterval", &R::UpdateCheckInterval),
                     jf::field("UpdateRetryCheckInterval", &R::UpdateRetryCheckInterval),
                     jf::field("UpdateNotificationInterval", &R::UpdateNotificationInterval));
}

// ConfigVersion is listed first and so opens the written object. Marshal later replaces its value
// under the same key, which keeps that position.
constexpr auto jsonFields(const CFConfigData*) {
    namespace jf = types::json_fields;
    using R = CFConfigData;
    return jf::table("CFConfigData",
                     jf::field("ConfigVersion", &R::ConfigVersion),
                     jf::field("Target", &R::Target),
                     jf::field("APIVersion", &R::APIVersion),
                     jf::field("AuthorizationEndpoint", &R::AuthorizationEndpoint),
                     jf::field("LoggregatorEndpoint", &R::LoggregatorEndpoint),
                     jf::field("DopplerEndpoint", &R::DopplerEndpoint),
                     jf::field("UaaEndpoint", &R::UaaEndpoint),
                     jf::field("RoutingAPIEndpoint", &R::RoutingAPIEndpoint),
                     jf::field("LoginAt", &R::LoginAt),
                     jf::field("AccessToken", &R::AccessToken),
                     jf::field("RefreshToken", &R::RefreshToken),
                     jf::field("UAAOAuthClient", &R::UAAOAuthClient),
                     jf::field("UAAOAuthClientSecret", &R::UAAOAuthClientSecret),
                     jf::field("SSHOAuthClient", &R::SSHOAuthClient),
                     jf::field("OrganizationFields", &R::OrganizationFields),
                     jf::field("SpaceFields", &R::SpaceFields),
                     jf::field("SSLDisabled", &R::SSLDisabled),
                     jf::field("AsyncTimeout", &R::AsyncTimeout),
                     jf::field("Trace", &R::Trace),
                     jf::field("ColorEnabled", &R::ColorEnabled),
                     jf::field("Locale", &R::Locale),
                     jf::field("PluginRepos", &R::PluginRepos),
                     jf::field("MinCLIVersion", &R::MinCLIVersion),
                     jf::field("MinRecommendedCLIVersion", &R::MinRecommendedCLIVersion));
}

namespace {

const types::JSONStyle kStyle{"  "};

// Gives a field error the same kind that parseObject uses. The kind alone therefore does not tell
// a caller whether the fields were filled before the error.
types::Status decodeError(std::string text) { return types::Fail(std::move(text), std::string(configuration::kDecodeError)); }

// Parses the bytes as a JSON object in document order (the order decides which of two
// keys differing only in case wins).
types::Result<fields::OJ> parseObject(std::string_view bytes) {
    auto parsed = types::ParseJSON<fields::OJ>(bytes);
    // Keeps the parser's message but sets the kind to kDecodeError, so callers can test for one
    // kind whatever went wrong.
    if (!parsed) return std::unexpected(types::Error(parsed.error().message, std::string(configuration::kDecodeError)));
    // Text such as [] or 3 is valid JSON but has no members to match against a table. Both
    // Unmarshal methods return on this error before they touch the record.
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

// nlohmann::json sorts its keys and compares them exactly, so "target" and "Target" stay two
// members here although both feed one field. The final `false` turns off parse exceptions.
nlohmann::json rawFrom(std::string_view bytes) {
    // Already parsed once as an ordered object, so this cannot fail.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace

types::Result<std::string> SKConfigData::Marshal() const { return marshalRecord(*this); }

// Keys missing from the file leave their members as they were, so decoding into a used record
// merges the file into it.
types::Status SKConfigData::Unmarshal(std::string_view bytes) {
    auto obj = parseObject(bytes);
    if (!obj) return std::unexpected(obj.error());
    fields::Decoder d;
    fields::decodeObject(*obj, *this, d, "");
    // Set before the error check on purpose: a file with one wrong-typed value still gets its
    // complete `raw`, and a later save of that map loses none of its members.
    raw = rawFrom(bytes);
    if (d.firstError) return decodeError(*d.firstError);
    return {};
}

// The "cf" client comes from the member's initializer. Without the community repository
// PluginRepos stays unset, which is distinct from an empty list.
CFConfigData CFConfigData::New(bool withCommunityRepo) {
    CFConfigData c;
    if (withCommunityRepo) c.PluginRepos = std::vector<models::PluginRepo>{{"CF-Community", kCFCommunityPluginRepoURL}};
    return c;
}

// Starts from the member defaults, so a non-empty default added to the struct must also be cleared
// here.
CFConfigData CFConfigData::Empty() {
    CFConfigData c;
    c.ConfigVersion = 0;
    c.UAAOAuthClient.clear();
    return c;
}

types::Result<std::string> CFConfigData::Marshal() const {
    // The version is changed in the encoded copy, so the record itself keeps the ConfigVersion it
    // holds: one with 2 writes 3 and still holds 2 afterwards.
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
    // The version can stand anywhere in the object, so it is tested once all fields are decoded.
    // With {"ConfigVersion": 2, "AccessToken": "t"} the token is first stored, then dropped with
    // everything else. If the file has no version key, the value tested is the one held before the
    // call, 0 in a new record.
    if (ConfigVersion == 3) {
        raw = rawFrom(bytes);
    } else {
        // Another format version: read as logged out and untargeted.
        *this = Empty();
    }
    // Checked after the reset, so a version that fails to decode into a new record gives both an
    // empty record and an error. With version 3, an error elsewhere leaves the decoded fields in
    // place.
    if (d.firstError) return decodeError(*d.firstError);
    return {};
}

// Goes through the virtual Marshal, so changes made there, such as ConfigVersion 3, are in the map
// too.
types::Result<nlohmann::json> FieldsAsMap(const configuration::DataInterface& record) {
    auto bytes = record.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    return nlohmann::json::parse(*bytes);
}

// Shares kStyle with the records' Marshal, so both ways of saving indent alike and differ in key
// order.
std::string MarshalRaw(const nlohmann::json& raw) { return types::WriteJSON(raw, kStyle); }

}  // namespace core_config
