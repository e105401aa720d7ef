// The plugin's language as the host starts the executable: from the system's
// locale variables, or from the host's locale setting in its configuration file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/helpers.h"
#include "testing/plugin_catalogue.h"

namespace {

using testsupport::PluginTranslation;

// The plugin's language reaches the handshake: descriptions are translated, usage
// lines and names are not.
TEST(PluginLocale, HandshakeDescribesCommandsInTheSystemLanguage) {
    auto metadata = [](const char* lang) {
        testsupport::RunOptions opts;
        opts.env = {{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANGUAGE", std::nullopt},
                    {"LANG", std::string(lang)}};
        auto r = testsupport::Run({"SendMetadata"}, opts);
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    };
    auto english = metadata("C");
    auto french = metadata("fr_FR.UTF-8");
    ASSERT_EQ(english["Commands"].size(), french["Commands"].size());
    for (size_t i = 0; i < english["Commands"].size(); ++i) {
        const auto& en = english["Commands"][i];
        const auto& fr = french["Commands"][i];
        std::string description = en["Description"];
        EXPECT_EQ(fr["Description"], PluginTranslation("fr_FR", description));
        EXPECT_NE(fr["Description"], description);
        EXPECT_EQ(fr["Usage"], en["Usage"]);
        EXPECT_EQ(fr["Name"], en["Name"]);
    }
    std::string ns = french["Namespaces"][0]["Description"];
    EXPECT_TRUE(ns.ends_with("https://nuvra.cloud/docs/autoscaling-migration")) << ns;
    EXPECT_NE(ns, english["Namespaces"][0]["Description"]);
}

// The host's locale setting wins over the system's, for the handshake and for both
// catalogue sets of a command run; a setting that names no plugin catalogue (ja_JP,
// de-DE) still picks the language's catalogue.
TEST(PluginLocale, HostSettingWinsOverTheSystemLocaleEndToEnd) {
    struct Case {
        const char* setting;
        const char* pluginLocale;
        const char* hostLocale;
    };
    const Case cases[] = {{"fr_FR", "fr_FR", "fr_FR"}, {"ja_JP", "ja_JA", "ja_JP"}, {"de-DE", "de_DE", "de_DE"}};
    for (const auto& c : cases) {
        testsupport::ScopedTempDir home;
        testsupport::WriteFile(home.file("config.json"), std::string(R"({"Locale": ")") + c.setting + "\"}");
        testsupport::RunOptions opts;
        opts.env = {{"NUVRACLOUD_CONFIG_HOME", home.path()}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                    {"LANGUAGE", std::nullopt}, {"LANG", "ko_KR.UTF-8"}};

        auto meta = testsupport::Run({"SendMetadata"}, opts);
        ASSERT_EQ(meta.status, 0) << c.setting << meta.err;
        const std::string show = "Display the auto-scaling policy of an application";
        EXPECT_EQ(nlohmann::json::parse(meta.out)["Commands"][0]["Description"], PluginTranslation(c.pluginLocale, show))
            << c.setting;

        // Not logged in: the host layer's FAILED and the plugin's refusal, both in the setting's language.
        auto run = testsupport::Run({"policy-show", "myapp"}, opts);
        EXPECT_EQ(run.status, 1) << c.setting;
        auto hostDoc = nlohmann::json::parse(testsupport::ReadFile(std::string(AS_SOURCE_DIR) + "/resources/i18n/sdk/" +
                                                                       c.hostLocale + ".all.json"));
        std::string failed;
        for (const auto& e : hostDoc) {
            if (e["id"] == "FAILED") failed = e["translation"];
        }
        std::string all = run.out + run.err;
        EXPECT_NE(all.find(failed), std::string::npos) << c.setting << ": " << all;
        EXPECT_NE(all.find(PluginTranslation(c.pluginLocale, "Please log in before operating auto-scaling policy.")),
                  std::string::npos)
            << c.setting << ": " << all;
    }
}

}  // namespace
