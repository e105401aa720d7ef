/*
 * Checks the parsers and formatters of time.h, mostly with tables of inputs and expected texts or
 * instants. The TimeTest cases cover the Time class, including its round trip through RFC 3339
 * text. The TimeTextTest cases cover durations, the compact date-time and the local-zone texts.
 * Cases for local time create a ScopedZone before they format, so the expected text belongs to the
 * zone in the row. Only the test of an unfinished action depends on the current time, and it
 * compares just the stable parts of the text.
 */
#include "sdk/common/time/time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <limits>

#include "testing/helpers.h"

namespace {

TEST(TimeTest, RoundTripsTheTextTheHostWrites) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Input and output differ where the format has one preferred spelling: "+00:00" comes back as
    // "Z", and ".120000000" loses its trailing zeros.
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
        // Stops the test before the result is dereferenced; the parser's message is read only when
        // there is an error.
        ASSERT_TRUE(t.has_value()) << t.error().message;
        auto s = t->FormatRFC3339Nano();
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.out);
    }
}

TEST(TimeTest, KeepsTheInstantAcrossOffsets) {
    // 05:06:07 at two hours east is 03:06:07 UTC, so both texts name one instant with different
    // offsets.
    auto a = types::Time::ParseRFC3339("2019-03-04T05:06:07+02:00");
    auto b = types::Time::ParseRFC3339("2019-03-04T03:06:07Z");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->Equal(*b));
    EXPECT_FALSE(*a == *b);  // shown in different zones
    EXPECT_EQ(b->Unix(), 1551668767);
}

TEST(TimeTest, ZeroTime) {
    types::Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.FormatRFC3339Nano().value(), "0001-01-01T00:00:00Z");
    // Second 0 is the start of 1970, while the zero time is the start of year 1; a real timestamp
    // of 0 must not pass for an unset one.
    EXPECT_FALSE(types::Time::FromUnix(0).IsZero());
    EXPECT_EQ(types::Time::FromUnix(0).FormatRFC3339Nano().value(), "1970-01-01T00:00:00Z");
}

