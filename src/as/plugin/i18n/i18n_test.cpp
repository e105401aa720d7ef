/*
 * Tests which catalogue is chosen and which texts come out of it. A fake detector takes the place
 * of the operating system, so the choice depends only on the values given in the test. Expected
 * French and German sentences come from the helper PluginTranslation instead of being written out
 * here.
 */
#include "as/plugin/i18n/i18n.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/helpers.h"
#include "testing/plugin_catalogue.h"

namespace {

using as::i18n::detection::Detector;

// The two answers are independent, unlike in OSDetector, which cuts the language from the locale,
// so each test has to keep them consistent.
class FakeDetector : public Detector {
public:
    FakeDetector(std::string locale, std::string language) : locale_(std::move(locale)), language_(std::move(language)) {}
    std::string DetectLocale() const override { return locale_; }
    std::string DetectLanguage() const override { return language_; }

private:
    std::string locale_, language_;
};

using testsupport::PluginTranslation;

TEST(PluginLocale, SettingOrSystemLocaleChoosesTheCatalogue) {
    struct Case {
        const char* setting;
        const char* systemLocale;
        const char* systemLanguage;
        const char* expected;
    };
    // "pt-PT" has no entry of its own, so its language leads to pt_BR. The rows "sv_SE" and
    // "Klingon" expect en_US although the system is French: once a setting is given, the detector
    // is not asked, even if the setting matches nothing.
    const Case cases[] = {
        // The host's setting wins over the system.
        {"fr_FR", "ja-JP", "ja", "fr_FR"},
        {"zh_Hant", "de-DE", "de", "zh_Hant"},
        // No setting: the system's locale, then its language, then en_US.
        {"", "en-US", "en", "en_US"},
        {"", "pt-BR", "pt", "pt_BR"},
        {"", "pt-PT", "pt", "pt_BR"},
        {"", "zh-TW", "zh", "zh_Hant"},
        {"", "zh-HK", "zh", "zh_Hant"},
        {"", "zh-CN", "zh", "zh_Hans"},
        {"", "zh-SG", "zh", "zh_Hans"},
        {"", "zh-MY", "zh", "zh_Hans"},
        {"", "ja-JP", "ja", "ja_JA"},
        {"", "de-AT", "de", "de_DE"},
        {"", "sv-SE", "sv", "en_US"},
        {"", "", "", "en_US"},
        {"", "es", "es", "es_ES"},
        {"", "eng", "eng", "en_US"},  // only two-letter languages have a default
        // A setting that names no catalogue still starts the plugin, matched like a
        // system locale.
        {"ja_JP", "fr-FR", "fr", "ja_JA"},
        {"de-DE", "", "", "de_DE"},
        {"fr_fr.UTF-8", "", "", "fr_FR"},
        {"zh_TW", "", "", "zh_Hant"},
        {"zh-Hant-TW", "", "", "zh_Hant"},
        {"zh_Hans_SG", "", "", "zh_Hans"},
        {"zh_MO", "", "", "zh_Hant"},
        {"pt_PT", "", "", "pt_BR"},
        {"en_GB", "fr-FR", "fr", "en_US"},
        {"sv_SE", "fr-FR", "fr", "en_US"},
        {"Klingon", "fr-FR", "fr", "en_US"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(as::i18n::chooseLocale(c.setting, FakeDetector(c.systemLocale, c.systemLanguage)), c.expected)
            << "setting '" << c.setting << "', system '" << c.systemLocale << "'";
    }
}

TEST(PluginLocale, NormalisationAndLanguageDefaults) {
    EXPECT_EQ(as::i18n::normailizeLocale("zh-Hant-TW"), "zh_hant-tw");
    EXPECT_EQ(as::i18n::supportedLocale("en-US"), "en_US");
    EXPECT_EQ(as::i18n::supportedLocale("ZH_hans"), "zh_Hans");
    // Only the first '-' is changed, and "zh_hant-tw" equals no entry. As a host setting the same
    // tag does find zh_Hant, through the prefix test in localeForSetting.
    EXPECT_EQ(as::i18n::supportedLocale("zh-Hant-TW"), "");
    EXPECT_EQ(as::i18n::supportedLocale("ja-JP"), "");
    EXPECT_EQ(as::i18n::defaultLocaleForLang("ZH"), "zh_Hans");
    EXPECT_EQ(as::i18n::defaultLocaleForLang("ja"), "ja_JA");
    EXPECT_EQ(as::i18n::defaultLocaleForLang("z"), "");
}

TEST(PluginLocale, InitGivesTheChosenCataloguesTexts) {
    // The German detector must have no effect, since the setting names a catalogue.
    auto french = as::i18n::Init("fr_FR", FakeDetector("de-DE", "de"));
    const std::string refusal = "Please target a space first.";
    EXPECT_EQ(french(refusal, {}), PluginTranslation("fr_FR", refusal));
    // An id without a translation comes back as itself, so this shows that a French text was
    // really found.
    EXPECT_NE(french(refusal, {}), refusal);
    const std::string withApp = "Cannot find application '{{.AppName}}'.";
    // Looks only for the filled-in name, which keeps the check independent of the French wording
    // around it.
    EXPECT_NE(french(withApp, {{"AppName", "my-app"}}).find("'my-app'"), std::string::npos);

    auto english = as::i18n::Init("", FakeDetector("sv-SE", "sv"));
    // Id and English text differ here, so a translator that merely echoed ids would fail.
    EXPECT_EQ(english("HeapUsage", {}), "Heap utilization");
    EXPECT_EQ(english("Default minimum instance count(>=1)", {}), "Default minimum instance Count(>=1)");
    // An id that the catalogue lacks comes back with its placeholder unfilled, even though a value
    // is supplied.
    EXPECT_EQ(english("Missing {{.AppName}}", {{"AppName", "x"}}), "Missing {{.AppName}}");

    auto german = as::i18n::Init("de-DE", FakeDetector("", ""));
    EXPECT_EQ(german(refusal, {}), PluginTranslation("de_DE", refusal));
}

// Both sets have an fr_FR catalogue: each translator reads its own.
TEST(PluginLocale, HostAndPluginTranslatorsForTheSameLanguageKeepTheirOwnCatalogues) {
    auto french = as::i18n::Init("fr_FR", FakeDetector("", ""));
    auto host = ::i18n::HostTranslator("fr_FR");
    // Shows that the host's set does translate this id; without that, getting the id back from the
    // plugin would say nothing about the two being separate.
    EXPECT_NE(host("FAILED"), "FAILED");
    EXPECT_EQ(french("FAILED", {}), "FAILED");  // not a plugin id
    EXPECT_EQ(french("Please specify the app name.", {}), PluginTranslation("fr_FR", "Please specify the app name."));
}

TEST(PluginLocale, UnknownCatalogueIsAnAssetError) {
    // initWithLocale has no en_US fallback, unlike Init, so the unknown name surfaces as an error.
    auto f = as::i18n::initWithLocale("xx_XX");
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message, "Asset as/plugin/i18n/resources/xx_XX.all.json not found");
}

}  // namespace
