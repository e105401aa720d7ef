/*
 * Turns raw policy values into text for display. Metric types become translated labels and units,
 * and weekday digits become day names. decodeRepeatOn unpacks a JSON array into the kind of string
 * list that getWeekday takes.
 */
#include "as/plugin/commands/formatters.h"

#include <nlohmann/json.hpp>

#include "as/plugin/commands/json_input.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/text/text.h"

namespace as::commands {


std::string getMetricTypeLabel(const i18n::Translator& T, std::string_view metricType) {
    if (metricType == "Memory") return T("Memory");
    if (metricType == "Throughput") return T("Throughput");
    if (metricType == "JVMHeapUsage") return T("JVM Heap utilization");
    if (metricType == "ResponseTime") return T("Response Time");
    // An unknown type is the service's own text, shown as the label.
    std::string label = T(metricType);
    // An empty translation falls back to the raw type. Escaping keeps control characters in that
    // outside text from reaching the output.
    return types::EscapeControls(label.empty() ? metricType : std::string_view(label));
}

// Word units carry their own leading space, "%" has none, and an unknown type gives an empty
// string.
std::string getMetricUnit(const i18n::Translator& T, std::string_view metricType) {
    if (metricType == "Memory" || metricType == "HeapUsage") return "%";
    if (metricType == "Throughput") return T(" requests/s");
    if (metricType == "ResponseTime") return T(" seconds");
    return {};
}

std::string getWeekday(const i18n::Translator& T, const std::vector<std::string>& days) {
    static constexpr const char* kNames[] = {"Mon", "Tue", "Wed", "Thr", "Fri", "Sat", "Sun"};
    std::string out;
    for (const auto& d : days) {
        // Keeps the index below within 0 to 6: "3" gives 2, "Wed", while "0", "8" and "10" are
        // skipped.
        if (d.size() != 1 || d[0] < '1' || d[0] > '7') continue;
        if (!out.empty()) out += ", ";
        out += T(kNames[d[0] - '1']);
    }
    return out;
}

// Invalid JSON, a non-array and an empty array all give an empty list. Non-string elements are
// dropped, so [1,"3"] yields just "3".
std::vector<std::string> decodeRepeatOn(std::string_view repeatOn) {
    std::vector<std::string> days;
    auto value = decodeOneJSONValue(repeatOn);
    if (!value || !value->is_array()) return days;
    for (const auto& e : *value)
        if (e.is_string()) days.push_back(e.get<std::string>());
    return days;
}

}  // namespace as::commands