TEST(TimeTest, RejectsMalformedText) {
    // Nearly every row is close to a valid text. "+0800" is valid only for ParseCompactDateTime,
    // and "-019" has the right length but a sign where a digit belongs.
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

TEST(TimeTest, YearsWithoutATextFormFailToFormat) {
    auto far = types::Time::FromUnix(400000000000LL);  // year 14645
    EXPECT_FALSE(far.FormatRFC3339Nano().has_value());
    // Year 0 begins at -62167219200, one leap year before kZeroUnix, so this value lies before the
    // first year that can be written.
    auto before = types::Time::FromUnix(-62200000000LL);  // year 0 is fine, year -1 is not
    EXPECT_FALSE(before.FormatRFC3339Nano().has_value());
}


using testsupport::ScopedZone;

// In milliseconds, as the formatters take it; the parser table below uses the same instant in
// seconds, 1504620189.
constexpr std::int64_t kTue20170905T140309 = 1504620189000;  // Tue, 05 Sep 2017 14:03:09 UTC

// Casting to nanoseconds makes the comparison independent of the tick length of the system clock.
std::int64_t epochNanos(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST(TimeTextTest, Durations) {
    // Each unit is built from the one before, so a row such as 26 * h + 3 * m shows which parts
    // its text must have.
    constexpr std::int64_t ns = 1, us = 1000 * ns, ms = 1000 * us, s = 1000 * ms, m = 60 * s, h = 60 * m;
    struct Case {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0s"},
        {1, "1ns"},
        {999, "999ns"},
        {1 * us, "1\xC2\xB5s"},
        {1500 * ns, "1.5\xC2\xB5s"},
        {999999 * ns, "999.999\xC2\xB5s"},
        {1 * ms, "1ms"},
        {1500 * us, "1.5ms"},
        {250 * ms, "250ms"},
        {999999999 * ns, "999.999999ms"},
        {-250 * ms, "-250ms"},
        {-1, "-1ns"},
        {1 * s, "1s"},
        {45 * s, "45s"},
        {90500 * ms, "1m30.5s"},
        {60 * s, "1m0s"},
        {1 * h, "1h0m0s"},
        {1 * h + 5 * s, "1h0m5s"},
        {26 * h + 3 * m, "26h3m0s"},
        {1 * s + 1, "1.000000001s"},
        {-(2 * m + 500 * ms), "-2m0.5s"},
        {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
        {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
    };
    // The two extreme rows follow from 9223372036 whole seconds: 153722867 minutes and 16 seconds,
    // or 2562047 hours and 47 minutes. The lowest value has a magnitude one nanosecond larger,
    // hence the final 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(types::FormatDuration(c.value), c.text);
    }
}

TEST(TimeTextTest, DurationBetweenRecordTimes) {
    EXPECT_EQ(types::FormatElapsed(kTue20170905T140309, kTue20170905T140309 + 90500), "1m30.5s");
    EXPECT_EQ(types::FormatElapsed(kTue20170905T140309, kTue20170905T140309 + 3600000), "1h0m0s");
    // Equal times that are not 0 count as a finished action of no length, not as one still
    // running.
    EXPECT_EQ(types::FormatElapsed(kTue20170905T140309, kTue20170905T140309), "0s");
    EXPECT_EQ(types::FormatElapsed(kTue20170905T140309, kTue20170905T140309 - 250), "-250ms");
    // Differences beyond the 64-bit nanosecond range are held at its ends.
    EXPECT_EQ(types::FormatElapsed(-9000000000000000000, 9000000000000000000), "2562047h47m16.854775807s");
    // Here the subtraction of milliseconds itself overflows, before any conversion to nanoseconds.
    EXPECT_EQ(types::FormatElapsed(9000000000000000000, -9000000000000000000), "-2562047h47m16.854775808s");
    // The difference is 2 more than the type can hold. The end is 1 because an end of 0 would be
    // taken as not ended.
    EXPECT_EQ(types::FormatElapsed(std::numeric_limits<std::int64_t>::min(), 1), "2562047h47m16.854775807s");
}

TEST(TimeTextTest, UnfinishedActionIsMeasuredToNow) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string text = types::FormatElapsed(now - 2 * 3600000, 0);
    // FormatElapsed reads the clock again a little later, so seconds and fraction are unknown; the
    // prefix holds as long as less than a minute passes in between.
    EXPECT_TRUE(text.starts_with("2h0m")) << text;
    EXPECT_TRUE(text.ends_with("s")) << text;
    // With the start an hour ahead, the time passing between the two clock readings brings the
    // result just under an hour: "-59m59." and a fraction.
    EXPECT_TRUE(types::FormatElapsed(now + 3600000, 0).starts_with("-59m")) << types::FormatElapsed(now + 3600000, 0);
}

TEST(TimeTextTest, RFC1123InTheLocalZone) {
    // One instant reads 14:03:09 in UTC, 16:03:09 in Berlin and 10:03:09 in New York, all in
    // daylight time where it exists; the January row covers Berlin's standard time. The rows with
    // 999 and -1 ms check rounding down to the second.
    struct Case {
        const char* zone;
        std::int64_t millis;
        const char* text;
    } cases[] = {
        {"UTC", kTue20170905T140309, "Tue, 05 Sep 2017 14:03:09 UTC"},
        {"UTC", kTue20170905T140309 + 999, "Tue, 05 Sep 2017 14:03:09 UTC"},
        {"Europe/Berlin", kTue20170905T140309, "Tue, 05 Sep 2017 16:03:09 CEST"},
        {"Europe/Berlin", 1514764800000, "Mon, 01 Jan 2018 01:00:00 CET"},
        {"America/New_York", kTue20170905T140309, "Tue, 05 Sep 2017 10:03:09 EDT"},
        {"UTC", -1, "Wed, 31 Dec 1969 23:59:59 UTC"},
        {"UTC", 0, "Thu, 01 Jan 1970 00:00:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        // A named object lasts to the end of the loop body and so covers the call below; each row
        // gets its own.
        ScopedZone zone(c.zone);
        EXPECT_EQ(types::FormatRFC1123Local(c.millis), c.text);
    }
}

TEST(TimeTextTest, ParseCompactDateTime) {
    // `seconds` is the instant in UTC, so an offset east is subtracted and one west is added:
    // "-0130" adds 90 minutes.
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::int64_t nanos;
    } accepted[] = {
        {"2017-09-05T14:03:09Z", 1504620189, 0},
        {"2017-09-05T14:03:09+0800", 1504620189 - 8 * 3600, 0},
        {"2017-09-05T14:03:09-0130", 1504620189 + 90 * 60, 0},
        {"2017-09-05T14:03:09.5Z", 1504620189, 500000000},
        {"2017-09-05T14:03:09.123456789123+0000", 1504620189, 123456789},
        {"2016-02-29T00:00:00Z", 1456704000, 0},
        {"2000-02-29T23:59:59Z", 951868799, 0},
        {"1969-12-31T23:59:59Z", -1, 0},
        {"2017-09-05T00:00:00+2359", 1504569600 - (23 * 60 + 59) * 60, 0},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        auto t = types::ParseCompactDateTime(c.text);
        ASSERT_TRUE(t.has_value());
        // The fraction counts forward from the second, also before 1970.
        EXPECT_EQ(epochNanos(*t), c.seconds * 1000000000 + c.nanos);
    }
    // 1900 is no leap year, being divisible by 100 but not by 400, while 2000 is accepted above.
    // The last row starts with a full-width digit, whose bytes are not ASCII digits.
    const char* refused[] = {
        "",
        "2017-09-05",
        "2017-09-05T14:03:09",
        "2017-09-05 14:03:09Z",
        "2017-09-05T14:03:09+08:00",
        "2017-09-05T14:03:09+08",
        "2017-09-05t14:03:09z",  // the letters are upper case only
        "2017-09-05T14:03:09ZZ",
        "2017-09-05T14:03:09Z ",
        " 2017-09-05T14:03:09Z",
        "2017-09-05T14:03:09.Z",
        "2017-09-05T14:03:09,5Z",
        "2017-9-05T14:03:09Z",
        "17-09-05T14:03:09Z",
        "2017-09-05T4:03:09Z",
        "2017-13-05T14:03:09Z",
        "2017-00-05T14:03:09Z",
        "2017-04-31T14:03:09Z",
        "2017-02-29T14:03:09Z",
        "1900-02-29T14:03:09Z",
        "2017-09-00T14:03:09Z",
        "2017-09-05T24:00:00Z",
        "2017-09-05T14:60:09Z",
        "2017-09-05T14:03:60Z",
        "2017-09-05T14:03:09+2400",
        "2017-09-05T14:03:09+0060",
        "+017-09-05T14:03:09Z",
        "1600-01-01T00:00:00Z",  // outside the clock's range
        "2300-01-01T00:00:00Z",
        "２017-09-05T14:03:09Z",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(types::ParseCompactDateTime(text).has_value());
    }
}

TEST(TimeTextTest, WeekdayClockInTheLocalZone) {
    // The rows shift this Monday morning by whole hours to reach both twelve o'clocks. Midnight
    // UTC is still Sunday evening in New York, so the weekday must come from the local date.
    constexpr std::int64_t mon0900 = 1504515600000;  // Mon, 04 Sep 2017 09:00:00 UTC
    constexpr std::int64_t hour = 3600000;
    struct Case {
        const char* zone;
        std::int64_t millis;
        const char* text;
    } cases[] = {
        {"UTC", mon0900, "Mon 9:00 AM"},
        {"UTC", mon0900 - 9 * hour + 30 * 60000, "Mon 12:30 AM"},
        {"UTC", mon0900 + 3 * hour + 59999, "Mon 12:00 PM"},
        {"UTC", mon0900 + 12 * hour + 5 * 60000, "Mon 9:05 PM"},
        {"UTC", -1, "Wed 11:59 PM"},  // the second before the epoch, not the one after
        {"Asia/Tokyo", mon0900, "Mon 6:00 PM"},
        {"America/New_York", mon0900 - 9 * hour, "Sun 8:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        ScopedZone zone(c.zone);
        EXPECT_EQ(types::FormatWeekdayClockLocal(c.millis), c.text);
    }
}

}  // namespace
