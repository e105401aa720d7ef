/*
 * Turns instants and durations into text and back. The two parsers read the wall clock as if it
 * were UTC, then subtract the offset in the text to reach the instant. Time carries that offset
 * along, and FormatRFC3339Nano adds it again to show the same wall clock. The local formatters
 * take milliseconds, round them down to seconds and leave the zone to timeutil::ToLocal.
 * FormatElapsed reduces two millisecond times to a nanosecond count and passes it to
 * FormatDuration.
 */
#include "sdk/common/time/time.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "sdk/common/time/civil.h"
#include "sdk/common/time/local_time.h"

namespace types {

namespace {

using timeutil::Civil;
using timeutil::DaysFromCivil;
using timeutil::CivilFromDays;

// Rounds toward minus infinity where plain division rounds toward zero. With it -1 ms falls in
// second -1 (23:59:59), not in second 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly n digits at s[pos].
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    // Signs and spaces fail the digit test below, so "-019" is no year. After a failure `out` may
    // hold a partial value and must not be used.
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// Reads exactly `count` decimal digits at `pos` and moves past them.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
    // `pos` moves only once all digits are read, so a failed call leaves it where it was.
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        char c = s[pos + k];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Steps over one expected character; at the end of the text it fails without reading.
bool literal(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Indexed by tm_wday, where Sunday is 0, and by tm_mon below, where January is 0. Fixed names keep
// the text independent of the C locale.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zeros go between the sign and the digits: -5 at width 2 gives "-05". A longer number is left
// whole.
std::string pad(long long value, int width) {
    std::string digitsText = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digitsText.size()) < width) digitsText.insert(0, width - digitsText.size(), '0');
    return value < 0 ? "-" + digitsText : digitsText;
}

// (deltaMillis milliseconds + extraNanos nanoseconds) in nanoseconds, held at the
// ends of the 64-bit range like the clock's own subtraction.
std::int64_t nanosSaturated(std::int64_t deltaMillis, std::int64_t extraNanos, bool overflowed) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    std::int64_t ns = 0;
    // The checks run in this order because `ns` means something only after a product that did not
    // overflow. `extraNanos` is never negative here, so the addition can only pass the upper end,
    // and the sign of `deltaMillis` picks the right end.
    if (overflowed || __builtin_mul_overflow(deltaMillis, std::int64_t{1000000}, &ns) ||
        __builtin_add_overflow(ns, extraNanos, &ns))
        return deltaMillis < 0 ? lo : hi;
    return ns;
}

// Writes the low `prec` digits of v as a fraction (trailing zeros dropped) in
// front of `out`, and returns v without them.
std::uint64_t prependFraction(std::string& out, std::uint64_t v, int prec) {
    std::string frac;
    bool print = false;
    // Digits come off lowest first, and nothing is kept until one is not zero. For v = 1500000 and
    // prec = 6 five zeros are dropped, ".5" goes in front and 1 is returned.
    for (int i = 0; i < prec; ++i) {
        auto digit = static_cast<char>(v % 10);
        print = print || digit != 0;
        if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
        v /= 10;
    }
    if (print) out.insert(0, "." + frac);
    return v;
}

}  // namespace

Time Time::FromUnix(std::int64_t seconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    Time t;
    // Brings nanos into 0..999999999, moving whole seconds over. Seconds 10 with nanos -1 become 9
    // and 999999999, so one instant has one pair of fields, which Equal relies on.
    t.seconds_ = seconds + nanos / 1000000000;
    t.nanos_ = nanos % 1000000000;
    if (t.nanos_ < 0) {
        t.nanos_ += 1000000000;
        --t.seconds_;
    }
    t.offset_ = offsetSeconds;
    return t;
}

