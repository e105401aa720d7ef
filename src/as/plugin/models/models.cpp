/*
 * Converts the service's and the Cloud Foundry API's documents to and from JSON. Each type has a
 * jsonFields overload that ties JSON names to members, and the shared json_fields code decodes,
 * encodes and writes from that table. A macro generates the conversion functions for each type
 * except HistoryResponse, whose functions are written out below. Decoding failures travel as
 * exceptions, which Parse turns into a failed result.
 */
#include "as/plugin/models/models.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_record.h"
#include "sdk/common/json/json_stream.h"
#include "sdk/common/memory/memory.h"
#include "sdk/common/text/text.h"

namespace as::models {

// Parses the whole text into a document and then decodes it into a value-initialised T, so members
// that the JSON lacks keep their defaults. A std::exception from either step becomes a failed
// result, and a partly filled value is never returned.
template <class T>
types::Result<T> Parse(std::string_view text) {
    try {
        T v{};
        from_json(nlohmann::json::parse(text), v);
        return v;
    } catch (const std::exception& e) {
        return types::Fail(DecodeErrorText(e));
    }
}

// The members of each document, in the order they are written.
using types::json_fields::field;
using types::json_fields::kOmitEmpty;
using types::json_fields::table;

// The pointer parameter only selects the overload and is never dereferenced. kOmitEmpty applies to
// the two adjustments alone, so a zero count is still written as 0.
constexpr auto jsonFields(const PolicyTrigger*) {
    using R = PolicyTrigger;
    return table("PolicyTrigger", field("metricType", &R::MetricType), field("statWindow", &R::StatWindow),
                 field("breachDuration", &R::BreachDuration), field("lowerThreshold", &R::LowerThreshold),
                 field("upperThreshold", &R::UpperThreshold),
                 field("instanceStepCountDown", &R::InstanceStepCountDown),
                 field("instanceStepCountUp", &R::InstanceStepCountUp),
                 field("stepDownCoolDownSecs", &R::StepDownCoolDownSecs),
                 field("stepUpCoolDownSecs", &R::StepUpCoolDownSecs),
                 field("scaleInAdjustment", &R::ScaleInAdjustment, kOmitEmpty),
                 field("scaleOutAdjustment", &R::ScaleOutAdjustment, kOmitEmpty));
}

// repeatOn is a text member, so the array it holds is written as an escaped string: ["1","3"] goes
// out as "[\"1\",\"3\"]".
constexpr auto jsonFields(const RecurringSchedule*) {
    using R = RecurringSchedule;
    return table("RecurringSchedule", field("type", &R::Type), field("minInstCount", &R::MinInstCount),
                 field("maxInstCount", &R::MaxInstCount), field("repeatOn", &R::RepeatOn),
                 field("startTime", &R::StartTime), field("endTime", &R::EndTime), field("timeZone", &R::TimeZone));
}

constexpr auto jsonFields(const SpecificDate*) {
    using R = SpecificDate;
    return table("SpecificDate", field("type", &R::Type), field("minInstCount", &R::MinInstCount),
                 field("maxInstCount", &R::MaxInstCount), field("startDate", &R::StartDate),
                 field("startTime", &R::StartTime), field("endDate", &R::EndDate), field("endTime", &R::EndTime),
                 field("timeZone", &R::TimeZone));
}

// The key is "timezone" here but "timeZone" in the two schedule tables above; the spellings belong
// to the JSON format and must not be made uniform.
constexpr auto jsonFields(const Schedules*) {
    using R = Schedules;
    return table("Schedules", field("timezone", &R::Timezone), field("recurringSchedule", &R::RecurringSchedule),
                 field("specificDate", &R::SpecificDate));
}

// Neither policyTriggers nor schedules carries kOmitEmpty, so an absent one is written as null and
// not dropped.
constexpr auto jsonFields(const Policy*) {
    using R = Policy;
    return table("Policy", field("policyState", &R::PolicyState), field("policyId", &R::PolicyId),
                 field("instanceMinCount", &R::InstanceMinCount), field("instanceMaxCount", &R::InstanceMaxCount),
                 field("policyTriggers", &R::PolicyTriggers), field("schedules", &R::Schedules));
}

constexpr auto jsonFields(const Trigger*) {
    using R = Trigger;
    return table("Trigger", field("breachDuration", &R::BreachDuration), field("metrics", &R::Metrics),
                 field("threshold", &R::Threshold), field("thresholdType", &R::ThresholdType),
                 field("triggerType", &R::TriggerType));
}

// startTime and endTime are 64-bit numbers here, not text as in the schedules, so they can hold
// values above 2147483647, which an int member would refuse.
constexpr auto jsonFields(const HistoryRecord*) {
    using R = HistoryRecord;
    return table("HistoryRecord", field("startTime", &R::StartTime), field("endTime", &R::EndTime),
                 field("status", &R::Status), field("errorCode", &R::ErrorCode),
                 field("instancesBefore", &R::InstancesBefore), field("instancesAfter", &R::InstancesAfter),
                 field("scheduleType", &R::ScheduleType), field("timezone", &R::Timezone),
                 field("trigger", &R::Trigger));
}

constexpr auto jsonFields(const HistoryResponse*) {
    using R = HistoryResponse;
    return table("HistoryResponse", field("data", &R::Data), field("timestamp", &R::Timestamp));
}

// The limits are text here but int in PolicyTrigger, so a JSON number in this place fails the
// read.
constexpr auto jsonFields(const Threshold*) {
    using R = Threshold;
    return table("Threshold", field("lowerThreshold", &R::LowerThreshold), field("upperThreshold", &R::UpperThreshold));
}

// The adjustments lack the kOmitEmpty they have in PolicyTrigger, so an empty one is written as
// "".
constexpr auto jsonFields(const ValueConstraint*) {
    using R = ValueConstraint;
    return table("ValueConstraint", field("statWindow", &R::StatWindow), field("breachDuration", &R::BreachDuration),
                 field("instanceStepCountDown", &R::InstanceStepCountDown),
                 field("instanceStepCountUp", &R::InstanceStepCountUp),
                 field("stepDownCoolDownSecs", &R::StepDownCoolDownSecs),
                 field("stepUpCoolDownSecs", &R::StepUpCoolDownSecs), field("thresholds", &R::Thresholds),
                 field("scaleInAdjustment", &R::ScaleInAdjustment), field("scaleOutAdjustment", &R::ScaleOutAdjustment));
}

// The JSON name and the member differ: "policyTriggers" fills ValueConstraints, whose elements are
// not the PolicyTrigger records that a Policy holds under the same key.
constexpr auto jsonFields(const DefaultValues*) {
    using R = DefaultValues;
    return table("DefaultValues", field("policyTriggers", &R::ValueConstraints),
                 field("AppType-Metric-Mapping", &R::AppTypeMetricMapping));
}

constexpr auto jsonFields(const Metadata*) { return table("Metadata", field("guid", &Metadata::Guid)); }

constexpr auto jsonFields(const Application*) {
    return table("Application", field("metadata", &Application::Metadata));
}

constexpr auto jsonFields(const Error*) { return table("Error", field("error", &Error::Message)); }

constexpr auto jsonFields(const CFError*) {
    return table("CFError", field("code", &CFError::Code), field("description", &CFError::Description),
                 field("error_code", &CFError::ErrorCode));
}

// Resources is a plain vector and not a List, so a missing or null "resources" cannot be told from
// an empty one after reading.
constexpr auto jsonFields(const AppsResponse*) {
    return table("AppsResponse", field("total_results", &AppsResponse::TotalResults),
                 field("resources", &AppsResponse::Resources));
}

// Defines the four functions that the header declares for a type and instantiates Parse for it.
// The instantiation is needed because the template's body is visible only in this file; without
// it, callers elsewhere would not link. UserJSON passes a tab as the indent, while CompactJSON
// keeps the writer's defaults.
#define AS_MODELS_JSON(T)                                                                                   \
    void from_json(const nlohmann::json& j, T& v) { types::json_fields::Decode(j, v); }                    \
    void to_json(nlohmann::ordered_json& j, const T& v) { j = types::json_fields::Encode(v); }             \
    std::string UserJSON(const T& v) {                                                                      \
        std::string out;                                                                                    \
        types::json_fields::Write(out, v, {"\t"});                                                          \
        return out;                                                                                         \
    }                                                                                                       \
    std::string CompactJSON(const T& v) {                                                                   \
        std::string out;                                                                                    \
        types::json_fields::Write(out, v);                                                                  \
        return out;                                                                                         \
    }                                                                                                       \
    template types::Result<T> Parse<T>(std::string_view text);
// A new document needs a line here and in the header's list, after its jsonFields table.
// HistoryResponse is not listed, because its UserJSON below differs and a second definition would
// not compile.
AS_MODELS_JSON(PolicyTrigger)
AS_MODELS_JSON(RecurringSchedule)
AS_MODELS_JSON(SpecificDate)
AS_MODELS_JSON(Schedules)
AS_MODELS_JSON(Policy)
AS_MODELS_JSON(Trigger)
AS_MODELS_JSON(HistoryRecord)
AS_MODELS_JSON(Threshold)
AS_MODELS_JSON(ValueConstraint)
AS_MODELS_JSON(DefaultValues)
AS_MODELS_JSON(Metadata)
AS_MODELS_JSON(Application)
AS_MODELS_JSON(Error)
AS_MODELS_JSON(CFError)
AS_MODELS_JSON(AppsResponse)
#undef AS_MODELS_JSON

template types::Result<HistoryResponse> Parse<HistoryResponse>(std::string_view text);

// These two do the same as the macro's versions; only UserJSON departs from the pattern for this
// type.
void from_json(const nlohmann::json& j, HistoryResponse& v) { types::json_fields::Decode(j, v); }
void to_json(nlohmann::ordered_json& j, const HistoryResponse& v) { j = types::json_fields::Encode(v); }

std::string UserJSON(const HistoryResponse& v) {
    std::string out;
    // Tests for an absent list first, since Data may hold no vector at all.
    if (v.Data && !v.Data->empty()) {
        // A record takes a few hundred bytes of text.
        out.reserve(v.Data->size() * 400);
        // Has to follow reserve, because it is given the address and size of the buffer that the
        // text will go into. For 1000 records that is at least 400000 bytes. The size is an
        // estimate: a longer text makes the string grow into another buffer.
        types::PreferHugePages(out.data(), out.capacity());
    }
    types::json_fields::Write(out, v, {"\t"});
    return out;
}

std::string CompactJSON(const HistoryResponse& v) {
    std::string out;
    types::json_fields::Write(out, v);
    return out;
}

// The last argument is the estimated number of records: a body of 1048576 bytes gives 4096, and
// one shorter than 256 bytes gives 0. Unlike Parse, this catches nothing, so a decoding failure
// reaches the caller as an exception, whose text DecodeErrorText can prepare.
void DecodeHistory(std::string_view body, HistoryResponse& out) {
    // A record of the service takes a few hundred bytes of text: room for about
    // as many records as the answer can hold spares most of the regrowth.
    types::json_fields::DecodeStreaming(body, out, &HistoryResponse::Data, body.size() / 256);
}

std::string DecodeErrorText(const std::exception& e) {
    std::string_view s = e.what();
    if (s.starts_with("[json.exception.")) {
        // The view points into the exception's own text, so it is valid only while `e` lives; the
        // return below makes a string of it.
        size_t close = s.find("] ");
        if (close != std::string_view::npos) s.remove_prefix(close + 2);
    }
    // Masking runs first, so it sees URLs as they stand in the message, before control characters
    // are rewritten.
    return types::EscapeControls(types::MaskURLPasswords(s));
}

// Message itself stays as it was read, so encoding the error again gives the server's text and not
// the escaped one.
std::string Error::Text() const { return types::ServerText(Message); }

// Code is an int and can go in directly; the two texts come from the server's answer and pass
// through ServerText first.
std::string CFError::Text() const {
    return fmt::format("Code: {}\nErrorCode: {}\nDescription: {}", Code, types::ServerText(ErrorCode),
                       types::ServerText(Description));
}

}  // namespace as::models
