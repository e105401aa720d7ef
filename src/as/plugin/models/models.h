#pragma once
// The documents exchanged with the auto-scaling service and the Cloud Foundry API,
// with their JSON forms.
//
// Reading (from_json): members a record does not have are ignored, missing members
// and null keep the empty value (0, "", no list, no schedules). A member of the
// wrong JSON kind, or a number that does not fit an int field (a fraction, an
// exponent, a value outside 32 bits) fails the whole read with a
// models::DecodeError naming the member:
//   json: cannot unmarshal number 1.5 into field Policy.instanceMinCount of type int
//
// Writing (to_json): record members in declaration order, maps sorted by key, an
// absent list or absent schedules as null, an empty list as [], the two adjustment
// members of a PolicyTrigger left out when empty. UserJSON gives the tab-indented
// form shown to the user; CompactJSON the form sent to the service.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/types/error.h"
#include "sdk/common/json/json_fields.h"

namespace as::models {

// A list that may be absent (null) rather than empty.
template <class T>
using List = std::optional<std::vector<T>>;

using DecodeError = types::json_fields::DecodeError;

struct PolicyTrigger {
    std::string MetricType;
    int StatWindow = 0;
    int BreachDuration = 0;
    int LowerThreshold = 0;
    int UpperThreshold = 0;
    int InstanceStepCountDown = 0;
    int InstanceStepCountUp = 0;
    int StepDownCoolDownSecs = 0;
    int StepUpCoolDownSecs = 0;
    std::string ScaleInAdjustment;   // left out when empty; empty counts as "changeCapacity"
    std::string ScaleOutAdjustment;  // likewise
    bool operator==(const PolicyTrigger&) const = default;
};

struct RecurringSchedule {
    std::string Type;
    int MinInstCount = 0;
    int MaxInstCount = 0;
    std::string RepeatOn;  // the text of a JSON array of day strings: ["1","3"]
    std::string StartTime;
    std::string EndTime;
    std::string TimeZone;
    bool operator==(const RecurringSchedule&) const = default;
};

struct SpecificDate {
    std::string Type;
    int MinInstCount = 0;
    int MaxInstCount = 0;
    std::string StartDate;
    std::string StartTime;
    std::string EndDate;
    std::string EndTime;
    std::string TimeZone;
    bool operator==(const SpecificDate&) const = default;
};

struct Schedules {
    std::string Timezone;
    List<::as::models::RecurringSchedule> RecurringSchedule;
    List<::as::models::SpecificDate> SpecificDate;
    bool operator==(const Schedules&) const = default;
};

struct Policy {
    std::string PolicyState;
    std::string PolicyId;
    int InstanceMinCount = 0;
    int InstanceMaxCount = 0;
    List<PolicyTrigger> PolicyTriggers;
    std::optional<::as::models::Schedules> Schedules;
    bool operator==(const Policy&) const = default;
};

struct Trigger {
    int BreachDuration = 0;
    std::string Metrics;
    int Threshold = 0;
    std::string ThresholdType;
    std::string TriggerType;
    bool operator==(const Trigger&) const = default;
};

struct HistoryRecord {
    std::int64_t StartTime = 0;
    std::int64_t EndTime = 0;
    std::string Status;
    std::string ErrorCode;
    int InstancesBefore = 0;
    int InstancesAfter = 0;
    std::string ScheduleType;
    std::string Timezone;
    ::as::models::Trigger Trigger;
    bool operator==(const HistoryRecord&) const = default;
};

struct HistoryResponse {
    List<HistoryRecord> Data;
    std::int64_t Timestamp = 0;
    bool operator==(const HistoryResponse&) const = default;
};

struct Threshold {
    std::string LowerThreshold;
    std::string UpperThreshold;
    bool operator==(const Threshold&) const = default;
};

struct ValueConstraint {
    std::string StatWindow;
    std::string BreachDuration;
    std::string InstanceStepCountDown;
    std::string InstanceStepCountUp;
    std::string StepDownCoolDownSecs;
    std::string StepUpCoolDownSecs;
    std::optional<std::map<std::string, Threshold>> Thresholds;
    std::string ScaleInAdjustment;   // always written
    std::string ScaleOutAdjustment;  // always written
    bool operator==(const ValueConstraint&) const = default;
};

struct DefaultValues {
    List<ValueConstraint> ValueConstraints;  // "policyTriggers"
    // "AppType-Metric-Mapping"; a value may be an absent list (null)
    std::optional<std::map<std::string, List<std::string>>> AppTypeMetricMapping;
    bool operator==(const DefaultValues&) const = default;
};

struct Metadata {
    std::string Guid;
    bool operator==(const Metadata&) const = default;
};

struct Application {
    ::as::models::Metadata Metadata;
    bool operator==(const Application&) const = default;
};

// The auto-scaling service's error body.
struct Error {
    std::string Message;  // "error"
    // The message to show: control characters escaped.
    std::string Text() const;
    bool operator==(const Error&) const = default;
};

// The Cloud Foundry API's error body.
struct CFError {
    int Code = 0;
    std::string Description;
    std::string ErrorCode;  // "error_code"
    // "Code: %d\nErrorCode: %s\nDescription: %s", not translated; control
    // characters of the two texts escaped.
    std::string Text() const;
    bool operator==(const CFError&) const = default;
};

// One page of the Cloud Foundry application list.
struct AppsResponse {
    int TotalResults = 0;                 // "total_results"
    std::vector<Application> Resources;   // "resources"
    bool operator==(const AppsResponse&) const = default;
};

// UserJSON: tab-indented, a space after each colon, what policy-show and
// history-show print (a history is written without being built as a second
// document). CompactJSON: what is sent to the service.
#define AS_MODELS_JSON(T)                                \
    void from_json(const nlohmann::json& j, T& v);       \
    void to_json(nlohmann::ordered_json& j, const T& v); \
    std::string UserJSON(const T& v);                    \
    std::string CompactJSON(const T& v);
AS_MODELS_JSON(PolicyTrigger)
AS_MODELS_JSON(RecurringSchedule)
AS_MODELS_JSON(SpecificDate)
AS_MODELS_JSON(Schedules)
AS_MODELS_JSON(Policy)
AS_MODELS_JSON(Trigger)
AS_MODELS_JSON(HistoryRecord)
AS_MODELS_JSON(HistoryResponse)
AS_MODELS_JSON(Threshold)
AS_MODELS_JSON(ValueConstraint)
AS_MODELS_JSON(DefaultValues)
AS_MODELS_JSON(Metadata)
AS_MODELS_JSON(Application)
AS_MODELS_JSON(Error)
AS_MODELS_JSON(CFError)
AS_MODELS_JSON(AppsResponse)
#undef AS_MODELS_JSON

// The text of a reading failure, without the JSON library's error-number prefix.
std::string DecodeErrorText(const std::exception& e);

// Reads a document from JSON text (one value; trailing text is an error here).
// Defined in models.cpp for each document above.
template <class T>
types::Result<T> Parse(std::string_view text);

// Reads a history answer (JSON text, anything after the first value ignored)
// into `out` exactly as from_json over the whole document would, with the same
// results and error texts, but converts each record of "data" as soon as it is
// read, so that a large answer is never held as one document.
void DecodeHistory(std::string_view body, HistoryResponse& out);

}  // namespace as::models
