// The rule phase of policy-create: which questions a scaling rule asks, with the
// defaults and bounds the service gives as constraint texts.
#include <algorithm>
#include <climits>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "as/plugin/commands/create_dialogue.h"
#include "as/plugin/commands/create_support.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/text/text.h"

namespace as::commands {

using create_support::join;
using create_support::parseInt;
using create_support::split;

namespace {

// Used when the service has no thresholds for the chosen metric.
constexpr std::string_view kLowerThresholdFallback = "30,1,100";
// The "x" leaves the lower bound open for getUpperThreshold to fill in: after a lower threshold of
// 30 the text becomes "80,31,100".
constexpr std::string_view kUpperThresholdFallback = "80,x,100";
// The percentage steps are fixed here, not by the service.
constexpr std::string_view kPercentageStepDown = "-1,1,100,percent";
// Both -1 items read as absent, so there is no default and no upper limit: an increase of 300
// percent is accepted, while the step down stops at 100.
constexpr std::string_view kPercentageStepUp = "-1,1,-1,percent";

// These two strings are written to the policy as they stand, and setPolicyTriggers compares the
// chosen one with kChangePercentage to pick the step question.
constexpr const char* kChangeCapacity = "changeCapacity";
constexpr const char* kChangePercentage = "changePercentage";

// Shared by getConstraint and getUpperThreshold, which both split the text themselves, so fewer
// than three items give the same error from either.
const std::string& invalidConstraints() {
    static const std::string text = "Invalid value constraints from server side.";
    return text;
}

const std::vector<choiceEntry>& adjustmentKinds() {
    // Labels stay in English in every locale.
    static const std::vector<choiceEntry> kinds{{kChangeCapacity, "Change by Capacity"},
                                                {kChangePercentage, "Change by Percentage"}};
    return kinds;
}

// -1 is how the constraint form says "absent", whichever item it came from.
bool present(int v) { return v != -1; }

}  // namespace

// Splits the text at commas and reads the first four items; further ones are ignored. "30,1,100"
// gives Default 30, Bottom 1, Top 100 and an empty Unit.
types::Result<constraint> getConstraint(const i18n::Translator& T, std::string_view text) {
    auto items = split(text, ',');
    if (items.size() < 3) return types::Fail(invalidConstraints());

    constraint c;
    // A default that is no number counts as absent, which is how the "x" set by getUpperThreshold
    // drops it. The bounds below are stricter: anything but "x" or an integer is an error.
    c.Default = parseInt(items[0]).value_or(-1);
    if (items[1] != "x") {
        auto v = parseInt(items[1]);
        if (!v) return types::Fail("Invalid lower threshold value from server side.");
        c.Bottom = *v;
    }
    if (items[2] != "x") {
        auto v = parseInt(items[2]);
        if (!v) return types::Fail("Invalid upper threshold value from server side.");
        c.Top = *v;
    }
    // The blank is stored with the unit so that the templates can put {{.Unit}} directly after a
    // number: "%" gives "30%", a word gives "30 percent".
    if (items.size() > 3) c.Unit = items[3] == "%" ? std::string("%") : " " + types::EscapeControls(T(items[3]));
    return c;
}

// Picks one whole template for the parts that are present, so a translation can reorder the
// complete text. Default 30, Bottom 1, Top 100 without a unit gives "([1...100], default: 30)".
std::string getConstraintPrompt(const i18n::Translator& T, const constraint& c) {
    i18n::Values values{{"Bottom", std::to_string(c.Bottom)},
                        {"Top", std::to_string(c.Top)},
                        {"DefaultValue", std::to_string(c.Default)},
                        {"Unit", c.Unit}};
    const bool bottom = present(c.Bottom), top = present(c.Top), def = present(c.Default);
    const char* id = nullptr;
    if (bottom && top) {
        id = def ? "([{{.Bottom}}...{{.Top}}]{{.Unit}}, default: {{.DefaultValue}}{{.Unit}})"
                 : "([{{.Bottom}}...{{.Top}}]{{.Unit}})";
    } else if (bottom) {
        id = def ? "(>={{.Bottom}}{{.Unit}}, default: {{.DefaultValue}}{{.Unit}})" : "(>={{.Bottom}}{{.Unit}})";
    } else if (top) {
        id = def ? "(<={{.Top}}{{.Unit}}, default: {{.DefaultValue}}{{.Unit}})" : "(<={{.Top}}{{.Unit}})";
    } else if (def) {
        id = "(default: {{.DefaultValue}}{{.Unit}})";
    } else {
        // A unit alone is not worth a suffix: without a default or a bound the question stands by
        // itself.
        return {};
    }
    return T(id, values);
}

// Asks until an answer passes. The constraint text is read first, so a malformed one returns its
// error before any question appears. The loop ends with an accepted value, the default for an
// empty answer, or a failed prompt.
types::Result<int> createDialogue::getIntegerInput(std::string_view questionId, std::string_view constraintText) {
    auto c = getConstraint(T, constraintText);
    if (!c) return std::unexpected(c.error());
    // The suffix may hold "%": the prompt takes the text as it is, never as a format.
    const std::string shown = T(questionId) + getConstraintPrompt(T, *c);
    const i18n::Values unitValues{{"Unit", c->Unit}, {"Bottom", std::to_string(c->Bottom)},
                                  {"Top", std::to_string(c->Top)}};
    for (;;) {
        terminal::PromptOptions options;
        options.HideDefault = true;
        options.NoLoop = true;
        std::string answer;
        // A failed prompt is handed to the caller rather than asked again; just a wrong answer
        // leads back to the question.
        if (auto st = ui.Prompt(shown, options).Resolve(&answer); !st) return std::unexpected(st.error());

        if (answer.empty()) {
            // The default is the service's own value and is taken without a bounds check.
            if (present(c->Default)) return c->Default;
            ui.Say(T("Incorrect input. The input must be an integer. Please try again."));
            continue;
        }
        auto value = parseInt(answer);
        if (!value) {
            ui.Say(T("Incorrect input. The input must be an integer. Please try again."));
            continue;
        }
        // Both bounds are inclusive, and an absent one is skipped. With "30,1,100" the answers 1
        // and 100 pass, while 0 and 101 are asked again.
        if (present(c->Bottom) && *value < c->Bottom) {
            ui.Say(T("Incorrect input. The input must be larger than or equal to {{.Bottom}}{{.Unit}}. Please try "
                     "again.",
                     unitValues));
            continue;
        }
        if (present(c->Top) && *value > c->Top) {
            ui.Say(T("Incorrect input. The input must be smaller than or equal to {{.Top}}{{.Unit}}. Please try again.",
                     unitValues));
            continue;
        }
        return *value;
    }
}

// Rewrites the constraint text from the lower threshold already given, then leaves the asking to
// getIntegerInput. Lower 85 with "80,x,100" becomes "x,86,100": no default, and a prompt of
// "([86...100])".
types::Result<int> createDialogue::getUpperThreshold(int lower, std::string_view constraintText) {
    auto items = split(constraintText, ',');
    if (items.size() < 3) return types::Fail(invalidConstraints());

    // The upper threshold must lie above the lower one just given: a default at or
    // below it is dropped, and the lower bound moves up past it.
    if (lower >= parseInt(items[0]).value_or(0)) items[0] = "x";
    // Held in 64 bits because lower + 1 would overflow an int when lower is INT_MAX.
    std::int64_t bound = 0;
    auto bottom = parseInt(items[1]);
    // A bottom that is "x" or unreadable is replaced here, so getConstraint does not see it. A
    // bottom already above lower stays: lower 30 with bottom 50 keeps 50.
    if (!bottom || lower >= *bottom) {
        bound = static_cast<std::int64_t>(lower) + 1;
    } else {
        bound = *bottom;
    }
    // Keeps the bottom from passing the top, since an empty range would make getIntegerInput ask
    // without end.
    if (auto top = parseInt(items[2]); top && *top < bound) bound = *top;
    // The bound goes back into text and is read again into an int, so it must fit one.
    bound = std::min<std::int64_t>(bound, INT_MAX);
    items[1] = std::to_string(bound);
    // Joining the items again carries a unit in the fourth place through unchanged.
    return getIntegerInput("Upper threshold to trigger scaling out", join(items, ','));
}

// Common part of the up and down questions for steps counted in instances. With maximum 10, a text
// of "1,1,x,instance(s)/percent" is asked as "1,1,9,instance(s)".
types::Result<int> createDialogue::getInstanceStepCount(int maximum, std::string_view constraintText,
                                                        std::string_view questionId) {
    // No question is asked here: a maximum of 1 would put the top at 0, and with a bottom of 1 no
    // answer could pass.
    if (maximum <= 1) return 1;
    std::string text(constraintText);
    // The service leaves the upper bound open ("x"); a step can remove or add at most maximum - 1.
    if (auto at = text.find('x'); at != std::string::npos) text.replace(at, 1, std::to_string(maximum - 1));
    constexpr std::string_view unitChoice = "instance(s)/percent";
    // This path counts instances, so the combined unit is narrowed before getConstraint translates
    // it; percentages have their own questions below.
    if (auto at = text.find(unitChoice); at != std::string::npos) text.replace(at, unitChoice.size(), "instance(s)");
    return getIntegerInput(questionId, text);
}

types::Result<int> createDialogue::getInstanceStepCountDown(int maximum, std::string_view constraintText) {
    return getInstanceStepCount(maximum, constraintText, "Number of instance to reduce per scaling in");
}

types::Result<int> createDialogue::getInstanceStepCountUp(int maximum, std::string_view constraintText) {
    return getInstanceStepCount(maximum, constraintText, "Number of instance to increase per scaling out");
}

// Uses the fixed range of 1 to 100 with no default, so an empty answer is asked again. The
// instance maximum plays no part.
types::Result<int> createDialogue::getInstancePercentageStepCountDown() {
    return getIntegerInput("Number of instance percentage to reduce per scaling in", kPercentageStepDown);
}

types::Result<int> createDialogue::getInstancePercentageStepCountUp() {
    return getIntegerInput("Number of instance percentage to increase per scaling out", kPercentageStepUp);
}

// Returns the entry's value, such as "changeCapacity", not the English label.
types::Result<std::string> createDialogue::getScaleInAdjustment() {
    return chooseOne("\nPlease specify your adjustment in type:", adjustmentKinds(),
                     "Choose one of the adjustment types above:");
}

types::Result<std::string> createDialogue::getScaleOutAdjustment() {
    return chooseOne("\nPlease specify your adjustment out type:", adjustmentKinds(),
                     "Choose one of the adjustment types above:");
}

// Asks for the application type once, then builds one rule per round. The policy is touched just
// at the end, so an error at any question leaves it without a partial "policyTriggers". The
// question order matters when the answers are fed from a file.
types::Status createDialogue::setPolicyTriggers(policyMap& policy, int /*minimum*/, int maximum) {
    ui.Say(T("Creating policy triggers..."));

    auto fetched = defaults();
    if (!fetched) return std::unexpected(fetched.error());
    // Checked before front() below, which needs at least one element.
    if (!fetched->ValueConstraints || fetched->ValueConstraints->empty()) {
        return types::Fail("Invalid default values from server side: \"policyTriggers\" holds no value constraints.");
    }
    // A reference into fetched, as mapping may be too, so fetched has to outlive the loop. The
    // first value constraint serves every rule.
    const models::ValueConstraint& vc = fetched->ValueConstraints->front();
    static const std::map<std::string, models::List<std::string>> noMapping;
    const auto& mapping = fetched->AppTypeMetricMapping ? *fetched->AppTypeMetricMapping : noMapping;

    auto appType = getApplicationType(mapping);
    if (!appType) return std::unexpected(appType.error());

    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (;;) {
        policyMap rule;

        auto metric = getInstanceMetricType(*appType, mapping);
        if (!metric) return std::unexpected(metric.error());
        rule["metricType"] = *metric;

        // The fallbacks apply when the service gives no thresholds at all or none for this metric;
        // an entry that is found replaces both texts together.
        std::string lowerText(kLowerThresholdFallback), upperText(kUpperThresholdFallback);
        if (vc.Thresholds) {
            if (auto it = vc.Thresholds->find(*metric); it != vc.Thresholds->end()) {
                lowerText = it->second.LowerThreshold;
                upperText = it->second.UpperThreshold;
            }
        }
        auto lower = getIntegerInput("Lower threshold to trigger scaling in", lowerText);
        if (!lower) return std::unexpected(lower.error());
        rule["lowerThreshold"] = *lower;

        // Has to follow the lower threshold, whose answer sets the bound and may drop the default.
        auto upper = getUpperThreshold(*lower, upperText);
        if (!upper) return std::unexpected(upper.error());
        rule["upperThreshold"] = *upper;

        std::string inKind;
        // An empty adjustment text means the kind is not asked and the member is left out of the
        // rule. inKind then stays empty, which selects the instance count below.
        if (!vc.ScaleInAdjustment.empty()) {
            auto kind = getScaleInAdjustment();
            if (!kind) return std::unexpected(kind.error());
            inKind = *kind;
            rule["scaleInAdjustment"] = inKind;
        }
        auto down = inKind == kChangePercentage ? getInstancePercentageStepCountDown()
                                                : getInstanceStepCountDown(maximum, vc.InstanceStepCountDown);
        if (!down) return std::unexpected(down.error());
        rule["instanceStepCountDown"] = *down;

        std::string outKind;
        // Decided apart from scaling in, so one rule may shrink by capacity and grow by
        // percentage.
        if (!vc.ScaleOutAdjustment.empty()) {
            auto kind = getScaleOutAdjustment();
            if (!kind) return std::unexpected(kind.error());
            outKind = *kind;
            rule["scaleOutAdjustment"] = outKind;
        }
        auto up = outKind == kChangePercentage ? getInstancePercentageStepCountUp()
                                               : getInstanceStepCountUp(maximum, vc.InstanceStepCountUp);
        if (!up) return std::unexpected(up.error());
        rule["instanceStepCountUp"] = *up;

        // The rows are in question order, and each holds a reference to a text inside vc. The
        // order in the file comes from the rule map instead.
        const struct {
            const char* member;
            const char* question;
            const std::string& constraintText;
        } timings[] = {
            {"statWindow", "Statistic window in seconds", vc.StatWindow},
            {"breachDuration", "Breach duration in seconds", vc.BreachDuration},
            {"stepDownCoolDownSecs", "Cooldown period in seconds for scaling in", vc.StepDownCoolDownSecs},
            {"stepUpCoolDownSecs", "Cooldown period in seconds for scaling out", vc.StepUpCoolDownSecs},
        };
        for (const auto& t : timings) {
            auto value = getIntegerInput(t.question, t.constraintText);
            if (!value) return std::unexpected(value.error());
            rule[t.member] = *value;
        }

        // ordered_json keeps insertion order, so copying from the sorted map puts "breachDuration"
        // ahead of "statWindow" although it is asked later.
        nlohmann::ordered_json ruleJSON = nlohmann::ordered_json::object();
        for (const auto& [name, value] : rule) ruleJSON[name] = value;
        rules.push_back(std::move(ruleJSON));

        // Asked after a finished rule, so a policy gets at least one. An error here discards the
        // rules collected so far.
        auto more = ui.Confirm(T("Do you want to add another policy trigger?(y/n, default: n)"));
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    policy["policyTriggers"] = std::move(rules);
    return {};
}

}  // namespace as::commands
