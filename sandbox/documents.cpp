/*
 * Converts the sandbox's records to JSON and reads scaling events back. The ToJSON overloads build
 * ordered objects, so members appear in the order written here, and the optional lists of a policy
 * go through listOrNull with a writer for their elements. EventFromJSON works the other way: it
 * starts from an empty event and passes members to readMember, which leaves absent ones alone and
 * throws through wrongKind on a bad type or range. The member names of an event stand in both
 * directions, so a renamed or added member must be changed in both or it is lost on reading.
 */
#include "documents.h"

#include <limits>
#include <stdexcept>

#include "sdk/common/text/text.h"

namespace sandbox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

template <class T, class F>
ordered_json listOrNull(const std::optional<std::vector<T>>& list, F write) {
    if (!list) return nullptr;
    // Starting from an explicit array makes an empty list come out as [], distinct from the null
    // of an absent one. A default-constructed value would stay null when the loop adds nothing.
    ordered_json out = ordered_json::array();
    for (const auto& v : *list) out.push_back(write(v));
    return out;
}

ordered_json ruleJSON(const Rule& r) {
    ordered_json j = {{"metricType", r.metricType},
                      {"statWindow", r.statWindow},
                      {"breachDuration", r.breachDuration},
                      {"lowerThreshold", r.lowerThreshold},
                      {"upperThreshold", r.upperThreshold},
                      {"instanceStepCountDown", r.instanceStepCountDown},
                      {"instanceStepCountUp", r.instanceStepCountUp},
                      {"stepDownCoolDownSecs", r.stepDownCoolDownSecs},
                      {"stepUpCoolDownSecs", r.stepUpCoolDownSecs}};
    // Assigned after the fixed members, so the adjustments come last in the object when they are
    // present.
    if (!r.scaleInAdjustment.empty()) j["scaleInAdjustment"] = r.scaleInAdjustment;
    if (!r.scaleOutAdjustment.empty()) j["scaleOutAdjustment"] = r.scaleOutAdjustment;
    return j;
}

ordered_json recurringJSON(const RecurringSchedule& r) {
    // The library takes braces as an object when each entry is a pair that starts with a string;
    // one entry of another shape would turn the whole into an array. repeatOn goes out as a string
    // whose content is JSON, not as a nested array.
    return {{"type", r.type},           {"minInstCount", r.minInstCount}, {"maxInstCount", r.maxInstCount},
            {"repeatOn", r.repeatOn},   {"startTime", r.startTime},       {"endTime", r.endTime},
            {"timeZone", r.timeZone}};
}

ordered_json specificJSON(const SpecificDate& s) {
    return {{"type", s.type},           {"minInstCount", s.minInstCount}, {"maxInstCount", s.maxInstCount},
            {"startDate", s.startDate}, {"startTime", s.startTime},       {"endDate", s.endDate},
            {"endTime", s.endTime},     {"timeZone", s.timeZone}};
}

[[noreturn]] void wrongKind(const char* key, const char* kind) {
    throw std::runtime_error(std::string("member \"") + key + "\" is not " + kind);
}

// Missing and null keep `out` as it is.
const json* presentMember(const json& obj, const char* key) {
    // The pointer refers into `obj` and is valid as long as that value is neither changed nor
    // destroyed.
    auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

void readMember(const json& obj, const char* key, std::string& out) {
    if (const json* m = presentMember(obj, key)) {
        if (!m->is_string()) wrongKind(key, "a string");
        out = m->get<std::string>();
    }
}

template <class Int>
void readMember(const json& obj, const char* key, Int& out) {
    if (const json* m = presentMember(obj, key)) {
        // True for signed and unsigned integers alike, but 1.0 is stored as a floating-point
        // number and is refused.
        if (!m->is_number_integer()) wrongKind(key, "an integer");
        // The two storage kinds are compared separately because a large unsigned value would wrap
        // when read as signed: 18446744073709551615 would become -1 and seem to fit an int. For an
        // int, 2147483647 passes and 2147483648 throws.
        const bool fits = m->is_number_unsigned()
                              ? m->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<Int>::max())
                              : m->get<std::int64_t>() >= std::int64_t(std::numeric_limits<Int>::min()) &&
                                    m->get<std::int64_t>() <= std::int64_t(std::numeric_limits<Int>::max());
        if (!fits) wrongKind(key, "an integer in range");
        out = m->get<Int>();
    }
}

}  // namespace

