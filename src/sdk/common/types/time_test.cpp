/*
 * Covers the time type from text to instant and back, including equality, the default value and
 * the years that cannot be written. Most checks go through the parser, and the remaining ones
 * build times directly from Unix seconds.
 */
#include "sdk/common/types/time.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeTest, RoundTripsTheTextTheHostWrites) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Most texts come back unchanged. The others show the normal form: trailing zeros of the
    // fraction go, and a zero offset is written as "Z".
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"2019-03-04T05:06:07Z", "2019-03-04T05:06:07Z"},
        {"2019-03-04T05:06:07.120000000+08:00", "2019-03-04T05:06:07.12+08:00"},
        {"2019-03-04T05:06:07.123456789-05:30", "2019-03-04T05:06:07.123456789-05:30"},
        {"2019-03-04T05:06:07.1234567891Z", "2019-03-04T05:06:07.123456789Z"},  // beyond nanoseconds: cut
        {"2019-03-04T05:06:07+00:00", "2019-03-04T05:06:07Z"},
        {"2020-02-29T23:59:59Z", "2020-02-29T23:59:59Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto t = types::Time::ParseRFC3339(c.in);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        auto s = t->FormatRFC3339Nano();
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.out);
    }
}

TEST(TimeTest, KeepsTheInstantAcrossOffsets) {
    auto a = types::Time::ParseRFC3339("2019-03-04T05:06:07+02:00");
    auto b = types::Time::ParseRFC3339("2019-03-04T03:06:07Z");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->Equal(*b));
    // Equal compares the instant, while == also distinguishes the offset.
    EXPECT_FALSE(*a == *b);  // shown in different zones
    EXPECT_EQ(b->Unix(), 1551668767);
}

// A default time is the start of year 1, not the Unix epoch, so second 0 does not count as zero.
TEST(TimeTest, ZeroTime) {
    types::Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.FormatRFC3339Nano().value(), "0001-01-01T00:00:00Z");
    EXPECT_FALSE(types::Time::FromUnix(0).IsZero());
    EXPECT_EQ(types::Time::FromUnix(0).FormatRFC3339Nano().value(), "1970-01-01T00:00:00Z");
}

// The separators must be upper-case "T" and "Z", an offset needs its colon, and a dot needs a
// digit after it. 29 February is refused in 2019, as are hour 24 and second 60, and a sign cannot
// stand in for a digit of the year.
TEST(TimeTest, RejectsMalformedText) {
    const char* bad[] = {
        "",
        "2019-03-04",
        "2019-03-04 05:06:07Z",
        "2019-03-04T05:06:07",
        "2019-03-04t05:06:07z",
        "2019-02-29T00:00:00Z",
        "2019-13-01T00:00:00Z",
        "2019-03-04T24:00:00Z",
        "2019-03-04T05:06:60Z",
        "2019-03-04T05:06:07.Z",
        "2019-03-04T05:06:07+0800",
        "2019-03-04T05:06:07+24:00",
        "2019-03-04T05:06:07Zjunk",
        "-019-03-04T05:06:07Z",
    };
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(types::Time::ParseRFC3339(s).has_value());
    }
}

// Such instants can be held as numbers; the failure comes when the text is asked for, because the
// year has exactly four digits.
TEST(TimeTest, YearsWithoutATextFormFailToFormat) {
    auto far = types::Time::FromUnix(400000000000LL);  // year 14645
    EXPECT_FALSE(far.FormatRFC3339Nano().has_value());
    auto before = types::Time::FromUnix(-62200000000LL);  // year 0 is fine, year -1 is not
    EXPECT_FALSE(before.FormatRFC3339Nano().has_value());
}

}  // namespace
