#pragma once
// A Unix second as the user's clock shows it: the broken-down fields, the offset
// from UTC and the zone's abbreviation. The zone comes from TZ, else the system's
// setting.
#include <cstdint>
#include <ctime>
#include <string>

namespace timeutil {

struct LocalClock {
    std::tm fields{};
    std::int32_t offsetSeconds = 0;
    std::string zone;  // "CET", "JST"; empty when the system names none
};

// False when the system cannot convert the second.
bool ToLocal(std::int64_t unixSeconds, LocalClock& out);

}  // namespace timeutil
