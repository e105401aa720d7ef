#pragma once
// The auto-scaling service's documents as the sandbox holds them, with their JSON
// form on the wire and in the state file. Written from the wire format, not from
// the plugin's own records: a member the plugin names wrongly is then answered
// under its right name, and the end-to-end tests see the plugin miss it.
//
// Writing: members in the order the service writes them, an absent list or absent
// schedules as null, the two adjustment members of a rule left out when empty.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

// One member of "policyTriggers": a scaling rule on one metric.
struct Rule {
    std::string metricType;
    int statWindow = 0;
    int breachDuration = 0;
    int lowerThreshold = 0;
    int upperThreshold = 0;
    int instanceStepCountDown = 0;
    int instanceStepCountUp = 0;
    int stepDownCoolDownSecs = 0;
    int stepUpCoolDownSecs = 0;
    std::string scaleInAdjustment;   // "" (left out), "changeCapacity" or "changePercentage"
    std::string scaleOutAdjustment;  // likewise
};

struct RecurringSchedule {
    std::string type;
    int minInstCount = 0;
    int maxInstCount = 0;
    std::string repeatOn;  // the text of a JSON array of day strings
    std::string startTime;
    std::string endTime;
    std::string timeZone;
};

struct SpecificDate {
    std::string type;
    int minInstCount = 0;
    int maxInstCount = 0;
    std::string startDate;
    std::string startTime;
    std::string endDate;
    std::string endTime;
    std::string timeZone;
};

struct Schedules {
    std::string timezone;
    std::optional<std::vector<RecurringSchedule>> recurringSchedule;
    std::optional<std::vector<SpecificDate>> specificDate;
};

struct Policy {
    std::string policyState;
    std::string policyId;
    int instanceMinCount = 0;
    int instanceMaxCount = 0;
    std::optional<std::vector<Rule>> policyTriggers;
    std::optional<Schedules> schedules;
};

// What caused a scaling event that no schedule caused.
struct EventTrigger {
    int breachDuration = 0;
    std::string metrics;
    int threshold = 0;
    std::string thresholdType;
    std::string triggerType;
};

// One member of a history answer's "data".
struct ScalingEvent {
    std::int64_t startTime = 0;  // milliseconds since 1970
    std::int64_t endTime = 0;    // 0 while in progress
    std::string status;
    std::string errorCode;
    int instancesBefore = 0;
    int instancesAfter = 0;
    std::string scheduleType;
    std::string timezone;
    EventTrigger trigger;
};

// The limits of a new rule as /settings/policy/default publishes them: texts of
// the form "default,lower,upper[,unit]", "x" for no bound.
struct RuleLimits {
    std::string statWindow;
    std::string breachDuration;
    std::string instanceStepCountDown;
    std::string instanceStepCountUp;
    std::string stepDownCoolDownSecs;
    std::string stepUpCoolDownSecs;
    struct Thresholds {
        std::string lowerThreshold;
        std::string upperThreshold;
    };
    std::map<std::string, Thresholds> thresholds;  // by metric
    std::string scaleInAdjustment;   // always written
    std::string scaleOutAdjustment;  // always written
};

struct DefaultValues {
    RuleLimits rule;                                                  // "policyTriggers": [rule]
    std::map<std::string, std::vector<std::string>> metricsByAppType;  // "AppType-Metric-Mapping"
};

nlohmann::ordered_json ToJSON(const Policy& p);
nlohmann::ordered_json ToJSON(const ScalingEvent& e);
nlohmann::ordered_json ToJSON(const DefaultValues& d);

// A scaling event as the state file holds it. Missing members and null keep the
// empty value; a member of the wrong kind throws std::runtime_error naming it.
ScalingEvent EventFromJSON(const nlohmann::json& j);

// The text of a JSON library failure without its error-number prefix, control
// characters escaped: it goes back to the client or to the terminal.
std::string JSONErrorText(const std::exception& e);

}  // namespace sandbox
