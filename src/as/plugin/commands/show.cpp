/*
 * Shows the auto-scaling policy of one application as JSON or as translated text. Run finds the
 * application, fetches its policy and, for text output, prints the lines that translate returns.
 * translate puts the state and instance limits first, then adds the lines for the rules and the
 * schedules from its two helpers. These functions only build lists of lines in printing order, and
 * Run does the writing, so the texts can be built without a terminal.
 */
#include "as/plugin/commands/show.h"

#include "as/plugin/commands/app_lookup.h"
#include "as/plugin/commands/formatters.h"
#include "sdk/common/text/text.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {

using types::EscapeControls;

namespace {

// An empty adjustment counts as "changeCapacity": a count of instances.
std::string stepText(int step, const std::string& adjustment) {
    std::string text = std::to_string(step);
    // A step of 2 reads "2" when it counts instances and "2%" for any other non-empty adjustment.
    if (!adjustment.empty() && adjustment != "changeCapacity") text += "%";
    return text;
}

}  // namespace

// The policy's texts are the service's: each is escaped before it goes into a
// message, so that the catalogue text around it stays as it is.
std::vector<std::string> translate(const i18n::Translator& T, const models::Policy& policy) {
    std::vector<std::string> lines;
    lines.push_back(T("The auto-scaling policy is now {{.Status}}.", {{"Status", EscapeControls(policy.PolicyState)}}));
    lines.push_back(T("The number of the application instances is limited from {{.MinCount}} to {{.MaxCount}}.",
                      {{"MinCount", std::to_string(policy.InstanceMinCount)},
                       {"MaxCount", std::to_string(policy.InstanceMaxCount)}}));
    // An absent list of rules and an empty one mean the same.
    if (!policy.PolicyTriggers || policy.PolicyTriggers->empty()) {
        // Schedules are not shown without rules, even when the policy has some.
        lines.push_back(T("\nThere is no Scaling rule."));
        return lines;
    }
    auto rules = translatePolicyTriggers(T, *policy.PolicyTriggers);
    lines.insert(lines.end(), rules.begin(), rules.end());
    // A policy without a schedules object gets no schedule section at all, whereas an object with
    // empty lists still gets its headings and the "There is no" lines.
    if (policy.Schedules) {
        auto schedules = translateSchedules(T, *policy.Schedules);
        lines.insert(lines.end(), schedules.begin(), schedules.end());
    }
    return lines;
}

std::vector<std::string> translatePolicyTriggers(const i18n::Translator& T, const std::vector<models::PolicyTrigger>& triggers) {
    std::vector<std::string> lines;
    // Rules are numbered from 1 in the order the policy lists them.
    int index = 0;
    for (const auto& t : triggers) {
        ++index;
        const std::string label = getMetricTypeLabel(T, t.MetricType);
        const std::string unit = getMetricUnit(T, t.MetricType);
        const std::string breach = std::to_string(t.BreachDuration);
        lines.push_back(T("\nScaling Rule {{.Index}}: {{.Type}} rule", {{"Index", std::to_string(index)}, {"Type", label}}));
        // Step 1, Memory, an upper threshold of 80 and 120 seconds give "  -Add 1 instance(s) if
        // average Memory exceeds 80% for 120 seconds." The indent and dash stay outside the
        // translated text. The English text is also what the catalogue is asked for, and
        // ThreshodType must be spelled alike in the text and in the argument list, so a change to
        // either has to be made in both and in the catalogue.
        lines.push_back(
            "  -" + T("Add {{.Step}} instance(s) if average {{.Metric}} exceeds {{.Threshold}}{{.ThreshodType}} for "
                      "{{.BreachDuration}} seconds.",
                      {{"Step", stepText(t.InstanceStepCountUp, t.ScaleOutAdjustment)},
                       {"Metric", label},
                       {"Threshold", std::to_string(t.UpperThreshold)},
                       {"ThreshodType", unit},
                       {"BreachDuration", breach}}));
        // Scaling in has its own step, adjustment and threshold, but shares the metric, unit and
        // breach duration with the line above.
        lines.push_back(
            "  -" + T("Remove {{.Step}} instance(s) if average {{.Metric}} is below {{.Threshold}}{{.ThreshodType}} "
                      "for {{.BreachDuration}} seconds.",
                      {{"Step", stepText(t.InstanceStepCountDown, t.ScaleInAdjustment)},
                       {"Metric", label},
                       {"Threshold", std::to_string(t.LowerThreshold)},
                       {"ThreshodType", unit},
                       {"BreachDuration", breach}}));
    }
    return lines;
}

