#pragma once
// The auto-scaling service's judgement of a policy sent to it: a JSON object with
// instance counts of at least 1 (maximum not below minimum), scaling rules on known
// metrics with thresholds, steps and periods inside the published limits, and
// well-formed schedules (dates, times of day, days 1 to 7, a time zone label).
//
// Members the service sets itself ("policyState", "policyId") and members it does
// not know are ignored, so a policy shown with policy-show --json can be attached
// again. Optional rule members missing from a rule take the published defaults.
#include <nlohmann/json.hpp>

#include "documents.h"
#include "sdk/common/types/error.h"

namespace sandbox {

// The accepted policy in its stored form (state and id left empty), or an error
// whose text says what is wrong, naming the member ("policyTriggers[0].upperThreshold
// must be greater than lowerThreshold").
types::Result<Policy> JudgePolicy(const nlohmann::json& doc);

// Checks used by the judge, offered for the history and schedule code.
bool ValidTimeOfDay(std::string_view text);  // h:mm or hh:mm, 0:00 to 23:59
bool ValidDate(std::string_view text);       // YYYY-MM-DD, a day that exists
bool ValidTimezoneLabel(std::string_view text);

}  // namespace sandbox
