#include "sdk/common/time/local_time.h"

#include <windows.h>

#include <cctype>
#include <string_view>

#include "sdk/common/system/system.h"
#include "sdk/common/time/zone_rule.h"

namespace timeutil {

namespace {

// The C runtime here knows no zone database and reads TZ only in a reduced form
// (and cuts "UTC" to "UT"), so TZ is read here: a zone of the database by its
// rule, else a rule written out. Without TZ, or with one that is neither, the
// clock is Windows' own zone.
std::optional<ZoneRule> ruleFromTZ() {
    auto tz = system_env::Get("TZ");
    if (!tz || tz->empty()) return std::nullopt;
    std::string_view text = *tz;
    if (text.front() == ':') text.remove_prefix(1);
    if (auto named = RuleOfZone(text)) return ParseZoneRule(*named);
    return ParseZoneRule(text);
}

// Windows names its zones ("W. Europe Standard Time") without abbreviations; the
// usual ones for the common zones, else the capitals of the name.
struct Abbreviations {
    std::wstring_view key;
    const char* standard;
    const char* daylight;
};
constexpr Abbreviations kAbbreviations[] = {
    {L"UTC", "UTC", "UTC"},
    {L"GMT Standard Time", "GMT", "BST"},
    {L"Greenwich Standard Time", "GMT", "GMT"},
    {L"W. Europe Standard Time", "CET", "CEST"},
    {L"Romance Standard Time", "CET", "CEST"},
    {L"Central Europe Standard Time", "CET", "CEST"},
    {L"Central European Standard Time", "CET", "CEST"},
    {L"E. Europe Standard Time", "EET", "EEST"},
    {L"FLE Standard Time", "EET", "EEST"},
    {L"GTB Standard Time", "EET", "EEST"},
    {L"Russian Standard Time", "MSK", "MSK"},
    {L"Eastern Standard Time", "EST", "EDT"},
    {L"Central Standard Time", "CST", "CDT"},
    {L"Mountain Standard Time", "MST", "MDT"},
    {L"US Mountain Standard Time", "MST", "MST"},
    {L"Pacific Standard Time", "PST", "PDT"},
    {L"Alaskan Standard Time", "AKST", "AKDT"},
    {L"Hawaiian Standard Time", "HST", "HST"},
    {L"Tokyo Standard Time", "JST", "JST"},
    {L"Korea Standard Time", "KST", "KST"},
    {L"China Standard Time", "CST", "CST"},
    {L"Taipei Standard Time", "CST", "CST"},
    {L"India Standard Time", "IST", "IST"},
    {L"AUS Eastern Standard Time", "AEST", "AEDT"},
    {L"New Zealand Standard Time", "NZST", "NZDT"},
};

std::string capitals(std::wstring_view name) {
    std::string out;
    for (wchar_t c : name) {
        if (c >= L'A' && c <= L'Z') out.push_back(static_cast<char>(c));
    }
    return out;
}

ZoneChange changeOf(const SYSTEMTIME& t) {
    ZoneChange c;
    c.kind = ZoneChange::MonthWeekDay;
    c.month = t.wMonth;
    c.week = t.wDay;  // 1 to 5, 5 the last
    c.weekday = t.wDayOfWeek;
    c.time = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    return c;
}

ZoneRule windowsZone() {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    ZoneRule rule;
    if (::GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
        rule.name = "UTC";
        return rule;
    }
    const std::wstring_view key = info.TimeZoneKeyName[0] != 0 ? info.TimeZoneKeyName : info.StandardName;
    std::string standard = capitals(key), daylight = standard;
    for (const auto& a : kAbbreviations) {
        if (a.key == key) {
            standard = a.standard;
            daylight = a.daylight;
        }
    }
    rule.name = standard;
    rule.offset = -static_cast<std::int32_t>((info.Bias + info.StandardBias) * 60);
    // Changes given as the same weekday of a month every year; a change on a fixed
    // date of one year (wYear set) is not a yearly rule and is left out.
    if (info.DaylightDate.wMonth != 0 && info.DaylightDate.wYear == 0 && info.StandardDate.wYear == 0) {
        rule.hasDst = true;
        rule.dstName = daylight;
        rule.dstOffset = -static_cast<std::int32_t>((info.Bias + info.DaylightBias) * 60);
        rule.dstStart = changeOf(info.DaylightDate);
        rule.dstEnd = changeOf(info.StandardDate);
    }
    return rule;
}

}  // namespace

bool ToLocal(std::int64_t unixSeconds, LocalClock& out) {
    const std::optional<ZoneRule> rule = ruleFromTZ();
    out = ApplyZoneRule(rule ? *rule : windowsZone(), unixSeconds);
    return true;
}

}  // namespace timeutil
