#include "sdk/common/time/local_time.h"

#include <time.h>

#include <mutex>

namespace timeutil {

bool ToLocal(std::int64_t unixSeconds, LocalClock& out) {
    // The C library's zone state is process-wide by nature; read TZ into it once.
    static std::once_flag once;
    std::call_once(once, [] { ::tzset(); });
    const time_t t = static_cast<time_t>(unixSeconds);
    if (static_cast<std::int64_t>(t) != unixSeconds) return false;
    if (::localtime_r(&t, &out.fields) == nullptr) return false;
    out.offsetSeconds = static_cast<std::int32_t>(out.fields.tm_gmtoff);
    out.zone = out.fields.tm_zone != nullptr ? out.fields.tm_zone : "";
    return true;
}

}  // namespace timeutil
