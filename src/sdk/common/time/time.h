#pragma once
// Points in time and durations as the host's files hold them: RFC 3339 date-times
// that keep their zone offset, and durations counted in nanoseconds.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/types/error.h"

namespace types {

using Duration = std::chrono::nanoseconds;

// An instant together with the zone offset it is shown in. The default value is the
// zero time, 0001-01-01T00:00:00Z.
class Time {
public:
    Time() = default;

    static Time FromUnix(std::int64_t seconds, std::int32_t nanos = 0, std::int32_t offsetSeconds = 0);
    // The instant in the machine's local time zone.
    static Time FromUnixLocal(std::int64_t seconds);
    // "2006-01-02T15:04:05Z", "...T15:04:05.123+02:00": the fraction may have any
    // number of digits (nanoseconds are kept), the offset is Z or +hh:mm / -hh:mm.
    static Result<Time> ParseRFC3339(std::string_view text);

    // RFC 3339 with up to nine fraction digits, trailing zeros dropped, Z for a zero
    // offset. Years outside 0..9999 have no such form and give an error.
    Result<std::string> FormatRFC3339Nano() const;

    std::int64_t Unix() const { return seconds_; }
    std::int32_t Nanosecond() const { return nanos_; }
    std::int32_t Offset() const { return offset_; }
    bool IsZero() const { return seconds_ == kZeroUnix && nanos_ == 0; }
    // Same instant, whatever the offsets.
    bool Equal(const Time& o) const { return seconds_ == o.seconds_ && nanos_ == o.nanos_; }
    bool operator==(const Time&) const = default;

    static constexpr std::int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

private:
    std::int64_t seconds_ = kZeroUnix;
    std::int32_t nanos_ = 0;
    std::int32_t offset_ = 0;
};

// "yyyy-MM-ddTHH:mm:ss", an optional fraction of a second (a point and at least
// one digit; digits beyond nanoseconds are read and ignored), then "Z" or an offset
// "+hhmm" / "-hhmm", every field in range for its date. Nothing for any other text,
// or for an instant the system clock cannot hold (about 1678 to 2262).
std::optional<std::chrono::system_clock::time_point> ParseCompactDateTime(std::string_view text);

// The instant `unixMillis` after 1970-01-01 UTC in the local zone (TZ or the
// system's), RFC 1123 layout with the zone's abbreviation:
// "Tue, 05 Sep 2017 14:03:09 CEST"; "" when the instant has no local time.
std::string FormatRFC1123Local(std::int64_t unixMillis);
// Weekday and 12-hour clock of the instant in the local zone: "Mon 9:00 AM".
std::string FormatWeekdayClockLocal(std::int64_t unixMillis);

// A signed count of nanoseconds as text: 0s, 250ms, 1.5µs, 1m30.5s, 1h0m0s, -250ms.
std::string FormatDuration(std::int64_t nanoseconds);
// End minus start, as FormatDuration writes it, held at the ends of the 64-bit
// nanosecond range like the clock's own subtraction. An `endMillis` of 0 means
// not ended: the time up to now, to the nanosecond.
std::string FormatElapsed(std::int64_t startMillis, std::int64_t endMillis);

}  // namespace types
