#pragma once
// Local time by a rule in the POSIX TZ form ("CET-1CEST,M3.5.0,M10.5.0/3"), for
// systems whose C library does not keep the zone database (Windows): the rule of a
// named zone comes from the list carried inside the executable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/time/local_time.h"

namespace timeutil {

// A change of the clocks: on a day of the year, at a time of the clock that is
// about to change (seconds, may be negative or beyond a day).
struct ZoneChange {
    enum Kind { MonthWeekDay, JulianNoLeap, DayOfYear } kind = MonthWeekDay;
    int month = 0, week = 0, weekday = 0;  // MonthWeekDay: week 5 is the last
    int day = 0;                           // JulianNoLeap 1-365, DayOfYear 0-365
    std::int32_t time = 2 * 3600;
};

struct ZoneRule {
    std::string name;          // the abbreviation of standard time
    std::int32_t offset = 0;   // seconds east of UTC
    bool hasDst = false;
    std::string dstName;
    std::int32_t dstOffset = 0;
    ZoneChange dstStart, dstEnd;
};

// Nothing for a text that is not a rule.
std::optional<ZoneRule> ParseZoneRule(std::string_view text);

// The rule a zone of the database follows now ("Europe/Berlin", "UTC"), from the
// list carried inside the executable; nothing for a name it does not hold.
std::optional<std::string_view> RuleOfZone(std::string_view zone);

// The clock of the rule at a Unix second.
LocalClock ApplyZoneRule(const ZoneRule& rule, std::int64_t unixSeconds);

}  // namespace timeutil
