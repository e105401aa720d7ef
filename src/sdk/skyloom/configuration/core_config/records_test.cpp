/*
 * Pins down the JSON behaviour of both configuration records. The first tests compare written text
 * exactly, since key order, escaping and indentation are part of the file format. The next ones
 * decode hand-written text and check the fields and `raw` separately, because the two can differ
 * after the same read. The last one covers writing the raw map back.
 */
#include "sdk/skyloom/configuration/core_config/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using core_config::CFConfigData;
using core_config::SKConfigData;

// Compares the whole text, so adding, renaming or moving a table entry for this record must be
// matched here.
TEST(RecordsTest, MainRecordJSONForm) {
    SKConfigData d;
    d.APIEndpoint = "https://cloud.example.com?a=1&b=<2>";
    d.IAMToken = "Bearer abc";
    d.Account = {"acc-guid", "My Account", "owner@example.com"};
    d.ResourceGroup = {"rg-guid", "default", "ACTIVE", true, "q-1"};
    // The written time keeps its +02:00 offset and loses trailing zeros of the fraction: .500
    // becomes .5.
    d.LoginAt = types::Time::ParseRFC3339("2021-06-07T08:09:10.500+02:00").value();
    d.PluginRepos = std::vector<models::PluginRepo>{{"Repo", "https://repo.example.com"}};
    d.HTTPTimeout = 30;
    d.Locale = "fr_FR";
    d.SDKVersion = "0.3.0";
    // Durations are written as integer nanoseconds: 24 h is 86400 s, times 1000000000 gives
    // 86400000000000.
    d.UpdateCheckInterval = std::chrono::hours(24);
    (*d.raw)["ignored"] = true;  // never written as a field
    EXPECT_EQ(d.Marshal().value(), R"({
  "APIEndpoint": "https://cloud.example.com?a=1\u0026b=\u003c2\u003e",
  "ConsoleEndpoint": "",
  "CloudType": "",
  "CloudName": "",
  "Region": "",
  "RegionID": "",
  "IAMEndpoint": "",
  "IAMToken": "Bearer abc",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "acc-guid",
    "Name": "My Account",
    "Owner": "owner@example.com"
  },
  "ResourceGroup": {
    "GUID": "rg-guid",
    "Name": "default",
    "State": "ACTIVE",
    "Default": true,
    "QuotaID": "q-1"
  },
  "LoginAt": "2021-06-07T08:09:10.5+02:00",
  "CFEETargeted": false,
  "CFEEEnvID": "",
  "PluginRepos": [
    {
      "Name": "Repo",
      "URL": "https://repo.example.com"
    }
  ],
  "SSLDisabled": false,
  "Locale": "fr_FR",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 30,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false,
  "SDKVersion": "0.3.0",
  "UpdateCheckInterval": 86400000000000,
  "UpdateRetryCheckInterval": 0,
  "UpdateNotificationInterval": 0
})");
}

TEST(RecordsTest, CloudFoundryRecordJSONForm) {
    CFConfigData d = CFConfigData::Empty();
    d.ConfigVersion = 2;  // always written as 3
    d.OrganizationFields.Name = "org";
    d.OrganizationFields.QuotaDefinition.MemoryLimit = 10240;
    // A list that is set but empty must be written as [], as checked below.
    d.PluginRepos = std::vector<models::PluginRepo>{};
    auto text = d.Marshal().value();
    // The 22 characters run from the opening brace through the digit 3, which proves both the
    // forced version and its first place.
    EXPECT_EQ(text.substr(0, 22), "{\n  \"ConfigVersion\": 3");
    EXPECT_NE(text.find(R"("OrganizationFields": {
    "GUID": "",
    "Name": "org",
    "QuotaDefinition": {
      "name": "",
      "memory_limit": 10240,
      "instance_memory_limit": 0,
      "total_routes": 0,
      "total_services": 0,
      "non_basic_services_allowed": false,
      "app_instance_limit": 0
    }
  },)"), std::string::npos) << text;
    EXPECT_NE(text.find("\"PluginRepos\": [],"), std::string::npos);
    // Ending on the brace shows that no newline follows the object.
    EXPECT_EQ(text.back(), '}');

    d.OrganizationFields.QuotaDefinition.GUID = "q-guid";  // left out only when empty
    EXPECT_NE(d.Marshal().value().find("\"QuotaDefinition\": {\n      \"guid\": \"q-guid\","), std::string::npos);
}

