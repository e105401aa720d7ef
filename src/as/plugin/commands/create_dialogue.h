#pragma once
// The policy-create dialogue: the questions, their checks, and the policy they
// build. Every answer is one line read through the UI, so a whole dialogue can be
// fed from a file. The only service data is the default values, fetched once
// through a source the caller supplies (the command passes the repository's
// GetDefaultValues; tests pass a fixed document).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "as/plugin/models/models.h"
#include "sdk/common/types/error.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as::commands {

// A constraint text of the service, read: -1 stands for "absent" in each number.
struct constraint {
    int Default = -1;
    int Bottom = -1;
    int Top = -1;
    std::string Unit;  // "", "%", or a blank and the translated unit word
    bool operator==(const constraint&) const = default;
};

// "default,lower,upper[,unit]" with "x" for a missing bound.
types::Result<constraint> getConstraint(const i18n::Translator& T, std::string_view text);
// The bracketed suffix shown right after a constrained question ("" when nothing is known).
std::string getConstraintPrompt(const i18n::Translator& T, const constraint& c);

// A policy under construction, and each of its rules: member name -> value. The
// map keeps members sorted, which is the order the file is written in.
using policyMap = std::map<std::string, nlohmann::ordered_json>;

// Tab-indented JSON, members sorted, no line feed at the end.
std::string encodePolicy(const policyMap& policy);

// A leading "~" (alone, or before '/' or '\') becomes the home directory;
// "~name" is refused. Anything else is returned unchanged.
types::Result<std::string> expandHome(std::string_view path);

// Writes the policy file: created with mode 0666 before the umask, or its
// contents replaced. A failed write never leaves a partial policy behind.
types::Status writePolicyFile(const std::string& path, std::string_view contents);

// The policy on the terminal, as an empty save answer shows it: an empty line
// pair, then the JSON.
void printPolicy(terminal::UI& ui, std::string_view json);

// Checks a trimmed answer; writes its own message before refusing.
using stringValidator = std::function<bool(const std::string&)>;

using DefaultValuesSource = std::function<types::Result<models::DefaultValues>()>;

// One numbered-choice entry: the value returned and the label shown.
struct choiceEntry {
    std::string value;
    std::string label;
};

class createDialogue {
public:
    createDialogue(terminal::UI& u, const i18n::Translator& t, DefaultValuesSource source)
        : ui(u), T(t), defaults(std::move(source)) {}

    // The whole dialogue, the saving or printing included. When the save fails,
    // the error is returned and the policy is kept for UnsavedPolicy.
    types::Status Run();
    const std::optional<std::string>& UnsavedPolicy() const { return unsaved; }

    // Instance limits (also asked for every schedule).
    types::Result<int> getInstanceMinCount();
    types::Result<int> getInstanceMaxCount(int minimum);

    // Numbered choices.
    types::Result<std::string> chooseOne(std::string_view headingId, const std::vector<choiceEntry>& entries,
                                         std::string_view questionId);
    types::Result<std::string> getApplicationType(const std::map<std::string, models::List<std::string>>& mapping);
    types::Result<std::string> getInstanceMetricType(const std::string& appType,
                                                     const std::map<std::string, models::List<std::string>>& mapping);

    // Scaling rules.
    types::Status setPolicyTriggers(policyMap& policy, int minimum, int maximum);
    types::Result<int> getIntegerInput(std::string_view questionId, std::string_view constraintText);
    types::Result<int> getUpperThreshold(int lower, std::string_view constraintText);
    types::Result<int> getInstanceStepCountDown(int maximum, std::string_view constraintText);
    types::Result<int> getInstanceStepCountUp(int maximum, std::string_view constraintText);
    types::Result<int> getInstancePercentageStepCountDown();
    types::Result<int> getInstancePercentageStepCountUp();
    types::Result<std::string> getScaleInAdjustment();
    types::Result<std::string> getScaleOutAdjustment();

    // Schedules.
    types::Status setSchedules(policyMap& policy);
    types::Result<models::Schedules> setTimezone();
    types::Status setRecurringSchedules(models::Schedules& schedules);
    types::Status setSpecificDates(models::Schedules& schedules);
    types::Status setRepeatOn(models::RecurringSchedule& entry);
    types::Result<std::string> getStringInput(std::string_view questionId, const stringValidator& validator);
    bool timeValidator(const std::string& answer);
    bool dateValidator(const std::string& answer);

private:
    types::Result<int> getInstanceStepCount(int maximum, std::string_view constraintText, std::string_view questionId);

    terminal::UI& ui;
    const i18n::Translator& T;
    DefaultValuesSource defaults;
    std::optional<std::string> unsaved;
};

}  // namespace as::commands