std::vector<std::string> translateSchedules(const i18n::Translator& T, const models::Schedules& schedules) {
    std::vector<std::string> lines;
    // Say ends each text with a line break, so this entry shows as two empty lines before the
    // schedules.
    lines.push_back("\n");
    // The service's zone may be empty or the word "null"; both are shown as UTC.
    const std::string zone = schedules.Timezone.empty() || schedules.Timezone == "null"
                                 ? std::string("UTC")
                                 : EscapeControls(schedules.Timezone);
    lines.push_back(T("Schedule(s) in {{.TimeZone}}:", {{"TimeZone", zone}}));
    lines.push_back("");
    lines.push_back(T("Recurring Schedule(s)"));
    // The heading above is written in either case, so an empty list is stated and not silently
    // left out.
    if (!schedules.RecurringSchedule || schedules.RecurringSchedule->empty()) {
        lines.push_back(T("There is no recurring schedules."));
    } else {
        // RepeatOn is a text that itself holds a JSON array: ["1","3"] is decoded to two days and
        // shown as "Mon, Wed". When it cannot be decoded the line is still written, with nothing
        // in place of the days.
        for (const auto& r : *schedules.RecurringSchedule) {
            lines.push_back("  -" + T("The number of application instances is limited from {{.MinCount}} to "
                                      "{{.MaxCount}} during {{.StartTime}} ~ {{.EndTime}} every {{.WeekDays}}.",
                                      {{"MinCount", std::to_string(r.MinInstCount)},
                                       {"MaxCount", std::to_string(r.MaxInstCount)},
                                       {"StartTime", EscapeControls(r.StartTime)},
                                       {"EndTime", EscapeControls(r.EndTime)},
                                       {"WeekDays", getWeekday(T, decodeRepeatOn(r.RepeatOn))}}));
        }
    }
    lines.push_back("");
    lines.push_back(T("Specific Date(s)"));
    if (!schedules.SpecificDate || schedules.SpecificDate->empty()) {
        lines.push_back(T("There is no specific date."));
    } else {
        // Start and end each have a date and a time, so one entry can span several days, and no
        // week days are involved.
        for (const auto& s : *schedules.SpecificDate) {
            lines.push_back("  -" + T("The number of the application instances is limited from {{.MinCount}} to "
                                      "{{.MaxCount}} during {{.StartDate}}, {{.StartTime}} ~ {{.EndDate}}, "
                                      "{{.EndTime}}.",
                                      {{"MinCount", std::to_string(s.MinInstCount)},
                                       {"MaxCount", std::to_string(s.MaxInstCount)},
                                       {"StartDate", EscapeControls(s.StartDate)},
                                       {"StartTime", EscapeControls(s.StartTime)},
                                       {"EndDate", EscapeControls(s.EndDate)},
                                       {"EndTime", EscapeControls(s.EndTime)}}));
        }
    }
    return lines;
}

types::Status ShowCommand::Run(const ShowOptions& options) {
    const i18n::Translator& T = services_.T;
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    const std::string& name = *options.appName;
    // The coloured name is meant for messages; the plain name is passed along with it for the
    // lookup.
    const std::string shownName = services_.ui.Colors().EntityNameColor(name);
    auto app = findApplication(T, services_.apps, name, shownName);
    if (!app) return std::unexpected(app.error());

    // The policy is requested by the identifier the lookup returned, so the application has to be
    // found first.
    auto policy = services_.autoscaling.GetPolicy(app->Metadata.Guid);
    if (!policy)
        return types::Fail(T("Error when trying to get auto-scaling policy of application '{{.AppName}}'.\nError: "
                             "{{.ErrorMessage}}",
                             {{"AppName", shownName}, {"ErrorMessage", policy.error().message}}));
    // JSON output bypasses translate, so the rule that leaves out schedules when there are no
    // scaling rules applies to the text output only.
    if (options.json) {
        services_.ui.Say(models::UserJSON(*policy));
        return {};
    }
    // Each entry is written by its own Say call; those that begin with a line break put an empty
    // line before a new rule.
    for (const auto& line : translate(T, *policy)) services_.ui.Say(line);
    return {};
}

}  // namespace as::commands
