#include "as/plugin/commands/history_show.h"

#include <time.h>

#include <cstdlib>
#include <limits>
#include <mutex>

#include <utf8proc.h>

#include "as/plugin/api/repositories.h"
#include "as/plugin/commands/app_lookup.h"
#include "as/plugin/commands/formatters.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {

using as::i18n::T;

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Simple upper-case mapping of every code point; bytes that are not UTF-8 become
// U+FFFD, so the text shown back in an error is valid UTF-8.
std::string toUpper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (p[i] < 0x80) {
            char c = static_cast<char>(p[i++]);
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            continue;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            cp = 0xFFFD;
            n = 1;
        } else {
            cp = utf8proc_toupper(cp);
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t len = utf8proc_encode_char(cp, buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Reads exactly `count` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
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

bool literal(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Broken-down local time of a Unix second; the zone comes from TZ or the system.
bool localTime(std::int64_t seconds, struct tm& out) {
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string pad(long long value, int width) {
    std::string digitsText = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digitsText.size()) < width) digitsText.insert(0, width - digitsText.size(), '0');
    return value < 0 ? "-" + digitsText : digitsText;
}

// "Mon 9:00 AM" for the local time of the instant.
std::string weekdayClock(std::int64_t millis) {
    struct tm tm {};
    if (!localTime(floorDiv(millis, 1000), tm)) return {};
    int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return std::string(kWeekdays[tm.tm_wday]) + " " + std::to_string(hour12) + ":" + pad(tm.tm_min, 2) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

// (deltaMillis milliseconds + extraNanos nanoseconds) in nanoseconds, held at the
// ends of the 64-bit range like the clock's own subtraction.
std::int64_t nanosSaturated(std::int64_t deltaMillis, std::int64_t extraNanos, bool overflowed) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    std::int64_t ns = 0;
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
    for (int i = 0; i < prec; ++i) {
        auto digit = static_cast<char>(v % 10);
        print = print || digit != 0;
        if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
        v /= 10;
    }
    if (print) out.insert(0, "." + frac);
    return v;
}

std::string getTriggerEvent(const models::HistoryRecord& record) {
    const auto& trigger = record.Trigger;
    if (trigger.TriggerType == "PolicyChange") {
        if (record.InstancesBefore < record.InstancesAfter)
            return T("Current instance number less than the minimum instance count.");
        return T("Current instance number greater than the maximum instance count.");
    }
    return getMetricTypeLabel(trigger.Metrics) + " " + getThresholdType(trigger.ThresholdType) + " " +
           T("{{.Threshold}} seconds", {{"Threshold", std::to_string(trigger.Threshold)}}) + " " +
           T("for {{.BreachDuration}} seconds", {{"BreachDuration", std::to_string(trigger.BreachDuration)}}) + ".";
}

std::string getRecurringScheduleEvent(std::int64_t startMillis) {
    return T("Recurring schedule {{.Datetime}} triggered.", {{"Datetime", weekdayClock(startMillis)}});
}

std::string getSpecificDateEvent(std::int64_t startMillis) {
    return T("Specific date schedule {{.Datetime}} triggered.", {{"Datetime", weekdayClock(startMillis)}});
}

}  // namespace

types::Result<std::optional<TimePoint>> processTimeFlag(const std::optional<std::string>& value) {
    if (!value) return std::optional<TimePoint>();
    auto t = parseTime(toUpper(*value));
    if (!t) return std::unexpected(t.error());
    return std::optional<TimePoint>(*t);
}

types::Result<TimePoint> parseTime(std::string_view text) {
    auto unrecognized = [&] {
        return types::Fail(T("Unrecognized date time input: {{.input}}\nSupported formats are "
                             "yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ",
                             {{"input", std::string(text)}}));
    };
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !literal(text, pos, '-') || !digits(text, pos, 2, month) ||
        !literal(text, pos, '-') || !digits(text, pos, 2, day) || !literal(text, pos, 'T') ||
        !digits(text, pos, 2, hour) || !literal(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !literal(text, pos, ':') || !digits(text, pos, 2, second))
        return unrecognized();

    // A fraction of a second: a point and at least one digit; digits beyond
    // nanoseconds are read and ignored.
    std::int64_t nanos = 0;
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
        for (; used < 9; ++used) nanos *= 10;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        int oh = 0, om = 0;
        if (!digits(text, pos, 2, oh) || !digits(text, pos, 2, om) || oh > 23 || om > 59) return unrecognized();
        offsetSeconds = (oh * 60 + om) * 60 * (negative ? -1 : 1);
    } else {
        return unrecognized();
    }
    if (pos != text.size()) return unrecognized();

    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return unrecognized();

    const std::int64_t seconds = static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86400 +
                                 hour * 3600 + minute * 60 + second - offsetSeconds;
    // The clock counts nanoseconds in 64 bits (about 1678 to 2262); an instant
    // outside that range cannot be passed on and is refused like a bad text.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
    if (seconds > limit || seconds < -limit) return unrecognized();
    return TimePoint(duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

std::string getStatus(std::string_view status) {
    if (status == "FAILED") return T("Failed");
    if (status == "COMPLETED") return T("Completed");
    if (status == "REALIZING") return T("In Progress");
    return {};
}

std::string formatRFC1123Time(std::int64_t millis) {
    struct tm tm {};
    if (!localTime(floorDiv(millis, 1000), tm)) return {};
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
    out += tm.tm_zone != nullptr ? tm.tm_zone : "";
    return out;
}

std::string formatDuration(std::int64_t nanoseconds) {
    const bool negative = nanoseconds < 0;
    std::uint64_t u = static_cast<std::uint64_t>(nanoseconds);
    if (negative) u = ~u + 1;  // magnitude, also of the most negative value
    std::string out;
    if (u < 1000000000ULL) {
        if (u == 0) return "0s";
        int prec = 0;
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
        out = "s";
        u = prependFraction(out, u, 9);
        out.insert(0, std::to_string(u % 60));
        u /= 60;
        if (u > 0) {
            out.insert(0, std::to_string(u % 60) + "m");
            u /= 60;
            if (u > 0) out.insert(0, std::to_string(u) + "h");
        }
    }
    if (negative) out.insert(0, "-");
    return out;
}

std::string getDuration(std::int64_t startMillis, std::int64_t endMillis) {
    std::int64_t extraNanos = 0;
    if (endMillis == 0) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        endMillis = floorDiv(now, 1000000);
        extraNanos = now - endMillis * 1000000;
    }
    std::int64_t deltaMillis = 0;
    const bool overflowed = __builtin_sub_overflow(endMillis, startMillis, &deltaMillis);
    if (overflowed) deltaMillis = endMillis < startMillis ? -1 : 1;  // only the sign matters now
    return formatDuration(nanosSaturated(deltaMillis, extraNanos, overflowed));
}

std::string getEvent(const models::HistoryRecord& record) {
    if (record.ScheduleType.empty()) return getTriggerEvent(record);
    if (record.ScheduleType == "RECURRING") return getRecurringScheduleEvent(record.StartTime);
    if (record.ScheduleType == "SPECIFICDATE") return getSpecificDateEvent(record.StartTime);
    return {};
}

std::string getThresholdType(std::string_view type) {
    if (type == "lower") return T("is lower than");
    if (type == "upper") return T("is higher than");
    return {};
}

std::string getDescription(std::int64_t gap) {
    if (gap > 0) return T("Add {{.Gap}} instance(s).", {{"Gap", std::to_string(gap)}});
    if (gap < 0) return T("Remove {{.Gap}} instance(s).", {{"Gap", std::to_string(-gap)}});
    return {};
}

void translateHistory(const models::HistoryResponse& history, terminal::UI& ui) {
    if (!history.Data || history.Data->empty()) {
        ui.Say(T("There is no scaling history record."));
        return;
    }
    auto table = ui.Table({T("Status"), T("Start Time"), T("Duration"), T("Event"), T("Description"),
                           T("Instances After")});
    for (const auto& r : *history.Data) {
        table->Add({getStatus(r.Status), formatRFC1123Time(r.StartTime), getDuration(r.StartTime, r.EndTime),
                    getEvent(r), getDescription(static_cast<std::int64_t>(r.InstancesAfter) - r.InstancesBefore),
                    std::to_string(r.InstancesAfter)});
    }
    table->Print();
}

types::Status HistoryShowCommand::Run(const HistoryShowOptions& options) {
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    const std::string& name = *options.appName;
    // Both bounds are checked before any service is asked, the start first.
    std::optional<TimePoint> bounds[2];
    const std::pair<const std::optional<std::string>*, const char*> flags[2] = {{&options.startTime, "--start-time"},
                                                                                 {&options.endTime, "--end-time"}};
    for (int i = 0; i < 2; ++i) {
        auto bound = processTimeFlag(*flags[i].first);
        if (!bound)
            return types::Fail(T("Failed to process flag '{{.FlagName}}'. Error: {{.ErrorMessage}}",
                                 {{"FlagName", flags[i].second}, {"ErrorMessage", bound.error().message}}));
        bounds[i] = *bound;
    }

    const std::string shownName = terminal::EntityNameColor(name);
    auto app = findApplication(services_.apps, name, shownName);
    if (!app) return std::unexpected(app.error());

    auto history = services_.autoscaling.GetHistory(app->Metadata.Guid, bounds[0], bounds[1]);
    if (!history)
        return types::Fail(T("Error when trying to query auto-scaling policy. Error: {{.ErrorMessage}}",
                             {{"ErrorMessage", history.error().message}}));
    if (options.json) {
        services_.ui.Say(models::UserJSON(*history));
        return {};
    }
    translateHistory(*history, services_.ui);
    return {};
}

}  // namespace as::commands
