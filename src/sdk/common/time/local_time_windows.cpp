#include "sdk/common/time/local_time.h"

#include <time.h>

#include <mutex>

namespace timeutil {

// The C runtime takes TZ in the form "JST-9" or "CET-1CEST" (the POSIX form without
// rules); without TZ it follows the zone of Windows' settings. Zone database names
// such as "Asia/Tokyo" are not understood there.
bool ToLocal(std::int64_t unixSeconds, LocalClock& out) {
    // The runtime's zone state is process-wide by nature; read TZ into it once.
    static std::once_flag once;
    std::call_once(once, [] { ::_tzset(); });
    const __time64_t t = static_cast<__time64_t>(unixSeconds);
    if (t < 0 || ::_localtime64_s(&out.fields, &t) != 0) return false;
    std::tm copy = out.fields;
    const __time64_t asUtc = ::_mkgmtime64(&copy);
    if (asUtc == -1) return false;
    out.offsetSeconds = static_cast<std::int32_t>(asUtc - t);
    const char* name = _tzname[out.fields.tm_isdst > 0 ? 1 : 0];
    out.zone = name != nullptr ? name : "";
    return true;
}

}  // namespace timeutil
