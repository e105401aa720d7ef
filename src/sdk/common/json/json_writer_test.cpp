/*
 * Checks the writer's exact output text: string escapes, number forms, then layout and member
 * order. The first two tests run tables of cases, with SCOPED_TRACE naming the case that fails.
 */
#include "sdk/common/json/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JSONWriter, StringEscapes) {
    // Inputs with invalid bytes are given with an explicit length. "a\xff" "b\xc3" is split in two
    // literals because a b directly after \xff would be read as another hex digit.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"html characters", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"control characters", std::string("a\nb\tc\rd\x01\x1f\b\f"), R"("a\nb\tc\rd\u0001\u001f\u0008\u000c")"},
        {"backslash", "C:\\dir", R"("C:\\dir")"},
        {"line and paragraph separators", "x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
        {"multibyte kept", "Größe 日本", "\"Größe 日本\""},
        {"invalid utf-8 replaced", std::string("a\xff" "b\xc3", 4), R"("a\ufffdb\ufffd")"},
        {"surrogate half replaced", std::string("\xed\xa0\x80", 3), R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        types::AppendJSONString(out, c.in);
        EXPECT_EQ(out, c.want);
    }
    // With HTML escaping off, the same three characters pass through unchanged.
    std::string raw;
    types::AppendJSONString(raw, "<&>", false);
    EXPECT_EQ(raw, R"("<&>")");
}

TEST(JSONWriter, NumbersInShortestForm) {
    struct Case {
        const char* text;  // as a user would write it in a file
        const char* want;
    } cases[] = {
        {"1e2", "100"},
        {"5.0", "5"},
        {"2.5", "2.5"},
        {"-0.1", "-0.1"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"1e20", "100000000000000000000"},
        {"1e21", "1e+21"},
        {"123456789.125", "123456789.125"},
        {"1.5e300", "1.5e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Numbers that come from a user's file are read as doubles.
        double d = json::parse(c.text).get<double>();
        std::string out;
        types::AppendJSONNumber(out, d);
        EXPECT_EQ(out, c.want);
        // The same number inside a document must take the floating-point branch and give the same
        // text, so 5.0 is "5" there too.
        EXPECT_EQ(types::WriteJSON(json(d)), c.want);
    }
    // Integers have branches of their own and do not pass through double, which could not hold the
    // largest 64-bit value exactly.
    EXPECT_EQ(types::WriteJSON(json(std::int64_t{-42})), "-42");
    EXPECT_EQ(types::WriteJSON(json(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

TEST(JSONWriter, LayoutAndMemberOrder) {
    ordered_json o = ordered_json::object();
    o["z"] = 1;
    o["a"] = ordered_json::array({true, nullptr});
    o["m"] = ordered_json::object();
    o["e"] = ordered_json::array();
    EXPECT_EQ(types::WriteJSON(o), R"({"z":1,"a":[true,null],"m":{},"e":[]})");
    // Only the indent is given, so escapeHTML keeps its default of true.
    EXPECT_EQ(types::WriteJSON(o, {"\t"}), "{\n\t\"z\": 1,\n\t\"a\": [\n\t\ttrue,\n\t\tnull\n\t],\n\t\"m\": {},\n\t\"e\": []\n}");

    // A plain json object writes its members sorted by key.
    json sorted = json::parse(R"({"b":{"y":1,"x":2},"a":"<"})");
    // The input has b before a and y before x; the output shows sorting at both levels.
    EXPECT_EQ(types::WriteJSON(sorted, {"  "}), "{\n  \"a\": \"\\u003c\",\n  \"b\": {\n    \"x\": 2,\n    \"y\": 1\n  }\n}");
}

}  // namespace
