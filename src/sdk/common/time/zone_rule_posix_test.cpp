// The rules carried inside the executable against the C library's zone database:
// for zones whose rules have not changed since 2010, both tell the same clock at
// every instant up to 2037, changes of the clocks included.
#include <gtest/gtest.h>

#include <string>

#include "sdk/common/time/local_time.h"
#include "sdk/common/time/zone_rule.h"
#include "testing/helpers.h"

namespace {

TEST(ZoneRule, AgreesWithTheSystemsZoneDatabase) {
    for (const char* zone : {"Europe/Berlin", "Europe/London", "America/New_York", "America/Los_Angeles",
                             "Australia/Sydney", "Pacific/Auckland", "Asia/Tokyo", "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(zone);
        testsupport::ScopedZone tz(zone);
        auto rule = timeutil::ParseZoneRule(timeutil::RuleOfZone(zone).value_or(""));
        ASSERT_TRUE(rule);
        int differences = 0;
        // Every 6 h 59 min 59 s from 2010 to 2037: each hour of each weekday, both sides of each change.
        for (std::int64_t t = 1262304000; t < 2114380800 && differences < 5; t += 25199) {
            timeutil::LocalClock system;
            ASSERT_TRUE(timeutil::ToLocal(t, system));
            const timeutil::LocalClock ours = timeutil::ApplyZoneRule(*rule, t);
            const bool same = ours.offsetSeconds == system.offsetSeconds && ours.zone == system.zone &&
                              ours.fields.tm_hour == system.fields.tm_hour &&
                              ours.fields.tm_mday == system.fields.tm_mday &&
                              ours.fields.tm_yday == system.fields.tm_yday &&
                              ours.fields.tm_wday == system.fields.tm_wday &&
                              ours.fields.tm_isdst == system.fields.tm_isdst;
            if (!same) {
                ++differences;
                ADD_FAILURE() << "at " << t << ": ours " << ours.offsetSeconds << " " << ours.zone << ", system's "
                              << system.offsetSeconds << " " << system.zone;
            }
        }
    }
}

}  // namespace
