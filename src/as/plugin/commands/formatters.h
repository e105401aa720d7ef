#pragma once
// Texts shared by the policy commands: metric labels and units, week days.
// Pure functions over the plugin's translation function, so they are tested
// without a terminal or a service.
#include <string>
#include <string_view>
#include <vector>

#include "as/plugin/i18n/i18n.h"

namespace as::commands {

// "Memory", "Throughput", "JVMHeapUsage", "ResponseTime" get their labels; any
// other metric type goes through the catalogue as it is (so "HeapUsage" is
// translated and unknown types come out unchanged).
std::string getMetricTypeLabel(const i18n::Translator& T, std::string_view metricType);

// The unit written right after a threshold: "%" for Memory and HeapUsage, a
// translated word with its own leading space for Throughput and ResponseTime,
// nothing otherwise.
std::string getMetricUnit(const i18n::Translator& T, std::string_view metricType);

// "1".."7" as Mon..Sun joined with ", "; every other element is skipped.
std::string getWeekday(const i18n::Translator& T, const std::vector<std::string>& days);

// The day list held by a recurring schedule's RepeatOn: the text of a JSON array
// of texts. Non-text elements are dropped; anything but exactly one array gives
// the empty list. Never fails.
std::vector<std::string> decodeRepeatOn(std::string_view repeatOn);

}  // namespace as::commands