Time Time::FromUnixLocal(std::int64_t seconds) {
    timeutil::LocalClock local;
    // The offset is the one in force at this very instant, so summer and winter times differ. If
    // ToLocal fails the result is shown in UTC.
    return FromUnix(seconds, 0, timeutil::ToLocal(seconds, local) ? local.offsetSeconds : 0);
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
    auto bad = [&] { return Fail("cannot parse \"" + std::string(s) + "\" as an RFC 3339 date-time"); };
    int year, month, day, hour, minute, second;
    // The length test comes before the first direct index. Twenty characters is the shortest valid
    // text, so positions up to 18 can then be read freely.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return bad();
    }
    // The month is checked first because DaysInMonth is asked about it next. Second 60 is refused,
    // so a leap second cannot be read.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > timeutil::DaysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59) {
        return Fail("date-time \"" + std::string(s) + "\" is out of range");
    }
    size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        // The first digit is worth 100000000 ns and each later one a tenth of that: ".12" gives
        // 100000000 + 20000000. After nine digits the scale is 0 and further digits add nothing.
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
        // `pos` stays on the sign until the offset is computed, since the sign is read again
        // there; then six characters, "+hh:mm", are skipped at once.
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
            return bad();
        }
        if (oh > 23 || om > 59) return Fail("date-time \"" + std::string(s) + "\" has an offset out of range");
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return bad();
    }
    // Anything left after the offset makes the whole text invalid.
    if (pos != s.size()) return bad();
    std::int64_t local = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                         hour * 3600 + minute * 60 + second;
    return FromUnix(local - offset, nanos, offset);
}

