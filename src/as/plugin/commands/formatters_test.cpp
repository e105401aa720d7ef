/*
 * Checks the texts the policy commands share and the JSON reading that day lists depend on. The
 * label, unit and week-day tests run tables of cases through an English test catalogue, which also
 * records the texts it was asked for. The JSON tests call decodeOneJSONValue directly and mostly
 * compare by writing the value back as text, so they cover number and text conversion as well as
 * refusal.
 */
#include "as/plugin/commands/formatters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "as/plugin/commands/json_input.h"
#include "testing/test_catalogue.h"
#include "sdk/common/json/json_writer.h"

namespace as::commands {
namespace {

// One row pins label and unit together: "ResponseTime" must give "Response Time" and " seconds",
// where the leading space belongs to the unit. JVMHeapUsage has a label of its own but no unit,
// unlike HeapUsage.
TEST(FormattersTest, MetricLabelsAndUnits) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    struct Case {
        const char* metric;
        const char* label;
        const char* unit;
    } cases[] = {
        {"Memory", "Memory", "%"},
        {"Throughput", "Throughput", " requests/s"},
        {"JVMHeapUsage", "JVM Heap utilization", ""},
        {"ResponseTime", "Response Time", " seconds"},
        {"HeapUsage", "Heap utilization", "%"},  // the catalogue's own entry
        {"CPU", "CPU", ""},
        {"memory", "memory", ""},  // exact, case-sensitive
        {"", "", ""},
        {"50% {{.Type}}", "50% {{.Type}}", ""},  // never a pattern
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metric);
        EXPECT_EQ(getMetricTypeLabel(T, c.metric), c.label);
        EXPECT_EQ(getMetricUnit(T, c.metric), c.unit);
    }
    // Labels and word units are catalogue texts.
    for (const char* id : {"JVM Heap utilization", "Response Time", " requests/s", " seconds", "HeapUsage"})
        EXPECT_NE(std::find(catalogue.asked.begin(), catalogue.asked.end(), id), catalogue.asked.end()) << id;
}

// The separator goes between accepted days only, so {"1", "7", "9", "3"} gives "Mon, Sun, Wed"
// with no gap where "9" was. The last near miss is a full-width digit one, which looks like "1"
// but is a different character.
TEST(FormattersTest, Weekdays) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    using Days = std::vector<std::string>;
    struct Case {
        const char* name;
        Days days;
        const char* text;
    } cases[] = {
        {"all, in list order", {"7", "6", "5", "4", "3", "2", "1"}, "Sun, Sat, Fri, Thr, Wed, Tue, Mon"},
        {"unknown elements skipped without separator", {"1", "7", "9", "3"}, "Mon, Sun, Wed"},
        {"near misses", {"01", " 1", "8", "", "0", "1 ", "\xEF\xBC\x91"}, ""},
        {"duplicates stay", {"2", "2"}, "Tue, Tue"},
        {"leading skip", {"x", "5"}, "Fri"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getWeekday(T, c.days), c.text);
    }
}

// An element of the wrong kind costs only that element, while a fault in the text around the array
// costs the whole list: [1,"3"] would keep "3", but ["1"] x gives nothing.
TEST(FormattersTest, RepeatOnDecoding) {
    using Days = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        Days days;
    } cases[] = {
        {"texts", R"(["1","3","5"])", {"1", "3", "5"}},
        {"white space around", " \t\n[ \"2\" ]\r\n", {"2"}},
        {"numbers dropped", "[1,3]", {}},
        {"mixed kinds keep the texts in order", R"([1,"3",null,["4"],{"a":"5"},true,"6"])", {"3", "6"}},
        {"empty text", "", {}},
        {"empty array", "[]", {}},
        {"a text, not an array", R"("1")", {}},
        {"object", R"({"1":"1"})", {}},
        {"malformed", R"(["1",)", {}},
        {"followed by more text", R"(["1"] x)", {}},
        {"two arrays", R"(["1"]["2"])", {}},
        {"byte-order mark", "\xEF\xBB\xBF[\"1\"]", {}},
        {"comment", "[\"1\"] // days", {}},
        {"invalid UTF-8 inside a text does not lose the rest", "[\"\xFF\",\"1\"]", {"\xEF\xBF\xBD", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeRepeatOn(c.text), c.days);
    }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes back as 9007199254740992.
// The keys come back sorted because the JSON library's default object is an ordered map.
TEST(JSONInputTest, NumbersAreDoublesWrittenShortest) {
    auto v = decodeOneJSONValue(R"({"b":5.0,"a":1e2,"c":[1.50,-0.0,9007199254740993,1e21],"d":-3,"e":1E-7})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(types::WriteJSON(*v), R"({"a":100,"b":5,"c":[1.5,-0,9007199254740992,1e+21],"d":-3,"e":1e-7})");
}

TEST(JSONInputTest, RefusesWhatIsNotExactlyOneValue) {
    // 1e400 is well-formed but beyond the range of a double, and a form feed (\x0c) is not JSON
    // white space.
    const char* refused[] = {"", "  ", "{} {}", "{", "{\"a\":1,}", "[1] 2", "\xEF\xBB\xBF{}", "{} /* x */",
                             "1e400", "{\"a\":tru}", "{'a':1}", "\x0c{}"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeOneJSONValue(text).has_value());
    }
    EXPECT_EQ(types::WriteJSON(*decodeOneJSONValue(" \t\r\n{\"a\":\"x\"}\n")), R"({"a":"x"})");
    // A JSON null is an accepted value: the optional is filled and holds null, which callers must
    // keep apart from an empty optional.
    EXPECT_TRUE(decodeOneJSONValue("null")->is_null());
}

TEST(JSONInputTest, InvalidUTF8InTextsBecomesReplacementCharacters) {
    // Each bad byte becomes one U+FFFD: the encoded surrogate \xED\xA0\x80 gives three. The
    // cut-off \xC3 must not swallow the quote after it, or the key would not end.
    auto v = decodeOneJSONValue("{\"k\xC3\":\"a\xFF\xFE" "b\xED\xA0\x80\"}");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(types::WriteJSON(*v, {"", false}),
              "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(JSONInputTest, NestingLimit) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(decodeOneJSONValue(nested(10000)).has_value());
    EXPECT_FALSE(decodeOneJSONValue(nested(10001)).has_value());
    // The object counts as a level too, so 10000 arrays inside it make 10001 and are refused.
    EXPECT_FALSE(decodeOneJSONValue("{\"a\":" + nested(10000) + "}").has_value());
    EXPECT_FALSE(decodeOneJSONValue(nested(200000)).has_value());
}

}  // namespace
}  // namespace as::commands
