/*
 * Checks the zone rule parser, the zone list and the rule clock against fixed Unix seconds whose
 * local time is known. Named zones go through the full path: name to rule text, text to parsed
 * rule, rule and second to a clock, clock to one line of text that is compared whole. Hand-written
 * rules skip the lookup and enter at the parser, and texts that break the form must be refused
 * there.
 */
#include "sdk/common/time/zone_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/common/time/time.h"

namespace {

using timeutil::ApplyZoneRule;
using timeutil::ParseZoneRule;
using timeutil::RuleOfZone;

// Puts the compared fields into one string, so that a failure shows the whole clock at once. The
// year and month are shifted to calendar numbers, while wd counts from Sunday as 0 and yd from 1
// January as 0. The offset is in seconds east of UTC.
std::string show(const timeutil::LocalClock& c) {
    char buf[64];
    // The signed form prints the offset of UTC as +0, which is why the expected texts carry a sign
    // even there.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wd%d yd%d %+d %s", c.fields.tm_year + 1900,
                  c.fields.tm_mon + 1, c.fields.tm_mday, c.fields.tm_hour, c.fields.tm_min, c.fields.tm_sec,
                  c.fields.tm_wday, c.fields.tm_yday, c.offsetSeconds, c.zone.c_str());
    return buf;
}

// Worked examples, the changes of the clocks among them (a second before and at).
TEST(ZoneRule, ClocksOfNamedZonesAroundTheirChanges) {
    // Pairs one second apart pin the exact instant of a change. Sydney goes from 02:59:59 at
    // +39600 to 02:00:00 at +36000, so the clock falls back an hour while the Unix second rises by
    // one.
    struct Case {
        const char* zone;
        std::int64_t unix;
        const char* clock;
    } cases[] = {
        {"Europe/Berlin", 1504620189, "2017-09-05 16:03:09 wd2 yd247 +7200 CEST"},
        {"Europe/Berlin", 1514764800, "2018-01-01 01:00:00 wd1 yd0 +3600 CET"},
        {"Europe/Berlin", 1711846799, "2024-03-31 01:59:59 wd0 yd90 +3600 CET"},
        {"Europe/Berlin", 1711846800, "2024-03-31 03:00:00 wd0 yd90 +7200 CEST"},
        {"Europe/Berlin", 1729990799, "2024-10-27 02:59:59 wd0 yd300 +7200 CEST"},
        {"Europe/Berlin", 1729990800, "2024-10-27 02:00:00 wd0 yd300 +3600 CET"},
        // Southern hemisphere: daylight time spans the new year.
        {"Australia/Sydney", 1705276800, "2024-01-15 11:00:00 wd1 yd14 +39600 AEDT"},
        {"Australia/Sydney", 1719792000, "2024-07-01 10:00:00 wd1 yd182 +36000 AEST"},
        {"Australia/Sydney", 1712419199, "2024-04-07 02:59:59 wd0 yd97 +39600 AEDT"},
        {"Australia/Sydney", 1712419200, "2024-04-07 02:00:00 wd0 yd97 +36000 AEST"},
        {"America/New_York", 1710054000, "2024-03-10 03:00:00 wd0 yd69 -14400 EDT"},
        {"Asia/Tokyo", 0, "1970-01-01 09:00:00 wd4 yd0 +32400 JST"},
        {"America/Sao_Paulo", 1709251200, "2024-02-29 21:00:00 wd4 yd59 -10800 -03"},
        {"Asia/Kolkata", 1709251200, "2024-03-01 05:30:00 wd5 yd60 +19800 IST"},
        {"UTC", -1, "1969-12-31 23:59:59 wd3 yd364 +0 UTC"},
    };
    // The assertions come before each dereference of an optional, and a failed one ends the test,
    // so later cases do not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix));
        auto text = RuleOfZone(c.zone);
        ASSERT_TRUE(text);
        auto rule = ParseZoneRule(*text);
        ASSERT_TRUE(rule) << *text;
        EXPECT_EQ(show(ApplyZoneRule(*rule, c.unix)), c.clock);
    }
    EXPECT_FALSE(RuleOfZone("Europe/Nowhere"));
    // The lookup distinguishes upper and lower case.
    EXPECT_FALSE(RuleOfZone("europe/berlin"));
}

// Every form of a change: month-week-day (the fifth week is the last), Julian days
// that never count 29 February, zero-based days that do; times that are negative
// or beyond a day; offsets with minutes, and a daylight offset of its own.
TEST(ZoneRule, EveryFormOfTheRule) {
    // Offsets in the rule text count westward, opposite to the offset in the clock: AAA-1 is +3600
    // and AAA3 is -10800. Without an offset of its own, daylight time is an hour ahead of standard
    // time, so BBB becomes +7200 in the first cases, while BBB1:30 gives -5400.
    struct Case {
        const char* rule;
        std::int64_t unix;
        const char* clock;
    } cases[] = {
        {"AAA-1BBB,J60,J300", 1709254799, "2024-03-01 01:59:59 wd5 yd60 +3600 AAA"},  // J60 is 1 March
        {"AAA-1BBB,J60,J300", 1709254800, "2024-03-01 03:00:00 wd5 yd60 +7200 BBB"},
        {"AAA-1BBB,59,300", 1709168399, "2024-02-29 01:59:59 wd4 yd59 +3600 AAA"},    // day 59 is 29 February
        {"AAA-1BBB,59,300", 1709168400, "2024-02-29 03:00:00 wd4 yd59 +7200 BBB"},
        {"AAA-1BBB,M2.5.4/-1,M12.1.0", 1709164800, "2024-02-29 02:00:00 wd4 yd59 +7200 BBB"},  // last Thursday, 23:00 before
        {"AAA-1BBB,M2.5.4/-1,M12.1.0", 1709157599, "2024-02-28 22:59:59 wd3 yd58 +3600 AAA"},
        {"<+0545>-5:45", 0, "1970-01-01 05:45:00 wd4 yd0 +20700 +0545"},
        {"AAA3BBB1:30,M4.1.0/0,M10.1.0/0", 1719792000, "2024-06-30 22:30:00 wd0 yd181 -5400 BBB"},
        {"EST5EDT", 1719792000, "2024-06-30 20:00:00 wd0 yd181 -14400 EDT"},  // no dates: those of the US
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.unix));
        auto rule = ParseZoneRule(c.rule);
        ASSERT_TRUE(rule);
        EXPECT_EQ(show(ApplyZoneRule(*rule, c.unix)), c.clock);
    }
}

// Most texts are one step outside the form: a missing offset, an abbreviation of two letters, a
// single change where two are needed, month 13, week 6, weekday 7, Julian day 0, day 366, minute
// 60, an unclosed bracket or a trailing letter.
TEST(ZoneRule, TextsThatAreNoRule) {
    for (const char* text : {"", "UT", "Europe/Berlin", "CET", "CET-", "CET-25", "CET-1CE", "CET-1CEST,M3.5.0",
                             "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
                             "CET-1CEST,J0,J100", "CET-1CEST,366,1", "CET-1CEST,M3.5.0,M10.5.0/168", "<AB>1",
                             "<ABC", "CET-1:60", "CET-1CEST,M3.5.0,M10.5.0x"}) {
        EXPECT_FALSE(ParseZoneRule(text)) << text;
    }
}

}  // namespace
