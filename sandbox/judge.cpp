/*
 * Turns a JSON policy into the stored Policy, or into the text of the first fault found.
 * JudgePolicy drives the work: counts first, then the rules, then the schedules, each entry being
 * read by its own judge function. A prefix such as "policyTriggers[0]." is handed down so that a
 * helper can name the exact member. The helpers throw Reject instead of returning errors, and
 * JudgePolicy turns it into a failed Result, so the order of the checks decides which message a
 * document with several faults gets.
 */
#include "judge.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <re2/re2.h>

#include "catalog.h"

namespace sandbox {

namespace {

using nlohmann::json;

// Carries the message from any depth to the catch in JudgePolicy. It does not derive from
// std::exception, so the judge functions must run under a handler for this very type.
struct Reject {
    std::string message;
};

[[noreturn]] void reject(std::string message) { throw Reject{std::move(message)}; }

// A member holding null counts as missing, so an optional one then takes its default. The pointer
// refers into `obj` and is good only while that document lives unchanged.
const json* member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// An integer member; `fallback` is used when it is missing, otherwise it is required.
int integer(const json& obj, const char* key, const std::string& where, std::optional<int> fallback = std::nullopt) {
    const std::string name = where + key;
    const json* m = member(obj, key);
    if (!m) {
        if (fallback) return *fallback;
        reject(name + " is required");
    }
    if (m->is_number_integer()) {
        auto v = m->get<std::int64_t>();
        // The range is tested on the 64-bit value before narrowing: 4294967296 is refused here,
        // where a bare cast would have made it 0.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) return static_cast<int>(v);
        reject(name + " is out of range");
    }
    if (m->is_number_unsigned()) reject(name + " is out of range");
    // Fractions, strings and booleans end here. JSON 1.0 is stored as floating point, so it is
    // refused just like 1.5.
    reject(name + " must be an integer");
}

// A missing optional member and one given as "" both come back empty, so callers test empty().
// `required` only demands presence: "" gets through and is left to the caller's own check.
std::string text(const json& obj, const char* key, const std::string& where, bool required) {
    const json* m = member(obj, key);
    if (!m) {
        if (required) reject(where + key + " is required");
        return {};
    }
    if (!m->is_string()) reject(where + key + " must be a string");
    return m->get<std::string>();
}

// Both bounds are inclusive and an absent bound is not checked. The unit is appended without a
// blank, so it has to bring its own where one is wanted, as in "100%" against "3600 seconds".
void within(int v, const std::string& name, const Constraint& c) {
    if (c.lo && c.hi && (v < *c.lo || v > *c.hi)) {
        reject(fmt::format("{} must be between {} and {}{}", name, *c.lo, *c.hi, c.unit));
    }
    if (c.lo && v < *c.lo) reject(fmt::format("{} must be at least {}{}", name, *c.lo, c.unit));
    if (c.hi && v > *c.hi) reject(fmt::format("{} must be at most {}{}", name, *c.hi, c.unit));
}

// Expects text that has passed ValidTimeOfDay; without a colon the pointer arithmetic would leave
// the string. "9:05" gives 9 * 60 + 5 = 545 and "18:00" gives 1080, the right order, whereas as
// text "9:05" would sort after "18:00".
int minutesOfDay(std::string_view t) {
    std::size_t colon = t.find(':');
    int h = 0, m = 0;
    std::from_chars(t.data(), t.data() + colon, h);
    std::from_chars(t.data() + colon + 1, t.data() + t.size(), m);
    return h * 60 + m;
}

std::string knownMetricList() {
    std::string out;
    for (const auto& m : KnownMetrics()) out += (out.empty() ? "" : ", ") + m;
    return out;
}

Rule judgeTrigger(const json& t, const std::string& where) {
    // `where` ends in a dot for joining member names; the dot is cut off to name the rule itself.
    if (!t.is_object()) reject(where.substr(0, where.size() - 1) + " must be a JSON object");
    Rule out;
    out.metricType = text(t, "metricType", where, true);
    auto limits = LimitsFor(out.metricType);
    if (!limits) {
        reject(fmt::format("{}metricType \"{}\" is not a known metric type; known types are {}", where,
                           out.metricType, knownMetricList()));
    }
    // No fallback is passed for the thresholds, so both are required even when the metric's limits
    // carry a default.
    out.lowerThreshold = integer(t, "lowerThreshold", where);
    within(out.lowerThreshold, where + "lowerThreshold", limits->lower);
    out.upperThreshold = integer(t, "upperThreshold", where);
    within(out.upperThreshold, where + "upperThreshold", limits->upper);
    if (out.upperThreshold <= out.lowerThreshold) {
        reject(where + "upperThreshold must be greater than lowerThreshold");
    }

    const auto& rule = RuleConstraint();
    for (auto [key, field] : {std::pair{"scaleInAdjustment", &out.scaleInAdjustment},
                              std::pair{"scaleOutAdjustment", &out.scaleOutAdjustment}}) {
        *field = text(t, key, where, false);
        if (!field->empty() && *field != "changeCapacity" && *field != "changePercentage") {
            reject(fmt::format("{}{} must be \"changeCapacity\" or \"changePercentage\"", where, key));
        }
    }
    // A step counted in instances has no upper limit here (the wizard bounds it by the
    // policy's maximum); a step in percent follows the wizard's built-in ranges.
    auto step = [&](const char* key, const std::string& adjustment, const std::string& capacityText,
                    const char* percentText) {
        // An empty adjustment is treated like "changeCapacity": the step counts instances.
        const bool percent = adjustment == "changePercentage";
        Constraint c = ParseConstraint(percent ? std::string_view(percentText) : std::string_view(capacityText));
        // Replaces the unit that came with the parsed constraint, so a message says "100%" for
        // percentages and shows a bare number for instances.
        c.unit = std::string(percent ? "%" : "");
        // A constraint without a default still leaves the step optional, with 1 as the value. The
        // fallback then goes through the same range check as a given value.
        int v = integer(t, key, where, c.def ? c.def : std::optional<int>(1));
        within(v, std::string(where).append(key), c);
        return v;
    };
    out.instanceStepCountDown = step("instanceStepCountDown", out.scaleInAdjustment, rule.instanceStepCountDown, "-1,1,100");
    out.instanceStepCountUp = step("instanceStepCountUp", out.scaleOutAdjustment, rule.instanceStepCountUp, "-1,1,x");

    auto period = [&](const char* key, const std::string& constraintText) {
        Constraint c = ParseConstraint(constraintText);
        // Unlike a step, a period has no second fallback: if the constraint has no default either,
        // a missing member is refused as required.
        int v = integer(t, key, where, c.def);
        within(v, where + key, c);
        return v;
    };
    out.statWindow = period("statWindow", rule.statWindow);
    out.breachDuration = period("breachDuration", rule.breachDuration);
    out.stepDownCoolDownSecs = period("stepDownCoolDownSecs", rule.stepDownCoolDownSecs);
    out.stepUpCoolDownSecs = period("stepUpCoolDownSecs", rule.stepUpCoolDownSecs);
    return out;
}

// Serves the policy and its schedule entries, which use different key names. Equal counts are
// accepted. An entry's counts are compared only with each other, not with those of the policy.
void judgeCounts(const json& obj, const char* minKey, const char* maxKey, const std::string& where, int& min, int& max) {
    min = integer(obj, minKey, where);
    if (min < 1) reject(where + minKey + " must be at least 1");
    max = integer(obj, maxKey, where);
    if (max < 1) reject(where + maxKey + " must be at least 1");
    if (max < min) reject(fmt::format("{}{} must be greater than or equal to {}", where, maxKey, minKey));
}

// A missing or empty type is filled in, so an accepted entry carries the expected one.
std::string judgeType(const json& obj, const std::string& where, const char* expected) {
    std::string type = text(obj, "type", where, false);
    if (type.empty()) return expected;
    if (type != expected) reject(fmt::format("{}type must be \"{}\"", where, expected));
    return type;
}

std::string judgeEntryZone(const json& obj, const std::string& where) {
    std::string zone = text(obj, "timeZone", where, false);
    if (!zone.empty() && !ValidTimezoneLabel(zone)) reject(where + "timeZone is not a time zone name");
    return zone;
}

// Returns the time as typed, without padding "9:05" to "09:05"; comparisons therefore go through
// minutesOfDay.
std::string judgeTime(const json& obj, const char* key, const std::string& where) {
    std::string t = text(obj, key, where, true);
    if (!ValidTimeOfDay(t)) reject(fmt::format("{}{} \"{}\" is not a time of day in the form hh:mm", where, key, t));
    return t;
}

std::string judgeDate(const json& obj, const char* key, const std::string& where) {
    std::string d = text(obj, key, where, true);
    if (!ValidDate(d)) reject(fmt::format("{}{} \"{}\" is not a date in the form YYYY-MM-DD", where, key, d));
    return d;
}

RecurringSchedule judgeRecurring(const json& r, const std::string& where) {
    if (!r.is_object()) reject(where.substr(0, where.size() - 1) + " must be a JSON object");
    RecurringSchedule out;
    out.type = judgeType(r, where, "RECURRING");
    judgeCounts(r, "minInstCount", "maxInstCount", where, out.minInstCount, out.maxInstCount);
    out.repeatOn = text(r, "repeatOn", where, true);
    // The days are JSON inside a JSON string, hence the second parse. With exceptions turned off,
    // malformed text yields a discarded value that fails is_array() below; a parse exception would
    // get past JudgePolicy, which catches only Reject.
    json days = json::parse(out.repeatOn, nullptr, false);
    const std::string daysError = where +
        "repeatOn must be the text of a JSON array of one to seven day numbers \"1\" (Monday) to \"7\" (Sunday)";
    if (!days.is_array() || days.empty() || days.size() > 7) reject(daysError);
    for (const auto& d : days) {
        if (!d.is_string()) reject(daysError);
        // get_ref throws a library exception on another type, so the string test has to come
        // first. Repeated days such as ["1","1"] are accepted.
        const auto& s = d.get_ref<const std::string&>();
        if (s.size() != 1 || s[0] < '1' || s[0] > '7') reject(daysError);
    }
    out.startTime = judgeTime(r, "startTime", where);
    out.endTime = judgeTime(r, "endTime", where);
    // Both times belong to the same day, so a span over midnight is refused: 22:00 to 6:00
    // compares 360 with 1320.
    if (minutesOfDay(out.endTime) <= minutesOfDay(out.startTime)) reject(where + "endTime must be later than startTime");
    out.timeZone = judgeEntryZone(r, where);
    return out;
}

SpecificDate judgeSpecific(const json& s, const std::string& where) {
    if (!s.is_object()) reject(where.substr(0, where.size() - 1) + " must be a JSON object");
    SpecificDate out;
    out.type = judgeType(s, where, "SPECIFICDATE");
    judgeCounts(s, "minInstCount", "maxInstCount", where, out.minInstCount, out.maxInstCount);
    out.startDate = judgeDate(s, "startDate", where);
    out.startTime = judgeTime(s, "startTime", where);
    out.endDate = judgeDate(s, "endDate", where);
    out.endTime = judgeTime(s, "endTime", where);
    // Dates in YYYY-MM-DD order as text; times compared as minutes of the day.
    const bool later = out.endDate > out.startDate ||
                       (out.endDate == out.startDate && minutesOfDay(out.endTime) > minutesOfDay(out.startTime));
    // 2020-02-29 10:00 to 2020-03-01 09:00 passes on the date alone, though 540 is less than 600.
    // The message names the whole entry because four members share the fault.
    if (!later) {
        reject(where.substr(0, where.size() - 1) +
               ": the end (endDate, endTime) must be later than the start (startDate, startTime)");
    }
    out.timeZone = judgeEntryZone(s, where);
    return out;
}

// Keeps a missing list (nullopt) apart from an empty one (an empty vector). Entries stay in order,
// and the first bad one ends the whole judgement. Each gets its index in the prefix, as in
// "schedules.recurringSchedule[0].".
template <class T, class F>
std::optional<std::vector<T>> judgeList(const json& obj, const char* key, const std::string& where, F judgeOne) {
    const json* m = member(obj, key);
    if (!m) return std::nullopt;
    if (!m->is_array()) reject(where + key + " must be a JSON array");
    std::vector<T> out;
    for (std::size_t i = 0; i < m->size(); ++i) {
        out.push_back(judgeOne((*m)[i], fmt::format("{}{}[{}].", where, key, i)));
    }
    return out;
}

Schedules judgeSchedules(const json& s) {
    const std::string where = "schedules.";
    if (!s.is_object()) reject("schedules must be a JSON object");
    Schedules out;
    out.timezone = text(s, "timezone", where, true);
    if (!ValidTimezoneLabel(out.timezone)) {
        reject("schedules.timezone \"" + out.timezone +
               "\" is not a time zone: expected a zone name such as \"Asia/Shanghai\", optionally preceded by its "
               "offset as in \"(GMT +08:00) Asia/Shanghai\"");
    }
    out.recurringSchedule = judgeList<RecurringSchedule>(s, "recurringSchedule", where, judgeRecurring);
    out.specificDate = judgeList<SpecificDate>(s, "specificDate", where, judgeSpecific);
    // Missing and empty lists count alike here; one filled list is enough.
    const bool none = (!out.recurringSchedule || out.recurringSchedule->empty()) &&
                      (!out.specificDate || out.specificDate->empty());
    if (none) reject("schedules must hold at least one recurring schedule or one specific date");
    return out;
}

}  // namespace

bool ValidTimeOfDay(std::string_view t) {
    static const RE2 re(R"(^(\d{1,2}):(\d\d)$)");
    int h = 0, m = 0;
    if (!RE2::FullMatch(re2::StringPiece(t.data(), t.size()), re, &h, &m)) return false;
    return h <= 23 && m <= 59;
}

bool ValidDate(std::string_view d) {
    static const RE2 re(R"(^(\d{4})-(\d\d)-(\d\d)$)");
    int y = 0, mo = 0, day = 0;
    if (!RE2::FullMatch(re2::StringPiece(d.data(), d.size()), re, &y, &mo, &day)) return false;
    // The month must be checked before it indexes kDays: month 0 would read in front of the table.
    if (mo < 1 || mo > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return day <= kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

// Checks the form only. The zone name is not looked up, nor is the offset compared with the zone,
// so "(GMT +01:00) Asia/Shanghai" passes.
bool ValidTimezoneLabel(std::string_view z) {
    // "(GMT +08:00) Asia/Shanghai" as policy-create writes it (a few labels end in a
    // blank), or the bare zone name.
    static const RE2 labelled(R"(^\(GMT ([+-])(\d\d):(\d\d)\) ([A-Za-z][A-Za-z0-9_+\-/]*) ?$)");
    static const RE2 bare(R"(^[A-Za-z][A-Za-z0-9_+\-/]*$)");
    re2::StringPiece in(z.data(), z.size());
    std::string sign, zone;
    int h = 0, m = 0;
    if (RE2::FullMatch(in, labelled, &sign, &h, &m, &zone)) {
        // Hours may run from -12 to +14. The limit of 64 characters applies to the zone name alone
        // here, but to the whole text in the bare form.
        return m <= 59 && (sign == "+" ? h <= 14 : h <= 12) && zone.size() <= 64;
    }
    return z.size() <= 64 && RE2::FullMatch(in, bare);
}

types::Result<Policy> JudgePolicy(const json& doc) {
    try {
        if (!doc.is_object()) reject("the policy must be a JSON object");
        Policy p;
        judgeCounts(doc, "instanceMinCount", "instanceMaxCount", "", p.instanceMinCount, p.instanceMaxCount);
        p.policyTriggers = judgeList<Rule>(doc, "policyTriggers", "", judgeTrigger);
        // A null `schedules` is skipped like a missing one, while an empty object is judged and
        // fails for want of a timezone.
        if (const json* s = member(doc, "schedules")) p.schedules = judgeSchedules(*s);
        return p;
    } catch (const Reject& r) {
        return types::Fail(r.message);
    }
}

}  // namespace sandbox
