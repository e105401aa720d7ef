/*
 * Checks the catalogue parser and the splitting of locale texts into language tags. Parsed
 * messages are mostly moved into a Translator and read back by id, so parsing, lookup and
 * placeholder filling are exercised together. The catalogue files on disk are compared with what a
 * general JSON parser reads from them, while small documents written in the tests cover escapes,
 * refused input and fallback to the id.
 */
#include "sdk/i18n/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "testing/helpers.h"

namespace {

// Reads each file twice, once with ParseCatalogue and once with the JSON library, and expects
// every id to give the library's translation.
TEST(Catalogue, ReaderAgreesWithTheJsonParserOnEveryShippedCatalogue) {
    namespace fs = std::filesystem;
    int checked = 0;
    for (const char* set : {"plugin", "sdk"}) {
        for (const auto& f : fs::directory_iterator(std::string(AS_SOURCE_DIR) + "/resources/i18n/" + set)) {
            std::string text = testsupport::ReadFile(f.path().string());
            auto messages = i18n::ParseCatalogue(f.path().filename().string(), text);
            ASSERT_TRUE(messages.has_value()) << f.path();
            const i18n::Translator t(std::move(*messages));
            for (const auto& e : nlohmann::json::parse(text)) {
                auto id = e["id"].get<std::string>();
                auto tr = e["translation"].get<std::string>();
                // Values for every placeholder name, echoing the placeholder itself.
                i18n::Values echo;
                // The translator always fills placeholders, so each name is given its own
                // placeholder as value and the text comes back unaltered. In "a {{.N}}" p is 2 and
                // "}}" stands at 6, so the name has 6 - 2 - 3 = 1 character, "N".
                for (size_t p = tr.find("{{."); p != std::string::npos; p = tr.find("{{.", p + 1)) {
                    auto name = tr.substr(p + 3, tr.find("}}", p) - p - 3);
                    echo[name] = "{{." + name + "}}";
                }
                // This also needs every translation to be non-empty, as an empty one would give
                // the id.
                EXPECT_EQ(t(id, echo), tr) << f.path() << " id " << id;
            }
            ++checked;
        }
    }
    // Without this count, empty directories would let the test pass with nothing compared.
    EXPECT_GE(checked, 2);
}

TEST(Catalogue, DecodesEscapes) {
    // The first object has its keys in reverse order and blanks around them; the second holds raw
    // UTF-8 instead of escapes.
    std::string document = R"( [ {"translation": "caf\u00e9 \ud83d\ude00 \"q\" a\/b\\c\n\t", "id" : "x"},
                            {"id":"y","translation":"Ünïcödé"} ] )";
    auto messages = i18n::ParseCatalogue("test_escapes.all.json", document);
    ASSERT_TRUE(messages.has_value());
    const i18n::Translator t(std::move(*messages));
    EXPECT_EQ(t("x", {}), "caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" a/b\\c\n\t");
    EXPECT_EQ(t("y", {}), "Ünïcödé");
}

TEST(Catalogue, RejectsWhatIsNotACatalogue) {
    const char* bad[] = {
        "",
        "{}",
        R"([{"id":"a"}])",
        R"([{"id":"a","translation":"b","extra":"c"}])",
        R"([{"id":"a","id":"b"}])",
        R"([{"id":"a","translation":1}])",
        R"([{"id":"a","translation":"b"},])",
        R"([{"id":"a","translation":"b"}] x)",
        R"([{"id":"a","translation":"b"})",
        R"([{"id":"a","translation":"b})",
        "[{\"id\":\"a\",\"translation\":\"line\nbreak\"}]",
        R"([{"id":"a","translation":"\x"}])",
        R"([{"id":"a","translation":"\u12"}])",
        R"([{"id":"a","translation":"\ud83d"}])",
        R"([{"id":"a","translation":"\ude00"}])",
    };
    for (const char* document : bad) {
        auto r = i18n::ParseCatalogue("test_bad.all.json", document);
        ASSERT_FALSE(r.has_value()) << document;
        // Only the start is fixed: the message must name the file, while the detail after it may
        // change.
        EXPECT_TRUE(r.error().message.starts_with("invalid catalogue test_bad.all.json: ")) << r.error().message;
    }
    // An array without entries is a valid catalogue, unlike the empty text above.
    auto empty = i18n::ParseCatalogue("test_empty.all.json", " [ ] ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(Catalogue, TranslationExpandsOrReturnsTheIdUnchanged) {
    auto messages = i18n::ParseCatalogue("test_tr.all.json", R"([
        {"id":"Hello {{.Name}}","translation":"Bonjour {{.Name}}, {{.Name}}"},
        {"id":"Empty","translation":""},
        {"id":"Blank {{.X}}","translation":"{{.X}}"},
        {"id":"50% of {{.App}}","translation":"50% de {{.App}}"}])");
    ASSERT_TRUE(messages.has_value());
    const i18n::Translator t(std::move(*messages));
    EXPECT_EQ(t("Hello {{.Name}}", {{"Name", "%s"}}), "Bonjour %s, %s");
    EXPECT_EQ(t("50% of {{.App}}", {{"App", "{{.App}}%d"}}), "50% de {{.App}}%d") << "values are never re-expanded";
    EXPECT_EQ(t("Not there {{.Name}}", {{"Name", "x"}}), "Not there {{.Name}}");
    EXPECT_EQ(t("Empty", {}), "Empty");
    // The translation expands to nothing, so the id comes back, and with its placeholder unfilled.
    EXPECT_EQ(t("Blank {{.X}}", {{"X", ""}}), "Blank {{.X}}");
    EXPECT_EQ(t("Blank {{.X}}", {{"X", "v"}}), "v");
    // A translator over an empty catalogue knows no id.
    EXPECT_EQ(i18n::Translator(i18n::Messages{})("Hello {{.Name}}", {{"Name", "x"}}), "Hello {{.Name}}");
}

TEST(Catalogue, TagsOfLocaleTexts) {
    // "q" and "UTF-8" are dropped because they are no language codes, the blank after a comma is
    // not kept, and pt-br, found twice, is listed once.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"en_US", {"en-us"}},
        {"de_DE.UTF-8", {"de-de"}},
        {"zh_Hant_TW", {"zh-hant-tw"}},
        {"fr-CA, de;q", {"fr-ca", "de"}},
        {"C", {}},
        {"POSIX", {}},
        {"xx_YY", {}},
        {"", {}},
        {"pt_BR,pt_BR.utf8", {"pt-br"}},
    };
    for (const auto& [source, tags] : cases) EXPECT_EQ(i18n::ParseLanguageTags(source), tags) << source;
}

}  // namespace