ordered_json ToJSON(const Policy& p) {
    // Stays null when the policy has no schedules. When it has them, either list inside may still
    // be null by itself.
    ordered_json schedules = nullptr;
    if (p.schedules) {
        schedules = {{"timezone", p.schedules->timezone},
                     {"recurringSchedule", listOrNull(p.schedules->recurringSchedule, recurringJSON)},
                     {"specificDate", listOrNull(p.schedules->specificDate, specificJSON)}};
    }
    return {{"policyState", p.policyState},
            {"policyId", p.policyId},
            {"instanceMinCount", p.instanceMinCount},
            {"instanceMaxCount", p.instanceMaxCount},
            {"policyTriggers", listOrNull(p.policyTriggers, ruleJSON)},
            {"schedules", std::move(schedules)}};
}

ordered_json ToJSON(const ScalingEvent& e) {
    return {{"startTime", e.startTime},
            {"endTime", e.endTime},
            {"status", e.status},
            {"errorCode", e.errorCode},
            {"instancesBefore", e.instancesBefore},
            {"instancesAfter", e.instancesAfter},
            {"scheduleType", e.scheduleType},
            {"timezone", e.timezone},
            {"trigger",
             {{"breachDuration", e.trigger.breachDuration},
              {"metrics", e.trigger.metrics},
              {"threshold", e.trigger.threshold},
              {"thresholdType", e.trigger.thresholdType},
              {"triggerType", e.trigger.triggerType}}}};
}

ordered_json ToJSON(const DefaultValues& d) {
    const RuleLimits& r = d.rule;
    // Begun as an object so that an empty map is written as {} and not as null. The metrics follow
    // in the map's sorted order, not in the order the table lists them.
    ordered_json thresholds = ordered_json::object();
    for (const auto& [metric, t] : r.thresholds) {
        thresholds[metric] = {{"lowerThreshold", t.lowerThreshold}, {"upperThreshold", t.upperThreshold}};
    }
    ordered_json mapping = ordered_json::object();
    for (const auto& [type, metrics] : d.metricsByAppType) mapping[type] = metrics;
    ordered_json limits = {{"statWindow", r.statWindow},
                           {"breachDuration", r.breachDuration},
                           {"instanceStepCountDown", r.instanceStepCountDown},
                           {"instanceStepCountUp", r.instanceStepCountUp},
                           {"stepDownCoolDownSecs", r.stepDownCoolDownSecs},
                           {"stepUpCoolDownSecs", r.stepUpCoolDownSecs},
                           {"thresholds", std::move(thresholds)},
                           {"scaleInAdjustment", r.scaleInAdjustment},
                           {"scaleOutAdjustment", r.scaleOutAdjustment}};
    // The array is spelled out because braces around a single json value may be taken as a copy of
    // that value instead of a list of one.
    return {{"policyTriggers", ordered_json::array({std::move(limits)})}, {"AppType-Metric-Mapping", std::move(mapping)}};
}

ScalingEvent EventFromJSON(const json& j) {
    // Needed before the reads: find on a value that is not an object reports nothing found, so a
    // number or an array would otherwise pass as an empty event.
    if (!j.is_object()) throw std::runtime_error("a scaling event is not an object");
    ScalingEvent e;
    readMember(j, "startTime", e.startTime);
    readMember(j, "endTime", e.endTime);
    readMember(j, "status", e.status);
    readMember(j, "errorCode", e.errorCode);
    readMember(j, "instancesBefore", e.instancesBefore);
    readMember(j, "instancesAfter", e.instancesAfter);
    readMember(j, "scheduleType", e.scheduleType);
    readMember(j, "timezone", e.timezone);
    // A missing or null trigger leaves the default one in place. Errors inside it name the inner
    // member alone, such as member "threshold".
    if (const json* t = presentMember(j, "trigger")) {
        if (!t->is_object()) wrongKind("trigger", "an object");
        readMember(*t, "breachDuration", e.trigger.breachDuration);
        readMember(*t, "metrics", e.trigger.metrics);
        readMember(*t, "threshold", e.trigger.threshold);
        readMember(*t, "thresholdType", e.trigger.thresholdType);
        readMember(*t, "triggerType", e.trigger.triggerType);
    }
    return e;
}

std::string JSONErrorText(const std::exception& e) {
    std::string_view s = e.what();
    // Cuts "[json.exception.parse_error.101] parse error at ..." down to "parse error at ...".
    // Messages without the prefix, such as those of wrongKind, keep their wording.
    if (s.starts_with("[json.exception.")) {
        std::size_t close = s.find("] ");
        if (close != std::string_view::npos) s.remove_prefix(close + 2);
    }
    // Escaping is needed because a parser message can quote bytes of the input. It also yields a
    // string of its own, while `s` merely views the exception's buffer.
    return types::EscapeControls(s);
}

}  // namespace sandbox
