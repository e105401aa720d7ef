#include "as/plugin/models/models.h"

#include <exception>
#include <limits>

#include <fmt/format.h>

#include "sdk/common/types/memory.h"
#include "sdk/common/types/text.h"

namespace as::models {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string kindName(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "number " + j.dump();
        case json::value_t::string: return "string";
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        default: return "value";
    }
}

[[noreturn]] void mismatch(const json& j, std::string_view record, std::string_view key, std::string_view type) {
    if (key.empty())
        throw DecodeError(fmt::format("json: cannot unmarshal {} into value of type {}", kindName(j), type));
    throw DecodeError(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", kindName(j), record, key, type));
}

// The value of an integer field in [lo, hi]. Only an integer literal fits: 1.5,
// 2.0 and 1e2 do not. Unsigned first: is_number_integer() holds for values above
// the int64 range too, and reading those as int64 would wrap them to negatives.
std::int64_t integerField(const json& m, std::string_view record, const char* key, std::string_view type,
                          std::int64_t lo, std::int64_t hi) {
    if (m.is_number_unsigned()) {
        std::uint64_t v = m.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(hi)) return static_cast<std::int64_t>(v);
    } else if (m.is_number_integer()) {
        std::int64_t v = m.get<std::int64_t>();
        if (v >= lo && v <= hi) return v;
    }
    mismatch(m, record, key, type);
}

// Reads the members of one record. Null or a missing member leaves the field as it is.
class Reader {
public:
    Reader(const json& j, std::string_view record) : j_(j), record_(record) {
        if (!j.is_object() && !j.is_null()) mismatch(j, record, "", record);
    }

