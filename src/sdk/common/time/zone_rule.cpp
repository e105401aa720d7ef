/*
 * Reads a zone rule in the POSIX TZ form and tells the local clock of an instant under it.
 * ParseZoneRule walks the text once with a Reader and gives nothing unless all of it fits.
 * ApplyZoneRule finds the year of the instant, has changeAt compute both changes of that year, and
 * picks the offset and name to use. The calendar helpers work on day counts from 1970-01-01, with
 * no use of the C library's zone state.
 */
#include "sdk/common/time/zone_rule.h"

#include <cctype>

namespace timeutil {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts days from 1 March. For April the month index is 1 and (153 + 2) / 5 = 31, the length
    // of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras of 400 years or 146097 days.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Rounds down, so second -1 is in day -1, and -86400 is as well.
std::int64_t floorDays(std::int64_t seconds) { return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400); }

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, since it indexes the table unchecked.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Seconds since the epoch, in the clock's own reckoning, at which the change falls in year y.
std::int64_t changeAt(const ZoneChange& c, std::int64_t y) {
    std::int64_t day = 0;
    switch (c.kind) {
        case ZoneChange::JulianNoLeap:
            // This form never counts 29 February, so day 60 is 1 March in every year; from there
            // on a leap year needs one day more.
            day = daysFromCivil(y, 1, 1) + c.day - 1 + (leap(y) && c.day >= 60 ? 1 : 0);
            break;
        case ZoneChange::DayOfYear:
            day = daysFromCivil(y, 1, 1) + c.day;
            break;
        case ZoneChange::MonthWeekDay: {
            const std::int64_t first = daysFromCivil(y, static_cast<unsigned>(c.month), 1);
            // The remainder can be as low as -6; adding 11 makes it positive and gives 4,
            // Thursday, for day 0.
            const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
            // For the second Sunday of March 2017: the 1st is a Wednesday (3), so the first Sunday
            // is 1 + 4 = 5 and the second is the 12th.
            int dom = 1 + (c.weekday - firstWeekday + 7) % 7 + (c.week - 1) * 7;
            // Week 5 means the last one and can run past the month: for March 2017 it gives 33,
            // which steps back to 26.
            const int last = static_cast<int>(daysInMonth(y, static_cast<unsigned>(c.month)));
            while (dom > last) dom -= 7;
            day = first + dom - 1;
            break;
        }
    }
    // The time may be negative or longer than a day; the sum then falls on a neighbouring day.
    return day * 86400 + c.time;
}

