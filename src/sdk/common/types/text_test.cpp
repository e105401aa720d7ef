/*
 * Pins case folding and lower-casing on letters beyond ASCII and on an invalid byte, then checks
 * which texts the JSON reader refuses.
 */
#include "sdk/common/types/text.h"

#include <gtest/gtest.h>

#include "sdk/common/types/json_reader.h"

namespace {

TEST(TextTest, EqualFoldFollowsUnicodeCaseFolding) {
    EXPECT_TRUE(types::EqualFold("CF-Community", "cf-community"));
    EXPECT_TRUE(types::EqualFold("k", "\u212a"));          // Kelvin sign
    EXPECT_TRUE(types::EqualFold("s", "\u017f"));          // long s
    EXPECT_TRUE(types::EqualFold("\u00c9t\u00e9", "\u00e9T\u00c9"));
    EXPECT_FALSE(types::EqualFold("repo", "repos"));
    // The comparison pairs code points one to one, so the sharp s cannot stand for two letters.
    EXPECT_FALSE(types::EqualFold("stra\u00dfe", "strasse"));  // simple folding only
}

TEST(TextTest, ToLowerMapsEveryCodePoint) {
    EXPECT_EQ(types::ToLower("My-REPO"), "my-repo");
    EXPECT_EQ(types::ToLower("\u00c9COLE"), "\u00e9cole");
    // The lone byte 0xFF becomes a replacement character, so the result is longer than the input.
    EXPECT_EQ(types::ToLower("a\xff"), "a\uFFFD");
}

TEST(JSONReaderTest, RejectsWhatCannotBeReadSafely) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text breaks one rule; the last is balanced, well-formed JSON, refused for its depth of
    // 2000.
    const Case cases[] = {
        {"truncated", "{\"a\": "},
        {"trailing garbage", "{} x"},
        {"invalid UTF-8", "{\"a\": \"\xff\"}"},
        {"number beyond double", "{\"a\": 1e400}"},
        {"deep nesting", std::string(2000, '[') + std::string(2000, ']')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(types::ParseJSON<nlohmann::json>(c.text).has_value());
    }
    // Brackets inside strings do not count as nesting.
    auto ok = types::ParseJSON<nlohmann::json>("{\"a\": \"" + std::string(5000, '[') + "\"}");
    // The 5000 brackets outnumber those of the refused nesting case, yet pass as text.
    EXPECT_TRUE(ok.has_value());
}

}  // namespace