    const json* member(const char* key) const {
        if (!j_.is_object()) return nullptr;
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    void str(const char* key, std::string& out) const {
        if (const json* m = member(key)) out = text(*m, key);
    }
    void i32(const char* key, int& out) const {
        if (const json* m = member(key)) out = static_cast<int>(integer(*m, key, "int", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    void i64(const char* key, std::int64_t& out) const {
        if (const json* m = member(key))
            out = integer(*m, key, "int64", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }
    template <class T>
    void optRecord(const char* key, std::optional<T>& out, std::string_view type) const {
        if (const json* m = member(key)) {
            if (!m->is_object()) mismatch(*m, record_, key, type);
            T v{};
            from_json(*m, v);
            out = std::move(v);
        } else if (isNull(key)) {
            out.reset();
        }
    }
    template <class T>
    void list(const char* key, List<T>& out, std::string_view type) const {
        if (const json* m = member(key)) {
            if (!m->is_array()) mismatch(*m, record_, key, type);
            std::vector<T> v;
            v.reserve(m->size());
            for (const auto& e : *m) {
                T item{};
                if constexpr (std::is_same_v<T, std::string>) {
                    if (!e.is_null()) item = text(e, key);
                } else {
                    from_json(e, item);
                }
                v.push_back(std::move(item));
            }
            out = std::move(v);
        } else if (isNull(key)) {
            out.reset();
        }
    }
    bool isNull(const char* key) const {
        if (!j_.is_object()) return false;
        auto it = j_.find(key);
        return it != j_.end() && it->is_null();
    }
    std::string_view name() const { return record_; }

private:
    std::string text(const json& m, const char* key) const {
        if (!m.is_string()) mismatch(m, record_, key, "string");
        return m.get<std::string>();
    }
    std::int64_t integer(const json& m, const char* key, std::string_view type, std::int64_t lo, std::int64_t hi) const {
        return integerField(m, record_, key, type, lo, hi);
    }

    const json& j_;
    std::string_view record_;
};

template <class T>
ordered_json listJSON(const List<T>& l) {
    if (!l) return nullptr;
    ordered_json a = ordered_json::array();
    for (const auto& e : *l) {
        ordered_json item;
        if constexpr (std::is_same_v<T, std::string>) item = e;
        else to_json(item, e);
        a.push_back(std::move(item));
    }
    return a;
}

}  // namespace

std::string DecodeErrorText(const std::exception& e) {
    std::string_view s = e.what();
    if (s.starts_with("[json.exception.")) {
        size_t close = s.find("] ");
        if (close != std::string_view::npos) s.remove_prefix(close + 2);
    }
    return types::EscapeControls(s);
}

std::string Error::Text() const { return types::EscapeControls(Message); }

std::string CFError::Text() const {
    return fmt::format("Code: {}\nErrorCode: {}\nDescription: {}", Code, types::EscapeControls(ErrorCode),
                       types::EscapeControls(Description));
}

// ---------------------------------------------------------------------------

void from_json(const json& j, PolicyTrigger& v) {
    Reader r(j, "PolicyTrigger");
    r.str("metricType", v.MetricType);
    r.i32("statWindow", v.StatWindow);
    r.i32("breachDuration", v.BreachDuration);
    r.i32("lowerThreshold", v.LowerThreshold);
    r.i32("upperThreshold", v.UpperThreshold);
    r.i32("instanceStepCountDown", v.InstanceStepCountDown);
    r.i32("instanceStepCountUp", v.InstanceStepCountUp);
    r.i32("stepDownCoolDownSecs", v.StepDownCoolDownSecs);
    r.i32("stepUpCoolDownSecs", v.StepUpCoolDownSecs);
    r.str("scaleInAdjustment", v.ScaleInAdjustment);
    r.str("scaleOutAdjustment", v.ScaleOutAdjustment);
}

void to_json(ordered_json& j, const PolicyTrigger& v) {
    j = ordered_json::object();
    j["metricType"] = v.MetricType;
    j["statWindow"] = v.StatWindow;
    j["breachDuration"] = v.BreachDuration;
    j["lowerThreshold"] = v.LowerThreshold;
    j["upperThreshold"] = v.UpperThreshold;
    j["instanceStepCountDown"] = v.InstanceStepCountDown;
    j["instanceStepCountUp"] = v.InstanceStepCountUp;
    j["stepDownCoolDownSecs"] = v.StepDownCoolDownSecs;
    j["stepUpCoolDownSecs"] = v.StepUpCoolDownSecs;
    if (!v.ScaleInAdjustment.empty()) j["scaleInAdjustment"] = v.ScaleInAdjustment;
    if (!v.ScaleOutAdjustment.empty()) j["scaleOutAdjustment"] = v.ScaleOutAdjustment;
}

void from_json(const json& j, RecurringSchedule& v) {
    Reader r(j, "RecurringSchedule");
    r.str("type", v.Type);
    r.i32("minInstCount", v.MinInstCount);
    r.i32("maxInstCount", v.MaxInstCount);
    r.str("repeatOn", v.RepeatOn);
    r.str("startTime", v.StartTime);
    r.str("endTime", v.EndTime);
    r.str("timeZone", v.TimeZone);
}

void to_json(ordered_json& j, const RecurringSchedule& v) {
    j = ordered_json::object();
    j["type"] = v.Type;
    j["minInstCount"] = v.MinInstCount;
    j["maxInstCount"] = v.MaxInstCount;
    j["repeatOn"] = v.RepeatOn;
    j["startTime"] = v.StartTime;
    j["endTime"] = v.EndTime;
    j["timeZone"] = v.TimeZone;
}

void from_json(const json& j, SpecificDate& v) {
    Reader r(j, "SpecificDate");
    r.str("type", v.Type);
    r.i32("minInstCount", v.MinInstCount);
    r.i32("maxInstCount", v.MaxInstCount);
    r.str("startDate", v.StartDate);
    r.str("startTime", v.StartTime);
    r.str("endDate", v.EndDate);
    r.str("endTime", v.EndTime);
    r.str("timeZone", v.TimeZone);
}

void to_json(ordered_json& j, const SpecificDate& v) {
    j = ordered_json::object();
    j["type"] = v.Type;
    j["minInstCount"] = v.MinInstCount;
    j["maxInstCount"] = v.MaxInstCount;
    j["startDate"] = v.StartDate;
    j["startTime"] = v.StartTime;
    j["endDate"] = v.EndDate;
    j["endTime"] = v.EndTime;
    j["timeZone"] = v.TimeZone;
}

void from_json(const json& j, Schedules& v) {
    Reader r(j, "Schedules");
    r.str("timezone", v.Timezone);
    r.list("recurringSchedule", v.RecurringSchedule, "[]RecurringSchedule");
    r.list("specificDate", v.SpecificDate, "[]SpecificDate");
}

void to_json(ordered_json& j, const Schedules& v) {
    j = ordered_json::object();
    j["timezone"] = v.Timezone;
    j["recurringSchedule"] = listJSON(v.RecurringSchedule);
    j["specificDate"] = listJSON(v.SpecificDate);
}

void from_json(const json& j, Policy& v) {
    Reader r(j, "Policy");
    r.str("policyState", v.PolicyState);
    r.str("policyId", v.PolicyId);
    r.i32("instanceMinCount", v.InstanceMinCount);
    r.i32("instanceMaxCount", v.InstanceMaxCount);
    r.list("policyTriggers", v.PolicyTriggers, "[]PolicyTrigger");
    r.optRecord("schedules", v.Schedules, "Schedules");
}

void to_json(ordered_json& j, const Policy& v) {
    j = ordered_json::object();
    j["policyState"] = v.PolicyState;
    j["policyId"] = v.PolicyId;
    j["instanceMinCount"] = v.InstanceMinCount;
    j["instanceMaxCount"] = v.InstanceMaxCount;
    j["policyTriggers"] = listJSON(v.PolicyTriggers);
    if (v.Schedules) {
        ordered_json s;
        to_json(s, *v.Schedules);
        j["schedules"] = std::move(s);
    } else {
        j["schedules"] = nullptr;
    }
}

void from_json(const json& j, Trigger& v) {
    Reader r(j, "Trigger");
    r.i32("breachDuration", v.BreachDuration);
    r.str("metrics", v.Metrics);
    r.i32("threshold", v.Threshold);
    r.str("thresholdType", v.ThresholdType);
    r.str("triggerType", v.TriggerType);
}

void to_json(ordered_json& j, const Trigger& v) {
    j = ordered_json::object();
    j["breachDuration"] = v.BreachDuration;
    j["metrics"] = v.Metrics;
    j["threshold"] = v.Threshold;
    j["thresholdType"] = v.ThresholdType;
    j["triggerType"] = v.TriggerType;
}

void from_json(const json& j, HistoryRecord& v) {
    Reader r(j, "HistoryRecord");
    r.i64("startTime", v.StartTime);
    r.i64("endTime", v.EndTime);
    r.str("status", v.Status);
    r.str("errorCode", v.ErrorCode);
    r.i32("instancesBefore", v.InstancesBefore);
    r.i32("instancesAfter", v.InstancesAfter);
    r.str("scheduleType", v.ScheduleType);
    r.str("timezone", v.Timezone);
    if (const json* m = r.member("trigger")) {
        if (!m->is_object()) mismatch(*m, "HistoryRecord", "trigger", "Trigger");
        from_json(*m, v.Trigger);
    }
}

void to_json(ordered_json& j, const HistoryRecord& v) {
    j = ordered_json::object();
    j["startTime"] = v.StartTime;
    j["endTime"] = v.EndTime;
    j["status"] = v.Status;
    j["errorCode"] = v.ErrorCode;
    j["instancesBefore"] = v.InstancesBefore;
    j["instancesAfter"] = v.InstancesAfter;
    j["scheduleType"] = v.ScheduleType;
    j["timezone"] = v.Timezone;
    ordered_json t;
    to_json(t, v.Trigger);
    j["trigger"] = std::move(t);
}

void from_json(const json& j, HistoryResponse& v) {
    Reader r(j, "HistoryResponse");
    r.list("data", v.Data, "[]HistoryRecord");
    r.i64("timestamp", v.Timestamp);
}

void to_json(ordered_json& j, const HistoryResponse& v) {
    j = ordered_json::object();
    j["data"] = listJSON(v.Data);
    j["timestamp"] = v.Timestamp;
}

void from_json(const json& j, Threshold& v) {
    Reader r(j, "Threshold");
    r.str("lowerThreshold", v.LowerThreshold);
    r.str("upperThreshold", v.UpperThreshold);
}

void to_json(ordered_json& j, const Threshold& v) {
    j = ordered_json::object();
    j["lowerThreshold"] = v.LowerThreshold;
    j["upperThreshold"] = v.UpperThreshold;
}

void from_json(const json& j, ValueConstraint& v) {
    Reader r(j, "ValueConstraint");
    r.str("statWindow", v.StatWindow);
    r.str("breachDuration", v.BreachDuration);
    r.str("instanceStepCountDown", v.InstanceStepCountDown);
    r.str("instanceStepCountUp", v.InstanceStepCountUp);
    r.str("stepDownCoolDownSecs", v.StepDownCoolDownSecs);
    r.str("stepUpCoolDownSecs", v.StepUpCoolDownSecs);
    if (const json* m = r.member("thresholds")) {
        if (!m->is_object()) mismatch(*m, "ValueConstraint", "thresholds", "map[string]Threshold");
        std::map<std::string, Threshold> t;
        for (auto it = m->begin(); it != m->end(); ++it) from_json(it.value(), t[it.key()]);
        v.Thresholds = std::move(t);
    } else if (r.isNull("thresholds")) {
        v.Thresholds.reset();
    }
    r.str("scaleInAdjustment", v.ScaleInAdjustment);
    r.str("scaleOutAdjustment", v.ScaleOutAdjustment);
}

void to_json(ordered_json& j, const ValueConstraint& v) {
    j = ordered_json::object();
    j["statWindow"] = v.StatWindow;
    j["breachDuration"] = v.BreachDuration;
    j["instanceStepCountDown"] = v.InstanceStepCountDown;
    j["instanceStepCountUp"] = v.InstanceStepCountUp;
    j["stepDownCoolDownSecs"] = v.StepDownCoolDownSecs;
    j["stepUpCoolDownSecs"] = v.StepUpCoolDownSecs;
    if (v.Thresholds) {
        ordered_json t = ordered_json::object();
        for (const auto& [name, th] : *v.Thresholds) {  // std::map: sorted by key
            ordered_json e;
            to_json(e, th);
            t[name] = std::move(e);
        }
        j["thresholds"] = std::move(t);
    } else {
        j["thresholds"] = nullptr;
    }
    j["scaleInAdjustment"] = v.ScaleInAdjustment;
    j["scaleOutAdjustment"] = v.ScaleOutAdjustment;
}

void from_json(const json& j, DefaultValues& v) {
    Reader r(j, "DefaultValues");
    r.list("policyTriggers", v.ValueConstraints, "[]ValueConstraint");
    if (const json* m = r.member("AppType-Metric-Mapping")) {
        if (!m->is_object()) mismatch(*m, "DefaultValues", "AppType-Metric-Mapping", "map[string][]string");
        std::map<std::string, List<std::string>> map;
        for (auto it = m->begin(); it != m->end(); ++it) {
            const json& e = it.value();
            List<std::string>& l = map[it.key()];
            if (e.is_null()) continue;
            if (!e.is_array()) mismatch(e, "DefaultValues", "AppType-Metric-Mapping", "[]string");
            l.emplace();
            for (const auto& s : e) {
                if (s.is_null()) { l->emplace_back(); continue; }
                if (!s.is_string()) mismatch(s, "DefaultValues", "AppType-Metric-Mapping", "string");
                l->push_back(s.get<std::string>());
            }
        }
        v.AppTypeMetricMapping = std::move(map);
    } else if (r.isNull("AppType-Metric-Mapping")) {
        v.AppTypeMetricMapping.reset();
    }
}

void to_json(ordered_json& j, const DefaultValues& v) {
    j = ordered_json::object();
    j["policyTriggers"] = listJSON(v.ValueConstraints);
    if (v.AppTypeMetricMapping) {
        ordered_json m = ordered_json::object();
        for (const auto& [name, l] : *v.AppTypeMetricMapping) m[name] = listJSON(l);
        j["AppType-Metric-Mapping"] = std::move(m);
    } else {
        j["AppType-Metric-Mapping"] = nullptr;
    }
}

void from_json(const json& j, Metadata& v) {
    Reader r(j, "Metadata");
    r.str("guid", v.Guid);
}

void to_json(ordered_json& j, const Metadata& v) {
    j = ordered_json::object();
    j["guid"] = v.Guid;
}

void from_json(const json& j, Application& v) {
    Reader r(j, "Application");
    if (const json* m = r.member("metadata")) {
        if (!m->is_object()) mismatch(*m, "Application", "metadata", "Metadata");
        from_json(*m, v.Metadata);
    }
}

void to_json(ordered_json& j, const Application& v) {
    j = ordered_json::object();
    ordered_json m;
    to_json(m, v.Metadata);
    j["metadata"] = std::move(m);
}

void from_json(const json& j, Error& v) {
    Reader r(j, "Error");
    r.str("error", v.Message);
}

void to_json(ordered_json& j, const Error& v) {
    j = ordered_json::object();
    j["error"] = v.Message;
}

void from_json(const json& j, CFError& v) {
    Reader r(j, "CFError");
    r.i32("code", v.Code);
    r.str("description", v.Description);
    r.str("error_code", v.ErrorCode);
}

void to_json(ordered_json& j, const CFError& v) {
    j = ordered_json::object();
    j["code"] = v.Code;
    j["description"] = v.Description;
    j["error_code"] = v.ErrorCode;
}

std::string UserJSON(const HistoryResponse& v) {
    if (!v.Data || v.Data->empty()) {
        ordered_json j;
        to_json(j, v);
        return types::WriteJSON(j, {"\t"});
    }
    // Each record written member by member in to_json's order, two levels deep,
    // through the same string and number forms as the generic writer.
    std::string out = "{\n\t\"data\": [\n";
    out.reserve(v.Data->size() * 400);
    types::PreferHugePages(out.data(), out.capacity());
    auto text = [&out](const char* indent, const char* key, const std::string& value, const char* end) {
        out += indent;
        out += key;
        types::AppendJSONString(out, value);
        out += end;
    };
    auto number = [&out](const char* indent, const char* key, std::int64_t value, const char* end) {
        out += indent;
        out += key;
        out += std::to_string(value);
        out += end;
    };
    for (size_t i = 0; i < v.Data->size(); ++i) {
        const HistoryRecord& r = (*v.Data)[i];
        out += "\t\t{\n";
        number("\t\t\t", "\"startTime\": ", r.StartTime, ",\n");
        number("\t\t\t", "\"endTime\": ", r.EndTime, ",\n");
        text("\t\t\t", "\"status\": ", r.Status, ",\n");
        text("\t\t\t", "\"errorCode\": ", r.ErrorCode, ",\n");
        number("\t\t\t", "\"instancesBefore\": ", r.InstancesBefore, ",\n");
        number("\t\t\t", "\"instancesAfter\": ", r.InstancesAfter, ",\n");
        text("\t\t\t", "\"scheduleType\": ", r.ScheduleType, ",\n");
        text("\t\t\t", "\"timezone\": ", r.Timezone, ",\n");
        out += "\t\t\t\"trigger\": {\n";
        number("\t\t\t\t", "\"breachDuration\": ", r.Trigger.BreachDuration, ",\n");
        text("\t\t\t\t", "\"metrics\": ", r.Trigger.Metrics, ",\n");
        number("\t\t\t\t", "\"threshold\": ", r.Trigger.Threshold, ",\n");
        text("\t\t\t\t", "\"thresholdType\": ", r.Trigger.ThresholdType, ",\n");
        text("\t\t\t\t", "\"triggerType\": ", r.Trigger.TriggerType, "\n");
        out += "\t\t\t}\n\t\t}";
        out += i + 1 < v.Data->size() ? ",\n" : "\n";
    }
    out += "\t],\n\t\"timestamp\": " + std::to_string(v.Timestamp) + "\n}";
    return out;
}

namespace {

// One member value of a history record as the parser delivered it. Containers
// are kept as their kind only: no record member reads one, and the error text
// names nothing but the kind.
struct Slot {
    enum Kind : unsigned char { Absent, Null, Bool, Int, Uint, Float, String, Array, Object };
    Kind kind = Absent;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string s;

    json value() const {
        switch (kind) {
            case Bool: return b;
            case Int: return i;
            case Uint: return u;
            case Float: return d;
            case String: return s;
            case Array: return json::array();
            case Object: return json::object();
            default: return nullptr;
        }
    }
};

// The same rules and error texts as Reader::str / i32 / i64 / the trigger member.
void slotText(Slot& m, std::string_view record, const char* key, std::string& out) {
    if (m.kind == Slot::Absent || m.kind == Slot::Null) return;
    if (m.kind != Slot::String) mismatch(m.value(), record, key, "string");
    out = std::move(m.s);
}

template <class I>
void slotInteger(const Slot& m, std::string_view record, const char* key, std::string_view type, I& out) {
    if (m.kind == Slot::Absent || m.kind == Slot::Null) return;
    out = static_cast<I>(integerField(m.value(), record, key, type, std::numeric_limits<I>::min(),
                                      std::numeric_limits<I>::max()));
}

enum RecordField { StartTime, EndTime, Status, ErrorCode, InstancesBefore, InstancesAfter, ScheduleType, Timezone,
                   TriggerField, RecordFields, Unknown = -1 };
enum TriggerMember { BreachDuration, Metrics, ThresholdValue, ThresholdType, TriggerType, TriggerMembers };

int recordField(std::string_view key) {
    static constexpr std::string_view names[] = {"startTime", "endTime", "status", "errorCode", "instancesBefore",
                                                 "instancesAfter", "scheduleType", "timezone", "trigger"};
    for (int k = 0; k < RecordFields; ++k)
        if (names[k] == key) return k;
    return Unknown;
}

int triggerMember(std::string_view key) {
    static constexpr std::string_view names[] = {"breachDuration", "metrics", "threshold", "thresholdType",
                                                 "triggerType"};
    for (int k = 0; k < TriggerMembers; ++k)
        if (names[k] == key) return k;
    return Unknown;
}

// Parser events for a history answer. Everything outside the records of the
// top-level "data" array goes to an ordinary document builder; each record is
// gathered member by member (the last of a repeated key wins, as in a document)
// and converted when it closes, so no record is ever built as a tree.
class HistoryEvents {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    HistoryEvents(json& rest, std::vector<HistoryRecord>& records, std::exception_ptr& recordError)
        : dom_(rest, true), records_(records), recordError_(recordError) {}

    bool null() { return scalar([&](Slot& m) { m.kind = Slot::Null; }, [&] { return dom_.null(); }); }
    bool boolean(bool v) {
        return scalar([&](Slot& m) { m.kind = Slot::Bool; m.b = v; }, [&] { return dom_.boolean(v); });
    }
    bool number_integer(number_integer_t v) {
        return scalar([&](Slot& m) { m.kind = Slot::Int; m.i = v; }, [&] { return dom_.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v) {
        return scalar([&](Slot& m) { m.kind = Slot::Uint; m.u = v; }, [&] { return dom_.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& text) {
        return scalar([&](Slot& m) { m.kind = Slot::Float; m.d = v; }, [&] { return dom_.number_float(v, text); });
    }
    bool string(string_t& v) {
        return scalar([&](Slot& m) { m.kind = Slot::String; m.s = std::move(v); }, [&] { return dom_.string(v); });
    }
    bool binary(binary_t& v) { return inside() || atElement() ? true : dom_.binary(v); }

    bool start_object(std::size_t n) {
        if (atElement()) {
            elementIsObject_ = true;
            for (auto& m : record_) m.kind = Slot::Absent;
            field_ = Unknown;
            ++level_;
            return true;
        }
        if (inside()) {
            if (Slot* m = memberSlot()) {
                m->kind = Slot::Object;
                if (level_ == kDataLevel + 1 && field_ == TriggerField) {
                    for (auto& t : trigger_) t.kind = Slot::Absent;
                    inTrigger_ = true;
                    member_ = Unknown;
                }
            }
            ++level_;
            return true;
        }
        ++level_;
        return dom_.start_object(n);
    }

    bool start_array(std::size_t n) {
        if (atElement()) {
            elementIsObject_ = false;
            ++level_;
            return true;
        }
        if (inside()) {
            if (Slot* m = memberSlot()) m->kind = Slot::Array;
            ++level_;
            return true;
        }
        if (level_ == 1 && keyIsData_) {
            // A repeated "data" member replaces the earlier one, as in a document.
            inData_ = true;
            records_.clear();
            recordError_ = nullptr;
        }
        ++level_;
        return dom_.start_array(n);
    }

    bool key(string_t& k) {
        if (inside()) {
            if (level_ == kDataLevel + 1 && elementIsObject_) field_ = recordField(k);
            else if (level_ == kDataLevel + 2 && inTrigger_) member_ = triggerMember(k);
            return true;
        }
        if (level_ == 1) keyIsData_ = k == "data";
        return dom_.key(k);
    }

    bool end_object() { return inside() ? close() : (--level_, dom_.end_object()); }
    bool end_array() {
        if (inside()) return close();
        if (inData_ && level_ == kDataLevel) inData_ = false;
        --level_;
        return dom_.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        return dom_.parse_error(position, token, ex);
    }

private:
    static constexpr int kDataLevel = 2;  // the top-level object, then the array

    bool atElement() const { return inData_ && level_ == kDataLevel; }
    bool inside() const { return inData_ && level_ > kDataLevel; }

    // The slot the current value belongs to, if a record reads it.
    Slot* memberSlot() {
        if (level_ == kDataLevel + 1 && elementIsObject_ && field_ != Unknown) return &record_[field_];
        if (level_ == kDataLevel + 2 && inTrigger_ && member_ != Unknown) return &trigger_[member_];
        return nullptr;
    }

    template <class Store, class Forward>
    bool scalar(Store store, Forward forward) {
        if (atElement()) {
            Slot m;
            store(m);
            element(m);
            return true;
        }
        if (inside()) {
            if (Slot* m = memberSlot()) store(*m);
            return true;
        }
        return forward();
    }

    bool close() {
        --level_;
        if (level_ == kDataLevel + 1) inTrigger_ = false;
        if (level_ == kDataLevel) {
            Slot m;
            m.kind = elementIsObject_ ? Slot::Object : Slot::Array;
            element(m);
        }
        return true;
    }

    // One whole element of "data": a record, null (an empty record), or a mistake.
    void element(Slot& m) {
        if (recordError_) return;
        try {
            HistoryRecord v{};
            if (m.kind == Slot::Object) convert(v);
            else if (m.kind != Slot::Null) mismatch(m.value(), "HistoryRecord", "", "HistoryRecord");
            records_.push_back(std::move(v));
        } catch (...) {
            recordError_ = std::current_exception();
        }
    }

    // In the order the whole-document reading converts them, so the first error is the same.
    void convert(HistoryRecord& v) {
        constexpr std::string_view rec = "HistoryRecord";
        slotInteger(record_[StartTime], rec, "startTime", "int64", v.StartTime);
        slotInteger(record_[EndTime], rec, "endTime", "int64", v.EndTime);
        slotText(record_[Status], rec, "status", v.Status);
        slotText(record_[ErrorCode], rec, "errorCode", v.ErrorCode);
        slotInteger(record_[InstancesBefore], rec, "instancesBefore", "int", v.InstancesBefore);
        slotInteger(record_[InstancesAfter], rec, "instancesAfter", "int", v.InstancesAfter);
        slotText(record_[ScheduleType], rec, "scheduleType", v.ScheduleType);
        slotText(record_[Timezone], rec, "timezone", v.Timezone);
        const Slot& t = record_[TriggerField];
        if (t.kind == Slot::Absent || t.kind == Slot::Null) return;
        if (t.kind != Slot::Object) mismatch(t.value(), rec, "trigger", "Trigger");
        constexpr std::string_view trig = "Trigger";
        slotInteger(trigger_[BreachDuration], trig, "breachDuration", "int", v.Trigger.BreachDuration);
        slotText(trigger_[Metrics], trig, "metrics", v.Trigger.Metrics);
        slotInteger(trigger_[ThresholdValue], trig, "threshold", "int", v.Trigger.Threshold);
        slotText(trigger_[ThresholdType], trig, "thresholdType", v.Trigger.ThresholdType);
        slotText(trigger_[TriggerType], trig, "triggerType", v.Trigger.TriggerType);
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<HistoryRecord>& records_;
    std::exception_ptr& recordError_;  // the first, as the whole-document reading meets it
    int level_ = 0;                    // containers open
    bool keyIsData_ = false;
    bool inData_ = false;
    bool elementIsObject_ = false;
    bool inTrigger_ = false;
    int field_ = Unknown;
    int member_ = Unknown;
    Slot record_[RecordFields];
    Slot trigger_[TriggerMembers];
};

}  // namespace

void DecodeHistory(std::string_view body, HistoryResponse& out) {
    std::vector<HistoryRecord> records;
    // A record of the service takes a few hundred bytes of text: room for about
    // as many records as the answer can hold spares most of the regrowth. Pages
    // never written are not taken from the system.
    records.reserve(body.size() / 256);
    types::PreferHugePages(records.data(), records.capacity() * sizeof(HistoryRecord));
    std::exception_ptr recordError;
    json rest;
    HistoryEvents events(rest, records, recordError);
    json::sax_parse(body.begin(), body.end(), &events, json::input_format_t::json, false);

    const bool dataIsList = rest.is_object() && rest.contains("data") && rest["data"].is_array();
    if (dataIsList && recordError) std::rethrow_exception(recordError);
    from_json(rest, out);
    if (dataIsList) out.Data = std::move(records);
}

}  // namespace as::models