// A cursor over the rule text. After a failed read it may stand in the middle of an item, so the
// caller must give up the whole text. It holds only a view, so the text must outlive it.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[i_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }

    bool name(std::string& out) {
        // The quoted form allows names with digits and signs, such as <+03>, which the plain form
        // would end at the first non-letter.
        if (take('<')) {
            const std::size_t end = s_.find('>', i_);
            if (end == std::string_view::npos || end - i_ < 3) return false;
            out = std::string(s_.substr(i_, end - i_));
            i_ = end + 1;
            return true;
        }
        const std::size_t start = i_;
        while (std::isalpha(static_cast<unsigned char>(peek()))) ++i_;
        if (i_ - start < 3) return false;
        out = std::string(s_.substr(start, i_ - start));
        return true;
    }

    bool number(int& out, int maxDigits) {
        int n = 0, digits = 0;
        // Stops at maxDigits; further digits stay in the text for the next read to refuse.
        while (std::isdigit(static_cast<unsigned char>(peek())) && digits < maxDigits) {
            n = n * 10 + (s_[i_++] - '0');
            ++digits;
        }
        out = n;
        return digits > 0;
    }

    // [+-]hh[:mm[:ss]], in seconds.
    bool clock(std::int32_t& out, int maxHours) {
        const bool negative = take('-');
        if (!negative) take('+');
        int h = 0, m = 0, sec = 0;
        if (!number(h, 3) || h > maxHours) return false;
        if (take(':')) {
            if (!number(m, 2) || m > 59) return false;
            if (take(':') && (!number(sec, 2) || sec > 59)) return false;
        }
        out = (h * 3600 + m * 60 + sec) * (negative ? -1 : 1);
        return true;
    }

    bool change(ZoneChange& c) {
        if (take('M')) {
            c.kind = ZoneChange::MonthWeekDay;
            if (!number(c.month, 2) || c.month < 1 || c.month > 12 || !take('.')) return false;
            if (!number(c.week, 1) || c.week < 1 || c.week > 5 || !take('.')) return false;
            if (!number(c.weekday, 1) || c.weekday > 6) return false;
        } else if (take('J')) {
            c.kind = ZoneChange::JulianNoLeap;
            if (!number(c.day, 3) || c.day < 1 || c.day > 365) return false;
        } else {
            c.kind = ZoneChange::DayOfYear;
            if (!number(c.day, 3) || c.day > 365) return false;
        }
        // A change without a time happens at 02:00:00.
        c.time = 2 * 3600;
        if (take('/') && !clock(c.time, 167)) return false;
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<ZoneRule> ParseZoneRule(std::string_view text) {
    Reader r(text);
    ZoneRule rule;
    std::int32_t west = 0;  // the text counts hours west of UTC
    // "CET-1CEST,M3.5.0,M10.5.0/3" gives west = -3600, so an offset of +3600, and daylight time at
    // +7200.
    if (!r.name(rule.name) || !r.clock(west, 24)) return std::nullopt;
    rule.offset = -west;
    if (r.done()) return rule;
    if (!r.name(rule.dstName)) return std::nullopt;
    rule.hasDst = true;
    rule.dstOffset = rule.offset + 3600;
    // Daylight time is one hour ahead unless the text gives its own offset here, before the comma.
    if (r.peek() != ',' && !r.done()) {
        if (!r.clock(west, 24)) return std::nullopt;
        rule.dstOffset = -west;
    }
    if (r.done()) {
        // No dates: the rule of the United States since 2007, as C libraries take it.
        rule.dstStart = {ZoneChange::MonthWeekDay, 3, 2, 0, 0, 2 * 3600};
        rule.dstEnd = {ZoneChange::MonthWeekDay, 11, 1, 0, 0, 2 * 3600};
        return rule;
    }
    if (!r.take(',') || !r.change(rule.dstStart) || !r.take(',') || !r.change(rule.dstEnd) || !r.done()) {
        return std::nullopt;
    }
    return rule;
}

LocalClock ApplyZoneRule(const ZoneRule& rule, std::int64_t unixSeconds) {
    bool dst = false;
    if (rule.hasDst) {
        std::int64_t year = 0;
        unsigned month = 0, day = 0;
        // The year is taken in standard time, because the dates of the rule belong to a local
        // year.
        civilFromDays(floorDays(unixSeconds + rule.offset), year, month, day);
        // The start is told in standard time, the end in daylight time.
        const std::int64_t start = changeAt(rule.dstStart, year) - rule.offset;
        // A change at 03:00 daylight time with an offset of two hours is 01:00 UTC.
        const std::int64_t end = changeAt(rule.dstEnd, year) - rule.dstOffset;
        // South of the equator daylight time runs over the new year, so start is after end and
        // daylight time is all but the span from end to start.
        dst = start < end ? (unixSeconds >= start && unixSeconds < end) : !(unixSeconds >= end && unixSeconds < start);
    }
    LocalClock out;
    out.offsetSeconds = dst ? rule.dstOffset : rule.offset;
    out.zone = dst ? rule.dstName : rule.name;
    const std::int64_t local = unixSeconds + out.offsetSeconds;
    const std::int64_t days = floorDays(local);
    const std::int64_t secs = local - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    std::tm& tm = out.fields;
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
    // Zero-based: 1 January is 0, as std::tm has it.
    tm.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
    tm.tm_isdst = dst ? 1 : 0;
    return out;
}

}  // namespace timeutil
