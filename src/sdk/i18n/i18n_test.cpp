/*
 * Tests how the host layer picks a catalogue and what its translators return. The choice is tested
 * on a fixed map of locales, separately from the embedded assets, and then through HostTranslator
 * with the real ones. Expected translations are read from the source catalogues, so rewording a
 * message needs no change here.
 */
#include "sdk/i18n/i18n.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/helpers.h"

namespace {

// Looks the id up in the JSON source, bypassing the code under test. The text for an unknown id
// differs from what a translator gives, which is the id itself, so a removed message fails the
// comparison.
std::string hostTranslation(const std::string& locale, const std::string& id) {
    auto doc = nlohmann::json::parse(
        testsupport::ReadFile(std::string(AS_SOURCE_DIR) + "/resources/i18n/sdk/" + locale + ".all.json"));
    for (const auto& e : doc) {
        if (e["id"] == id) return e["translation"];
    }
    return "(no such id)";
}

TEST(HostI18n, ChoosesTheCatalogueByLanguagePrefix) {
    // Keys have the normalised form that supportedLocales produces; the short values only show
    // which entry was picked.
    const std::map<std::string, std::string> all{
        {"de-de", "de"}, {"en-us", "en"}, {"es-es", "es"}, {"fr-fr", "fr"}, {"it-it", "it"},
        {"ja-jp", "ja"}, {"ko-kr", "ko"}, {"pt-br", "pt"}, {"zh-hans", "hans"}, {"zh-hant", "hant"}};
    // An empty result means the en_US default. "zh_TW" gets there through its script, zh-hant;
    // "pt_PT" is cut to "pt", which begins "pt-br"; a bare "zh" takes zh-hans, the first of its
    // two keys.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{""}, ""},
        {{}, ""},
        {{"en_US"}, ""},
        {{"en_US", "fr_FR"}, ""},  // en_US ends the search
        {{"", "fr_FR"}, "fr"},
        {{"en_GB"}, "en"},
        {{"zh_CN"}, "hans"},
        {{"zh-SG"}, "hans"},
        {{"zh_TW"}, "hant"},
        {{"zh_HK"}, "hant"},
        {{"zh_Hant"}, "hant"},
        {{"zh-Hant-TW"}, "hant"},
        {{"zh"}, "hans"},
        {{"ja_JP"}, "ja"},
        {{"ja_JA"}, "ja"},
        {{"pt_PT"}, "pt"},
        {{"de-AT.UTF-8"}, "de"},
        {{"sv_SE"}, ""},
        {{"C"}, ""},
        {{"sv_SE", "it"}, "it"},
    };
    for (const auto& [sources, asset] : cases) {
        EXPECT_EQ(i18n::chooseAsset(sources, all), asset) << ::testing::PrintToString(sources);
    }
}

TEST(HostI18n, SupportedLocalesComeFromTheAssets) {
    auto supported = i18n::supportedLocales();
    // Asserted first because operator[] would insert an empty entry for a missing key.
    ASSERT_TRUE(supported.contains("en-us"));
    EXPECT_EQ(supported["en-us"], "i18n/resources/en_US.all.json");
    // Normalising a key again must change nothing, otherwise lookups by normalised prefix could
    // miss it.
    for (const auto& [key, asset] : supported) EXPECT_EQ(key, i18n::normalizeLocale(key)) << asset;
    EXPECT_EQ(i18n::normalizeLocale("zh_Hant"), "zh-hant");
}

TEST(HostI18n, TranslatorFollowsTheContextLocale) {
    const i18n::Translator english = i18n::HostTranslator("");
    EXPECT_EQ(english("Please enter a number between 1 to {{.Count}}.", {{"Count", "3"}}),
              "Please enter a number between 1 to 3.");
    // Over a catalogue an unknown id comes back with its placeholder unfilled, unlike the default
    // translator tested below.
    EXPECT_EQ(english("Not a catalogue id {{.X}}", {{"X", "1"}}), "Not a catalogue id {{.X}}");
    EXPECT_EQ(english("OK"), "OK");

    const i18n::Translator french = i18n::HostTranslator("fr_FR");
    EXPECT_EQ(french("FAILED"), hostTranslation("fr_FR", "FAILED"));
    // Makes sure the comparison above saw a real translation and not the id coming back.
    EXPECT_NE(french("FAILED"), "FAILED");
    EXPECT_EQ(i18n::HostTranslator("de_DE.UTF-8")("Please enter value."), hostTranslation("de_DE", "Please enter value."));
    // No key begins with "en-gb", so the shorter "en" finds en-us.
    EXPECT_EQ(i18n::HostTranslator("en_GB")("FAILED"), "FAILED");
    // Each translator keeps its own catalogue: making the German one left the French one as it was.
    EXPECT_EQ(french("FAILED"), hostTranslation("fr_FR", "FAILED"));
}

TEST(HostI18n, UntranslatedFillsThePlaceholders) {
    // Without a catalogue there is no lookup to fail, so the id itself is expanded.
    EXPECT_EQ(i18n::Translator()("Hello {{.Name}}", {{"Name", "x"}}), "Hello x");
    const i18n::Translator t(i18n::Messages{{"Hi", "Salut"}, {"Empty", ""}});
    EXPECT_EQ(t("Hi"), "Salut");
    EXPECT_EQ(t("Empty"), "Empty");  // a translation that expands to nothing gives the id
    EXPECT_EQ(t("Hello {{.Name}}", {{"Name", "x"}}), "Hello {{.Name}}");  // a missing id comes back as it is
}

TEST(HostI18n, UnreadableAssetAborts) {
    // Written as try and catch, not as an expected throw, so that the whole message can be
    // compared: it must name the asset and carry the store's own reason.
    try {
        i18n::loadAsset("i18n/resources/xx_XX.all.json");
        FAIL() << "no abort";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "Could not load asset 'i18n/resources/xx_XX.all.json': Asset i18n/resources/xx_XX.all.json not found");
    }
}

}  // namespace