Result<std::string> Time::FormatRFC3339Nano() const {
    std::int64_t local = seconds_ + offset_;
    // Rounding down keeps `secs` within 0..86399 before 1970 too: local second -1 is day -1,
    // second 86399.
    std::int64_t days = floorDiv(local, 86400);
    std::int64_t secs = local - days * 86400;
    Civil c = CivilFromDays(days);
    // The year tested is the one shown, after the offset, so an instant near either end may format
    // in one zone and fail in another.
    if (c.year < 0 || c.year > 9999) return Fail("date-time year outside of range [0,9999]");
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, secs / 3600,
                                  secs / 60 % 60, secs % 60);
    if (nanos_ != 0) {
        // Padding to nine digits keeps leading zeros: 5 ns is "000000005", and 120000000 is cut to
        // "12". As nanos_ is not zero, at least one digit stays.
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

std::optional<std::chrono::system_clock::time_point> ParseCompactDateTime(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each step moves `pos` past what it read, and the chain stops at the first mismatch, so the
    // order of the calls is the layout of the text.
    if (!readDigits(text, pos, 4, year) || !literal(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !literal(text, pos, '-') || !readDigits(text, pos, 2, day) || !literal(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !literal(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !literal(text, pos, ':') || !readDigits(text, pos, 2, second))
        return std::nullopt;

    std::int64_t nanos = 0;
    // A point without a digit after it is not consumed here; the offset test below then meets the
    // point and refuses the text.
    if (pos + 1 < text.size() && text[pos] == '.' && text[pos + 1] >= '0' && text[pos + 1] <= '9') {
        ++pos;
        int used = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (used < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
                ++used;
            }
            ++pos;
        }
        // Scales a short fraction up to nanoseconds: ".5" is read as 5 and multiplied by ten eight
        // times, giving 500000000.
        for (; used < 9; ++used) nanos *= 10;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        int oh = 0, om = 0;
        // The offset has no colon, unlike the one ParseRFC3339 reads; "+08:00" fails at the colon.
        if (!readDigits(text, pos, 2, oh) || !readDigits(text, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = (oh * 60 + om) * 60 * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses month 13, 31 April and 29 February outside leap years, so it must come before
    // the conversion to days.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    const std::int64_t seconds = static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86400 +
                                 hour * 3600 + minute * 60 + second - offsetSeconds;
    // The clock counts nanoseconds in 64 bits; an instant outside that range
    // cannot be passed on and is refused like a bad text.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
    // The limit is 9223372035, one second inside the range, which leaves room for the fraction
    // added below.
    if (seconds > limit || seconds < -limit) return std::nullopt;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

std::string FormatRFC1123Local(std::int64_t unixMillis) {
    timeutil::LocalClock local;
    // Clock fields and abbreviation come from one call, so they cannot disagree about daylight
    // time.
    if (!timeutil::ToLocal(floorDiv(unixMillis, 1000), local)) return {};
    const std::tm& tm = local.fields;
    std::string out;
    out.reserve(32);
    out += kWeekdays[tm.tm_wday];
    out += ", ";
    out += pad(tm.tm_mday, 2);
    out += ' ';
    out += kMonths[tm.tm_mon];
    out += ' ';
    out += pad(static_cast<long long>(tm.tm_year) + 1900, 4);
    out += ' ';
    out += pad(tm.tm_hour, 2) + ":" + pad(tm.tm_min, 2) + ":" + pad(tm.tm_sec, 2);
    out += ' ';
    out += local.zone;
    return out;
}

std::string FormatWeekdayClockLocal(std::int64_t unixMillis) {
    timeutil::LocalClock local;
    if (!timeutil::ToLocal(floorDiv(unixMillis, 1000), local)) return {};
    const std::tm& tm = local.fields;
    // Hours 0 and 12 both read 12, and 13 reads 1; AM or PM is decided from the 24-hour value.
    int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return std::string(kWeekdays[tm.tm_wday]) + " " + std::to_string(hour12) + ":" + pad(tm.tm_min, 2) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

std::string FormatDuration(std::int64_t nanoseconds) {
    const bool negative = nanoseconds < 0;
    // The sign is removed in unsigned arithmetic, because negating the lowest signed value would
    // overflow.
    std::uint64_t u = static_cast<std::uint64_t>(nanoseconds);
    if (negative) u = ~u + 1;  // magnitude, also of the most negative value
    std::string out;
    if (u < 1000000000ULL) {
        if (u == 0) return "0s";
        int prec = 0;
        // Below one second a single unit is used; `prec` is the number of decimal digits between
        // it and a nanosecond.
        if (u < 1000ULL) {
            out = "ns";
        } else if (u < 1000000ULL) {
            prec = 3;
            out = "\xC2\xB5s";  // U+00B5 MICRO SIGN
        } else {
            prec = 6;
            out = "ms";
        }
        u = prependFraction(out, u, prec);
        out.insert(0, std::to_string(u));
    } else {
        // Built from right to left: 90500000000 leaves 90 after ".5s", then 30 goes in front, then
        // "1m", giving "1m30.5s".
        out = "s";
        u = prependFraction(out, u, 9);
        out.insert(0, std::to_string(u % 60));
        u /= 60;
        if (u > 0) {
            // Once there are minutes every smaller unit is written, so an hour is "1h0m0s". Hours
            // are not folded into days.
            out.insert(0, std::to_string(u % 60) + "m");
            u /= 60;
            if (u > 0) out.insert(0, std::to_string(u) + "h");
        }
    }
    if (negative) out.insert(0, "-");
    return out;
}

std::string FormatElapsed(std::int64_t startMillis, std::int64_t endMillis) {
    std::int64_t extraNanos = 0;
    if (endMillis == 0) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // Splits the present time into whole milliseconds and a rest of 0..999999 ns, so both
        // cases share the subtraction below and no precision is lost.
        endMillis = floorDiv(now, 1000000);
        extraNanos = now - endMillis * 1000000;
    }
    std::int64_t deltaMillis = 0;
    const bool overflowed = __builtin_sub_overflow(endMillis, startMillis, &deltaMillis);
    // A wrapped difference can carry the wrong sign, so the sign is taken from comparing the two
    // times.
    if (overflowed) deltaMillis = endMillis < startMillis ? -1 : 1;  // only the sign matters now
    return FormatDuration(nanosSaturated(deltaMillis, extraNanos, overflowed));
}

}  // namespace types
