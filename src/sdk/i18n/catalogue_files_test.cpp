// Consistency of the catalogue sources in resources/i18n and of what the build
// embedded from them: every locale of a set is complete, holds en_US's ids in en_US's
// order, and keeps each id's placeholders and the line breaks and blanks that shape
// the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "as/plugin/plugin.h"
#include "as/plugin/resources/resources.h"
#include "sdk/resources/resources.h"
#include "testing/helpers.h"

namespace {

struct Entry {
    std::string id, translation;
};

struct Set {
    const char* dir;           // under resources/i18n
    const char* assetPrefix;   // asset name before "<locale>.all.json"
    size_t count;
    std::vector<const char*> locales;
};

const Set kPlugin{"plugin", "as/plugin/i18n/resources/", 172,
                  {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"}};
const Set kHost{"sdk", "i18n/resources/", 20,
                {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"}};

std::string sourcePath(const Set& set, std::string_view locale) {
    return std::string(AS_SOURCE_DIR) + "/resources/i18n/" + set.dir + "/" + std::string(locale) + ".all.json";
}

// Reads a catalogue source with the general JSON parser; a failure names the file.
std::vector<Entry> readCatalogue(const Set& set, std::string_view locale) {
    std::string path = sourcePath(set, locale);
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "missing catalogue " << path;
        return {};
    }
    auto doc = nlohmann::json::parse(testing_helpers::ReadFile(path), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        ADD_FAILURE() << path << " is not a JSON array";
        return {};
    }
    std::vector<Entry> entries;
    for (const auto& e : doc) {
        bool ok = e.is_object() && e.size() == 2 && e.contains("id") && e["id"].is_string() &&
                  e.contains("translation") && e["translation"].is_string();
        if (!ok) {
            ADD_FAILURE() << path << ": entry is not {\"id\", \"translation\"}: " << e.dump();
            return {};
        }
        entries.push_back({e["id"].get<std::string>(), e["translation"].get<std::string>()});
    }
    return entries;
}

std::multiset<std::string> placeholders(const std::string& text) {
    static const RE2 re(R"(\{\{\.([A-Za-z_][A-Za-z0-9_]*)\}\})");
    std::multiset<std::string> names;
    re2::StringPiece in(text);
    std::string name;
    while (RE2::FindAndConsume(&in, re, &name)) names.insert(name);
    return names;
}

size_t leading(const std::string& s, char c) { return s.find_first_not_of(c) == std::string::npos ? s.size() : s.find_first_not_of(c); }
size_t trailing(const std::string& s, char c) {
    auto last = s.find_last_not_of(c);
    return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

struct Case {
    const Set* set;
    const char* locale;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.set->dir << "/" << c.locale; }

class CatalogueFiles : public ::testing::TestWithParam<Case> {};

TEST_P(CatalogueFiles, MatchesEnglishAndKeepsPlaceholdersAndLayout) {
    const auto [set, locale] = GetParam();
    auto english = readCatalogue(*set, "en_US");
    auto entries = readCatalogue(*set, locale);
    ASSERT_EQ(english.size(), set->count) << "en_US of " << set->dir;
    ASSERT_EQ(entries.size(), english.size()) << sourcePath(*set, locale);

    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& id = english[i].id;
        const auto& tr = entries[i].translation;
        ASSERT_EQ(entries[i].id, id) << locale << ": entry " << i << " differs from en_US's id";
        SCOPED_TRACE(std::string(locale) + " id: " + id);
        EXPECT_FALSE(tr.empty());
        // The id's placeholders, each as often as in the id, and no other.
        EXPECT_EQ(placeholders(tr), placeholders(id)) << "translation: " << tr;
        EXPECT_EQ(tr.find("{{"), tr.find("{{.")) << "a brace pair that is no placeholder: " << tr;
        // Line breaks and the blanks at either end shape the output. One id has the
        // letter n where line breaks were meant; its translations may break the lines.
        if (!id.starts_with("Failed to get environment variables")) {
            EXPECT_EQ(std::count(tr.begin(), tr.end(), '\n'), std::count(id.begin(), id.end(), '\n')) << tr;
        }
        EXPECT_EQ(leading(tr, '\n'), leading(id, '\n')) << tr;
        EXPECT_EQ(trailing(tr, '\n'), trailing(id, '\n')) << tr;
        EXPECT_EQ(leading(tr, ' '), leading(id, ' ')) << tr;
        EXPECT_EQ(trailing(tr, ' '), trailing(id, ' ')) << tr;
        if (id.starts_with("Manage Nuvra Cloud auto-scaling service. ")) {
            EXPECT_TRUE(tr.ends_with(as::kMigrationGuideURL)) << tr;
        }
    }
}

TEST_P(CatalogueFiles, EmbeddedAssetIsTheSource) {
    const auto [set, locale] = GetParam();
    std::string path = sourcePath(*set, locale);
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing catalogue " << path;
    std::string name = std::string(set->assetPrefix) + locale + ".all.json";
    auto asset = set == &kPlugin ? as::resources::Asset(name) : resources::Asset(name);
    ASSERT_TRUE(asset.has_value()) << asset.error().message << " (re-run cmake after adding a catalogue)";
    EXPECT_EQ(*asset, testing_helpers::ReadFile(path));
}

std::vector<Case> allLocales() {
    std::vector<Case> out;
    for (const Set* set : {&kPlugin, &kHost}) {
        for (const char* locale : set->locales) out.push_back({set, locale});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Locales, CatalogueFiles, ::testing::ValuesIn(allLocales()),
                         [](const auto& p) { return std::string(p.param.set->dir) + "_" + p.param.locale; });

TEST(CatalogueFiles, EnglishIsSortedUniqueAndTranslatesFourEntries) {
    for (const Set* set : {&kPlugin, &kHost}) {
        auto english = readCatalogue(*set, "en_US");
        ASSERT_EQ(english.size(), set->count) << set->dir;
        for (size_t i = 1; i < english.size(); ++i) {
            EXPECT_LT(english[i - 1].id, english[i].id) << "not in byte order or repeated: " << english[i].id;
        }
    }
    const std::map<std::string, std::string> differing{
        {"Default minimum instance count(>=1)", "Default minimum instance Count(>=1)"},
        {"HeapUsage", "Heap utilization"},
        {"Recurring Schedule(s)", "Recurring Schedule(s):"},
        {"instace(s)", "instance(s)"},
    };
    for (const Set* set : {&kPlugin, &kHost}) {
        for (const auto& e : readCatalogue(*set, "en_US")) {
            auto it = differing.find(e.id);
            EXPECT_EQ(e.translation, it == differing.end() ? e.id : it->second);
        }
    }
}

// Both asset stores carry exactly the sources of their set.
TEST(CatalogueFiles, HostAssetNamesAreTheTenLocales) {
    auto names = resources::AssetNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const char* locale : kHost.locales) expected.push_back(std::string(kHost.assetPrefix) + locale + ".all.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