TEST(RecordsTest, DecodingMatchesKeysInAnyCaseInDocumentOrder) {
    CFConfigData d = CFConfigData::New(false);
    ASSERT_TRUE(d.Unmarshal(R"({"configversion": 3, "target": "a", "Target": "b", "ACCESSTOKEN": "t",
        "spacefields": {"guid": "s", "NAME": "dev"}, "loginat": "2020-01-02T03:04:05Z"})"));
    // Both spellings match the field and the later one in the document wins, so "b" replaces "a".
    // The second read below swaps them and expects "a".
    EXPECT_EQ(d.Target, "b");
    EXPECT_EQ(d.AccessToken, "t");
    EXPECT_EQ(d.SpaceFields.GUID, "s");
    EXPECT_EQ(d.SpaceFields.Name, "dev");
    EXPECT_EQ(d.LoginAt.Unix(), 1577934245);
    EXPECT_EQ(d.UAAOAuthClient, "cf");  // missing keys leave defaults
    EXPECT_EQ((*d.raw)["target"], "a");    // raw keeps the file's own keys

    // Reuses the same record, so Target must be overwritten. A null list is accepted and leaves
    // PluginRepos unset.
    ASSERT_TRUE(d.Unmarshal(R"({"ConfigVersion": 3, "Target": "b", "target": "a", "PluginRepos": null})"));
    EXPECT_EQ(d.Target, "a");
    EXPECT_FALSE(d.PluginRepos.has_value());
}

TEST(RecordsTest, WrongTypesKeepWhatDidDecode) {
    SKConfigData d;
    // Each bad value fails on its own: a fraction for an integer, a boolean for a string, a number
    // inside Account, an integer too large for 64 bits and a bare 3 in a list of objects.
    auto st = d.Unmarshal(R"({"Locale": "de_DE", "HTTPTimeout": 1.5, "Trace": true, "Account": {"GUID": 1, "Name": "n"},
        "UpdateCheckInterval": 99999999999999999999, "PluginRepos": [{"Name": "a"}, 3, {"Name": "b"}]})");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(configuration::kDecodeError));
    EXPECT_EQ(d.Locale, "de_DE");
    EXPECT_EQ(d.HTTPTimeout, 0);
    EXPECT_EQ(d.Trace, "");
    // The bad GUID beside it does not stop the rest of the nested object from decoding.
    EXPECT_EQ(d.Account.Name, "n");
    ASSERT_TRUE(d.PluginRepos.has_value());
    // The element that is not an object still takes its place in the list, so the count stays 3.
    EXPECT_EQ(d.PluginRepos->size(), 3u);
    EXPECT_EQ((*d.raw)["HTTPTimeout"], 1.5);  // the file's members are all kept for a raw save
}

TEST(RecordsTest, OtherConfigVersionsReadAsEmpty) {
    // Covers an older version, a missing one and a newer one; just 3 is accepted.
    for (const char* text : {R"({"ConfigVersion": 2, "AccessToken": "bearer t", "Target": "x"})",
                             R"({"AccessToken": "bearer t"})", R"({"ConfigVersion": 4})"}) {
        SCOPED_TRACE(text);
        // Starts with the "cf" client and the community repository set, so the checks below show
        // that the reset clears defaults as well as values from the file.
        CFConfigData d = CFConfigData::New(true);
        ASSERT_TRUE(d.Unmarshal(text));
        EXPECT_EQ(d.AccessToken, "");
        EXPECT_EQ(d.Target, "");
        EXPECT_EQ(d.UAAOAuthClient, "");
        EXPECT_FALSE(d.PluginRepos.has_value());
        EXPECT_TRUE(d.raw->empty());
    }
    // A version that does not fit is not read as 3 by wrapping around.
    CFConfigData d;
    // This number is -2^32 + 3, whose low 32 bits equal 3. A plain narrowing cast would accept the
    // file and keep its token.
    auto st = d.Unmarshal(R"({"ConfigVersion": -4294967293, "AccessToken": "bearer t"})");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(configuration::kDecodeError));
    EXPECT_EQ(d.AccessToken, "");
}

TEST(RecordsTest, RawMapIsSortedAndKeepsNumbersAsRead) {
    SKConfigData d;
    // The value of y is above the signed 64-bit maximum but fits unsigned, so it must survive
    // digit for digit. Values are kept rather than spelling: 1.0 is written as 1 and 1e2 as 100.
    // Keys sort by byte, which puts "B" before "a".
    ASSERT_TRUE(d.Unmarshal(R"({"b": 1.0, "a": {"z": 1e2, "y": 12345678901234567890, "x": 0.1}, "B": "&"})"));
    EXPECT_EQ(core_config::MarshalRaw(*d.raw), R"({
  "B": "\u0026",
  "a": {
    "x": 0.1,
    "y": 12345678901234567890,
    "z": 100
  },
  "b": 1
})");
}

}  // namespace
