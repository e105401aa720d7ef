// Consistency of the catalogue sources in resources/i18n and of what the build
// embedded from them: every locale of a set is complete, holds en_US's ids in en_US's
// order, and keeps the rules of catalogue_check (placeholders, the line breaks and
// blanks that shape the output, one Chinese script, the locale's own words and
// punctuation).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "as/plugin/plugin.h"
#include "as/plugin/resources/resources.h"
#include "testing/catalogue_check.h"
#include "sdk/resources/resources.h"
#include "testing/helpers.h"

namespace {

// One object of a catalogue array. A list of these keeps the file's order, because the tests
// compare a locale with en_US position by position.
struct Entry {
    std::string id, translation;
};

// One family of catalogues: where its sources lie, how the build names the embedded copies, and
// what it must contain.
struct Set {
    const char* dir;           // under resources/i18n
    const char* assetPrefix;   // asset name before "<locale>.all.json"
    // The exact number of entries en_US must hold, and through it every other locale. A message
    // added to or removed from all the files still fails until this number is changed with them.
    size_t count;
    std::vector<const char*> locales;
};

// Japanese is ja_JA in this set and ja_JP in kHost. The text goes unchanged into both the file
// path and the asset name, so each spelling has to match its own files.
const Set kPlugin{"plugin", "as/plugin/i18n/resources/", 172,
                  {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"}};
// Cases hold pointers to these two objects, and EmbeddedAssetIsTheSource tells the sets apart by
// address.
const Set kHost{"sdk", "i18n/resources/", 20,
                {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"}};

// Builds the path from the source tree's root and not from the working directory, so the tests can
// be started anywhere. For kHost and "fr_FR" it ends in "/resources/i18n/sdk/fr_FR.all.json".
std::string sourcePath(const Set& set, std::string_view locale) {
    return std::string(AS_SOURCE_DIR) + "/resources/i18n/" + set.dir + "/" + std::string(locale) + ".all.json";
}

// Reads a catalogue source with the general JSON parser; a failure names the file.
std::vector<Entry> readCatalogue(const Set& set, std::string_view locale) {
    std::string path = sourcePath(set, locale);
    // Checked before reading, so that an absent file is reported as missing and not as malformed
    // JSON.
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "missing catalogue " << path;
        return {};
    }
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check reports together with the path.
    auto doc = nlohmann::json::parse(testsupport::ReadFile(path), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        ADD_FAILURE() << path << " is not a JSON array";
        return {};
    }
    std::vector<Entry> entries;
    for (const auto& e : doc) {
        // The order matters: `e` is const, and operator[] on a const object needs the key to be
        // there, so contains() goes first. Two members with both keys present leaves no room for
        // an extra key.
        bool ok = e.is_object() && e.size() == 2 && e.contains("id") && e["id"].is_string() &&
                  e.contains("translation") && e["translation"].is_string();
        if (!ok) {
            ADD_FAILURE() << path << ": entry is not {\"id\", \"translation\"}: " << e.dump();
            // Gives up the whole list instead of skipping the entry, since a skipped entry would
            // shift all later ones against en_US.
            return {};
        }
        entries.push_back({e["id"].get<std::string>(), e["translation"].get<std::string>()});
    }
    return entries;
}

// One locale of one set, the parameter of the tests below. `set` points at kPlugin or kHost and
// owns nothing.
struct CatalogueCase {
    const Set* set;
    const char* locale;
};
// GoogleTest finds this by argument-dependent lookup and prints a parameter as "plugin/de_DE"
// instead of dumping the bytes of the struct.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.set->dir << "/" << c.locale; }

class CatalogueFiles : public ::testing::TestWithParam<CatalogueCase> {};

// Walks the locale and en_US side by side. en_US is itself one of the cases, so its own
// translations go through the same rules.
TEST_P(CatalogueFiles, MatchesEnglishAndKeepsPlaceholdersAndLayout) {
    const auto [set, locale] = GetParam();
    auto english = readCatalogue(*set, "en_US");
    auto entries = readCatalogue(*set, locale);
    // The reference is checked first, then the locale against it. Both are ASSERTs because the
    // loop indexes `english` by the size of `entries`.
    ASSERT_EQ(english.size(), set->count) << "en_US of " << set->dir;
    ASSERT_EQ(entries.size(), english.size()) << sourcePath(*set, locale);

    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& id = english[i].id;
        const auto& tr = entries[i].translation;
        // Stops at the first difference: after one inserted or missing id all later pairs would be
        // out of step, and their placeholder reports would mean nothing.
        ASSERT_EQ(entries[i].id, id) << locale << ": entry " << i << " differs from en_US's id";
        SCOPED_TRACE(std::string(locale) + " id: " + id);
        EXPECT_THAT(testsupport::Problems(locale, id, tr), ::testing::IsEmpty()) << "translation: " << tr;
        // The message is recognised by its opening words. Its translation must end with the
        // guide's link exactly, so not even a full stop may follow it.
        if (id.starts_with("Manage Nuvra Cloud auto-scaling service. ")) {
            EXPECT_TRUE(tr.ends_with(as::kMigrationGuideURL)) << tr;
        }
    }
}

// Ties the embedded copy to the file on disk, byte for byte. An edited source that was not
// embedded again fails here, although the test above, which reads only the source, passes.
TEST_P(CatalogueFiles, EmbeddedAssetIsTheSource) {
    const auto [set, locale] = GetParam();
    std::string path = sourcePath(*set, locale);
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing catalogue " << path;
    // For kHost and "fr_FR" this gives "i18n/resources/fr_FR.all.json".
    std::string name = std::string(set->assetPrefix) + locale + ".all.json";
    // Each set has its own asset store. The choice compares addresses, so a case built on a copy
    // of kPlugin would look in the host's store.
    auto asset = set == &kPlugin ? as::resources::Asset(name) : resources::Asset(name);
    ASSERT_TRUE(asset.has_value()) << asset.error().message << " (re-run cmake after adding a catalogue)";
    EXPECT_EQ(*asset, testsupport::ReadFile(path));
}

// Lists every locale of both sets, ten and ten, so 20 cases for each TEST_P. A locale added to a
// set's list is picked up here without further change.
std::vector<CatalogueCase> allLocales() {
    std::vector<CatalogueCase> out;
    for (const Set* set : {&kPlugin, &kHost}) {
        for (const char* locale : set->locales) out.push_back({set, locale});
    }
    return out;
}

// Names a case by directory and locale, such as "plugin_de_DE". The directory is needed because
// both sets have a de_DE and names must be unique. GoogleTest accepts only letters, digits and
// underscores here, so a '-' in either part would be refused.
INSTANTIATE_TEST_SUITE_P(Locales, CatalogueFiles, ::testing::ValuesIn(allLocales()),
                         [](const auto& p) { return std::string(p.param.set->dir) + "_" + p.param.locale; });

// Checks en_US by itself, since the other locales are measured against it: first the order of its
// ids, then that each translation equals its id except for the four listed.
TEST(CatalogueFiles, EnglishIsSortedUniqueAndTranslatesFourEntries) {
    for (const Set* set : {&kPlugin, &kHost}) {
        auto english = readCatalogue(*set, "en_US");
        ASSERT_EQ(english.size(), set->count) << set->dir;
        for (size_t i = 1; i < english.size(); ++i) {
            // Strictly less catches a repeated id as well as a misplaced one. The order is that of
            // the bytes, so an id starting with a line break (0x0A) comes before one starting with
            // a blank (0x20), and capitals come before small letters.
            EXPECT_LT(english[i - 1].id, english[i].id) << "not in byte order or repeated: " << english[i].id;
        }
    }
    // An id is a lookup key, so English wording can differ from it only through the translation:
    // the id "instace(s)" is shown as "instance(s)". Changing such an id would mean changing it in
    // every locale and wherever it is looked up.
    const std::map<std::string, std::string> differing{
        {"Default minimum instance count(>=1)", "Default minimum instance Count(>=1)"},
        {"HeapUsage", "Heap utilization"},
        {"Recurring Schedule(s)", "Recurring Schedule(s):"},
        {"instace(s)", "instance(s)"},
    };
    for (const Set* set : {&kPlugin, &kHost}) {
        for (const auto& e : readCatalogue(*set, "en_US")) {
            // An id outside the map must translate to itself, so a new English entry that differs
            // from its id has to be added to the map.
            auto it = differing.find(e.id);
            EXPECT_EQ(e.translation, it == differing.end() ? e.id : it->second);
        }
    }
}

// Both asset stores carry exactly the sources of their set.
TEST(CatalogueFiles, HostAssetNamesAreTheTenLocales) {
    // Vectors compare in order, so both sides are sorted first. A surplus or repeated asset fails
    // just as a missing one does.
    auto names = resources::AssetNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const char* locale : kHost.locales) expected.push_back(std::string(kHost.assetPrefix) + locale + ".all.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// The rules themselves, on texts that break them: each bad text is caught for its
// fault, and texts that keep the rules pass. The first rows are leftovers that
// once stood in the catalogues.
TEST(CatalogueCheck, CatchesEachKindOfFault) {
    // One text with the faults it must give. Expected faults stand in the order Problems returns
    // them, for instance dropped placeholders before added ones.
    struct Text {
        // Shown in the trace when the row fails.
        const char* name;
        const char* locale;
        std::string id, translation;
        std::vector<std::string> problems;  // empty: the text keeps every rule
    } cases[] = {
        {"English default beside Chinese punctuation", "zh_Hans",
         "Do you want to set schedules?(y/n, default: n)", "是否要设置计划？(y/n, default: n)",
         {"keeps the English word \"default\"", "half-width '(' next to Chinese text",
          "half-width ':' next to Chinese text"}},
        {"English default in Japanese", "ja_JA", "Do you want to set schedules?(y/n, default: n)",
         "スケジュールを設定しますか?(y/n, default: n)",
         {"keeps the English word \"default\"", "half-width '?' next to Japanese text"}},
        {"half-width question and comma in Japanese", "ja_JA", "Do you want to set schedules?(y/n, default: n)",
         "スケジュールを設定しますか?(y/n, デフォルト: n)",
         {"half-width '?' next to Japanese text", "half-width ',' next to Japanese text"}},
        {"half-width colon ending Japanese", "ja_JP", "Elapsed:", "経過時間:", {"a half-width ':' ending Japanese text"}},
        {"half-width colon after a placeholder in Chinese", "zh_Hans", "\nScaling Rule {{.Index}}: {{.Type}} rule",
         "\n伸缩规则 {{.Index}}: {{.Type}} 规则", {"half-width ':' next to Chinese text"}},
        {"blank after a full-width colon", "zh_Hant", "Invalid auth token: ", "無效的認證權杖： ",
         {"a blank beside full-width punctuation"}},
        {"blank inside Chinese", "zh_Hans", "Cooldown period in seconds for scaling in", "以秒为单位的 缩容冷却时间",
         {"a blank inside Chinese or Japanese text"}},
        {"blank between a unit and the next word", "ja_JA",
         "Incorrect input. The input must be larger than or equal to {{.Bottom}}{{.Unit}}. Please try again.",
         "入力が正しくありません。入力値は {{.Bottom}}{{.Unit}} 以上でなければなりません。",
         {"a blank between a unit and the word after it"}},
        {"header left in English", "de_DE", "Event", "Event", {"a table header left in English"}},
        {"header left in English in Japanese", "ja_JA", "Time Zone", "Time Zone", {"a table header left in English"}},
        {"half-width colon after Chinese", "zh_Hant", "Error: {{.ErrorMessage}}", "錯誤: {{.ErrorMessage}}",
         {"half-width ':' next to Chinese text"}},
        {"Traditional characters in Simplified", "zh_Hans", "Breach duration in seconds", "以秒為單位的违规持续时间",
         {"Traditional characters in zh_Hans: 為單"}},
        {"Simplified characters in Traditional", "zh_Hant", "Breach duration in seconds", "以秒为单位的違規持續時間",
         {"Simplified characters in zh_Hant: 为单"}},
        {"dropped placeholder", "de_DE", "Cannot find application '{{.AppName}}'.",
         "Anwendung nicht gefunden.", {"drops placeholder {{.AppName}}"}},
        {"added placeholder", "fr_FR", "Incorrect input.", "Saisie incorrecte : {{.Input}}.",
         {"adds placeholder {{.Input}}"}},
        {"placeholder repeated", "it_IT", "{{.Threshold}} seconds", "{{.Threshold}} {{.Threshold}} secondi",
         {"adds placeholder {{.Threshold}}"}},
        {"renamed placeholder", "es_ES", "Add {{.Gap}} instance(s).", "Añadir {{.Step}} instancia(s).",
         {"drops placeholder {{.Gap}}", "adds placeholder {{.Step}}"}},
        {"broken placeholder", "pt_BR", "Add {{.Gap}} instance(s).", "Adicionar {{Gap}} {{.Gap}} instância(s).",
         {"a brace pair that is no placeholder"}},
        {"leading line break dropped", "ko_KR", "\nThere is no Scaling rule.", "스케일링 규칙이 없습니다.",
         {"a different number of line breaks", "a different leading line break"}},
        {"trailing line break added", "ja_JA", "Incorrect input.", "入力が正しくありません。\n",
         {"a different number of line breaks", "a different trailing line break"}},
        {"line break moved inside", "de_DE", "Status code: {{.StatusCode}}\n", "Statuscode:\n{{.StatusCode}}",
         {"a different trailing line break"}},
        {"trailing blank dropped", "de_DE", "Invalid auth token: ", "Ungültiges Token:", {"a different trailing blank"}},
        {"leading blank dropped", "fr_FR", " seconds", "secondes", {"a different leading blank"}},
        {"empty", "it_IT", "Incorrect input.", "", {"empty translation"}},
        // Texts that keep the rules.
        {"Korean unit joins its number", "ko_KR", " seconds", "초", {}},
        {"no blank after a full-width colon", "zh_Hans", "Invalid auth token: ", "无效的认证令牌：", {}},
        {"Japanese label colon before its value", "ja_JA", "Do you want to set schedules?(y/n, default: n)",
         "スケジュールを設定しますか？（y/n、デフォルト: n）", {}},
        {"Japanese label with its value appended", "ja_JP", "Invalid token: ", "無効なトークン: ", {}},
        {"unit joined to the next word", "zh_Hans", "exceeds {{.Threshold}}{{.ThreshodType}} for",
         "超过 {{.Threshold}}{{.ThreshodType}}并持续", {}},
        {"translated header", "fr_FR", "Index", "Indice", {}},
        {"full-width Chinese", "zh_Hans", "Do you want to set schedules?(y/n, default: n)",
         "是否要设置计划？（y/n，默认：n）", {}},
        {"half-width between Latin text in Chinese", "zh_Hant", "Timestamp format yyyy-MM-ddTHH:mm:ssZ, hh:mm",
         "時間戳記格式 yyyy-MM-ddTHH:mm:ssZ, hh:mm", {}},
        {"placeholders in another order", "ja_JA", "from {{.MinCount}} to {{.MaxCount}}",
         "{{.MaxCount}} まで {{.MinCount}} から", {}},
        {"the letter n for line breaks", "de_DE", "Failed to get environment variables.nStatus code",
         "Umgebungsvariablen nicht abgerufen.\nStatuscode", {}},
        {"English keeps its word", "en_US", "(default: {{.DefaultValue}}{{.Unit}})",
         "(default: {{.DefaultValue}}{{.Unit}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so an unexpected extra fault fails the row like a missed one.
        // Placeholders are counted, not just looked for: {{.Threshold}} once in the id and twice
        // in the translation is reported as added.
        EXPECT_EQ(testsupport::Problems(c.locale, c.id, c.translation), c.problems);
    }
}

}  // namespace
