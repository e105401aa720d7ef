#include "sdk/common/text/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_reader.h"

namespace {

TEST(TextTest, EqualFoldFollowsUnicodeCaseFolding) {
    EXPECT_TRUE(types::EqualFold("CF-Community", "cf-community"));
    EXPECT_TRUE(types::EqualFold("k", "\u212a"));          // Kelvin sign
    EXPECT_TRUE(types::EqualFold("s", "\u017f"));          // long s
    EXPECT_TRUE(types::EqualFold("\u00c9t\u00e9", "\u00e9T\u00c9"));
    EXPECT_FALSE(types::EqualFold("repo", "repos"));
    EXPECT_FALSE(types::EqualFold("stra\u00dfe", "strasse"));  // simple folding only
}

TEST(TextTest, ToLowerMapsEveryCodePoint) {
    EXPECT_EQ(types::ToLower("My-REPO"), "my-repo");
    EXPECT_EQ(types::ToLower("\u00c9COLE"), "\u00e9cole");
    EXPECT_EQ(types::ToLower("a\xff"), "a\uFFFD");
}

TEST(TextTest, EscapeControlsWritesTerminalControlsVisibly) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ASCII", "ENABLED 50% {{.X}} \\u001b", "ENABLED 50% {{.X}} \\u001b"},
        {"line feed and tab stay", "a\tb\nc", "a\tb\nc"},
        {"OSC title and clear screen", "ENABLED\x1b]0;title\x07\x1b[2J", "ENABLED\\u001b]0;title\\u0007\\u001b[2J"},
        {"carriage return", "\rOK", "\\u000dOK"},
        {"backspace, NUL, unit separator", std::string("a\bb\0c\x1f", 6), "a\\u0008b\\u0000c\\u001f"},
        {"DEL", "x\x7fy", "x\\u007fy"},
        {"C1 CSI and the first and last C1", "\xc2\x9b" "2J\xc2\x80\xc2\x9f", "\\u009b2J\\u0080\\u009f"},
        {"Latin-1 letters and NBSP stay", "\xc2\xa0" "caf\xc3\xa9 \xc2\xb0", "\xc2\xa0" "caf\xc3\xa9 \xc2\xb0"},
        {"wide and emoji stay", "\u4e2d\U0001F600", "\u4e2d\U0001F600"},
        {"invalid UTF-8 copied", "\xff\x9b\xc2", "\xff\x9b\xc2"},
        {"lone lead byte before a control", "\xc2\x1b", "\xc2\\u001b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(types::EscapeControls(c.in), c.out);
    }
    // In the form of an HTTP message only the CR of a CR LF pair stays.
    EXPECT_EQ(types::EscapeControls("a\r\nb\rc\r", types::LineEnds::KeepCRLF), "a\r\nb\\u000dc\\u000d");
    EXPECT_EQ(types::EscapeControls("a\r\nb", types::LineEnds::Escape), "a\\u000d\nb");
}

TEST(TextTest, CutTextKeepsWholeCharactersAndSaysWhatWasLeftOut) {
    EXPECT_EQ(types::CutText("short", 5), "short");
    EXPECT_EQ(types::CutText("abcdefgh", 5), "abcde ... (3 bytes left out)");
    // "\u00e9" is two bytes: a cut after its first byte moves before it.
    EXPECT_EQ(types::CutText("abcd\u00e9fg", 5), "abcd ... (4 bytes left out)");
    // A four-byte character cut after each of its first three bytes.
    for (std::size_t limit : {3u, 4u, 5u}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(types::CutText("ab\U0001F600z", limit), "ab ... (5 bytes left out)");
    }
    EXPECT_EQ(types::CutText("ab\U0001F600z", 6), "ab\U0001F600 ... (1 bytes left out)");
}

TEST(TextTest, ToUpperAndReplaceInvalidUTF8GiveValidUTF8) {
    struct Case {
        const char* name;
        std::string in;
        std::string upper;
        std::string replaced;
    };
    const Case cases[] = {
        {"ASCII", "2017-09-05t14:03:09z", "2017-09-05T14:03:09Z", "2017-09-05t14:03:09z"},
        {"Latin and Greek letters", "\u00e9t\u00e9 \u03c9", "\u00c9T\u00c9 \u03a9", "\u00e9t\u00e9 \u03c9"},
        {"dotless i: two bytes become one", "\u0131x", "IX", "\u0131x"},
        {"stray bytes", "a\xff" "b\x80", "A\uFFFD" "B\uFFFD", "a\uFFFD" "b\uFFFD"},
        {"truncated sequence", "x\xc3", "X\uFFFD", "x\uFFFD"},
        {"surrogate: one mark per byte", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"overlong NUL", "\xc0\x80", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
        {"NUL and controls kept", std::string("a\0\x1b", 3), std::string("A\0\x1b", 3), std::string("a\0\x1b", 3)},
        {"four-byte character", "\U0001F600z", "\U0001F600Z", "\U0001F600z"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(types::ToUpper(c.in), c.upper);
        EXPECT_EQ(types::ReplaceInvalidUTF8(c.in), c.replaced);
    }
}

TEST(JSONReaderTest, RejectsWhatCannotBeReadSafely) {
    struct Case {
        const char* name;
        std::string text;
    };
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
    // The parser quotes what it last read; a file's control bytes come out escaped.
    auto del = types::ParseJSON<nlohmann::json>("{\"a\": \x7f\xc2\x9b}");
    ASSERT_FALSE(del.has_value());
    EXPECT_NE(del.error().message.find("\\u007f'"), std::string::npos) << del.error().message;
    EXPECT_EQ(del.error().message.find('\x7f'), std::string::npos);
    // Brackets inside strings do not count as nesting.
    auto ok = types::ParseJSON<nlohmann::json>("{\"a\": \"" + std::string(5000, '[') + "\"}");
    EXPECT_TRUE(ok.has_value());
}

}  // namespace
