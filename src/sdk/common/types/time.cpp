/*
 * Converts between RFC 3339 text and an instant held as Unix seconds, nanoseconds and an offset
 * from UTC. Parsing checks the text, turns the date into a day count and subtracts the offset;
 * formatting adds the offset back and splits the local seconds into a date and a time of day. The
 * offset affects how an instant is shown, not which instant it is. The calendar arithmetic is done
 * here, and the C library is asked just for the system's local offset.
 */
#include "sdk/common/types/time.h"

#include <ctime>

#include <fmt/format.h>

namespace types {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, so years start in March and the leap day
    // falls at the end.
    y -= m <= 2;
    // An era is 400 years or 146097 days. The adjustment for negative years makes the division
    // round down, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The month term gives the days before a month counted from March: 0, 31, 61, 92 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and doe
    // 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Reverses daysFromCivil with the same March-based years, and moves January and February back into
// the following calendar year at the end.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count first, so that a plain division by 365 yields the
    // year of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(std::int64_t y, unsigned m) {
    static constexpr unsigned k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : k[m - 1];
}

// Rounds toward negative infinity where C++ rounds toward zero. One second before 1970 then lies
// in day -1 at second 86399, not in day 0 at a negative time.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly n digits at s[pos].
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

Time Time::FromUnix(std::int64_t seconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    Time t;
    t.seconds_ = seconds + nanos / 1000000000;
    t.nanos_ = nanos % 1000000000;
    // The remainder takes the sign of nanos, so a negative one borrows a second: 0 seconds and -1
    // nanos become -1 and 999999999.
    if (t.nanos_ < 0) {
        t.nanos_ += 1000000000;
        --t.seconds_;
    }
    t.offset_ = offsetSeconds;
    return t;
}

Time Time::FromUnixLocal(std::int64_t seconds) {
    std::int32_t offset = 0;
    std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The comparison catches a time_t too narrow for the value. In that case, or when the
    // conversion fails, the offset stays 0 and the time is shown as UTC.
    if (static_cast<std::int64_t>(tt) == seconds && ::localtime_r(&tt, &tm) != nullptr) {
        offset = static_cast<std::int32_t>(tm.tm_gmtoff);
    }
    return FromUnix(seconds, 0, offset);
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
    auto bad = [&] { return Fail("cannot parse \"" + std::string(s) + "\" as an RFC 3339 date-time"); };
    int year, month, day, hour, minute, second;
    // The length check stands before the first direct index: 20 characters are the shortest full
    // form, seconds plus "Z".
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return bad();
    }
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysIn(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59) {
        return Fail("date-time \"" + std::string(s) + "\" is out of range");
    }
    size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        // The weight of the next fraction digit in nanoseconds. It reaches 0 after nine digits, so
        // further ones are read but add nothing.
        std::int64_t scale = 100000000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += static_cast<std::int32_t>((s[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == start) return bad();
    }
    std::int32_t offset = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
            return bad();
        }
        if (oh > 23 || om > 59) return Fail("date-time \"" + std::string(s) + "\" has an offset out of range");
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return bad();
    }
    if (pos != s.size()) return bad();
    std::int64_t local = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                         hour * 3600 + minute * 60 + second;
    // The fields are a local clock, so the offset comes off: 05:06:07+02:00 is stored as 03:06:07
    // UTC.
    return FromUnix(local - offset, nanos, offset);
}

Result<std::string> Time::FormatRFC3339Nano() const {
    std::int64_t local = seconds_ + offset_;
    std::int64_t days = floorDiv(local, 86400);
    std::int64_t secs = local - days * 86400;
    Civil c = civilFromDays(days);
    // The year is checked after the offset is applied, since the offset can carry a time across a
    // year boundary.
    if (c.year < 0 || c.year > 9999) return Fail("date-time year outside of range [0,9999]");
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, secs / 3600,
                                  secs / 60 % 60, secs % 60);
    if (nanos_ != 0) {
        // Nine padded digits keep leading zeros significant before trailing ones are cut:
        // 120000000 gives ".12". A nonzero value leaves at least one digit.
        std::string frac = fmt::format("{:09}", nanos_);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    if (offset_ == 0) {
        out += "Z";
    } else {
        std::int32_t a = offset_ < 0 ? -offset_ : offset_;
        out += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    }
    return out;
}

}  // namespace types
