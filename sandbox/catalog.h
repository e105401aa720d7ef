#pragma once
// What the auto-scaling service offers and enforces: the metric types it knows, the
// default values and limits it hands to the policy-create wizard, and the reading of
// its constraint texts. The policy judge applies the same limits that the wizard is
// shown, so that a policy built by the wizard within the shown bounds is accepted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"

namespace sandbox {

// The document answered to GET /settings/policy/default.
const DefaultValues& PolicyDefaults();

// The limits of a rule, PolicyDefaults().rule.
const RuleLimits& RuleConstraint();

// Every metric type named in the application-type mapping, in first-seen order.
const std::vector<std::string>& KnownMetrics();

// A constraint text read as the wizard reads it: default, lower bound, upper bound,
// unit ("x" or a non-number for an absent value).
struct Constraint {
    std::optional<int> def;
    std::optional<int> lo;
    std::optional<int> hi;
    std::string unit;
};
Constraint ParseConstraint(std::string_view text);

// The bounds for one metric's thresholds; nullopt for an unknown metric.
struct ThresholdLimits {
    Constraint lower;
    Constraint upper;
};
std::optional<ThresholdLimits> LimitsFor(std::string_view metric);

}  // namespace sandbox
