/*
 * Fetches the scaling history of one application and prints it as JSON or as a table. Run turns
 * the two time flags into bounds, finds the application, asks the service for its records and
 * hands them to translateHistory. That function builds one row per record from the small cell
 * formatters. A status, schedule type or threshold type they do not know becomes empty text, not
 * an error, so an unfamiliar record still gets its row.
 */
#include "as/plugin/commands/history_show.h"

#include "as/plugin/api/repositories.h"
#include "as/plugin/commands/app_lookup.h"
#include "as/plugin/commands/formatters.h"
#include "sdk/common/text/text.h"
#include "sdk/common/time/time.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {


namespace {

// The sentence is joined from separately translated parts in a fixed order: metric, comparison,
// threshold with unit, duration. Memory, "upper", 80 and 120 give "Memory is higher than 80% for
// 120 seconds." The unit follows the number directly because word units bring their own space. An
// unknown threshold type leaves two spaces in a row.
std::string getTriggerEvent(const i18n::Translator& T, const models::HistoryRecord& record) {
    const auto& trigger = record.Trigger;
    if (trigger.TriggerType == "PolicyChange") {
        // Equal counts take the second message, since only a strict increase takes the first.
        if (record.InstancesBefore < record.InstancesAfter)
            return T("Current instance number less than the minimum instance count.");
        return T("Current instance number greater than the maximum instance count.");
    }
    return getMetricTypeLabel(T, trigger.Metrics) + " " + getThresholdType(T, trigger.ThresholdType) + " " +
           std::to_string(trigger.Threshold) + getMetricUnit(T, trigger.Metrics) + " " +
           T("for {{.BreachDuration}} seconds", {{"BreachDuration", std::to_string(trigger.BreachDuration)}}) + ".";
}

// The time is written in the local zone, so the same record reads differently on machines in
// different zones.
std::string getRecurringScheduleEvent(const i18n::Translator& T, std::int64_t startMillis) {
    return T("Recurring schedule {{.Datetime}} triggered.",
             {{"Datetime", types::FormatWeekdayClockLocal(startMillis)}});
}

std::string getSpecificDateEvent(const i18n::Translator& T, std::int64_t startMillis) {
    return T("Specific date schedule {{.Datetime}} triggered.",
             {{"Datetime", types::FormatWeekdayClockLocal(startMillis)}});
}

}  // namespace

// The two layers say different things: the outer result holds a parse error, the inner optional
// tells whether the flag was given. Because upper-casing comes first, "2017-09-05t14:03:09z" is
// accepted, and an error message quotes the upper-cased text.
types::Result<std::optional<TimePoint>> processTimeFlag(const i18n::Translator& T, const std::optional<std::string>& value) {
    if (!value) return std::optional<TimePoint>();
    auto t = parseTime(T, types::ToUpper(*value));
    if (!t) return std::unexpected(t.error());
    return std::optional<TimePoint>(*t);
}

types::Result<TimePoint> parseTime(const i18n::Translator& T, std::string_view text) {
    // Whatever made the parse fail, the user gets this one message with the input and the accepted
    // formats.
    auto unrecognized = [&] {
        return types::Fail(T("Unrecognized date time input: {{.input}}\nSupported formats are "
                             "yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ",
                             {{"input", std::string(text)}}));
    };
    auto t = types::ParseCompactDateTime(text);
    if (!t) return unrecognized();
    return *t;
}

// Matching is exact, so "completed" gives an empty cell.
std::string getStatus(const i18n::Translator& T, std::string_view status) {
    if (status == "FAILED") return T("Failed");
    if (status == "COMPLETED") return T("Completed");
    if (status == "REALIZING") return T("In Progress");
    return {};
}

// An empty ScheduleType marks a record caused by a trigger, and only then is Trigger read.
// Scheduled records are described by their start time alone.
std::string getEvent(const i18n::Translator& T, const models::HistoryRecord& record) {
    if (record.ScheduleType.empty()) return getTriggerEvent(T, record);
    if (record.ScheduleType == "RECURRING") return getRecurringScheduleEvent(T, record.StartTime);
    if (record.ScheduleType == "SPECIFICDATE") return getSpecificDateEvent(T, record.StartTime);
    return {};
}

std::string getThresholdType(const i18n::Translator& T, std::string_view type) {
    if (type == "lower") return T("is lower than");
    if (type == "upper") return T("is higher than");
    return {};
}

// The sign picks the sentence and is dropped from the number: -3 gives "Remove 3 instance(s)." A
// gap of 0 gives an empty cell.
std::string getDescription(const i18n::Translator& T, std::int64_t gap) {
    if (gap > 0) return T("Add {{.Gap}} instance(s).", {{"Gap", std::to_string(gap)}});
    if (gap < 0) return T("Remove {{.Gap}} instance(s).", {{"Gap", std::to_string(-gap)}});
    return {};
}

void translateHistory(const i18n::Translator& T, const models::HistoryResponse& history, terminal::UI& ui) {
    // An absent list and an empty one are treated alike, so a header without rows is not printed.
    if (!history.Data || history.Data->empty()) {
        ui.Say(T("There is no scaling history record."));
        return;
    }
    auto table = ui.Table({T("Status"), T("Start Time"), T("Duration"), T("Event"), T("Description"),
                           T("Instances After")});
    for (const auto& r : *history.Data) {
        // InstancesAfter is widened before the subtraction so that the difference is taken in 64
        // bits. Going from 2 to 4 instances gives a gap of 2 and "Add 2 instance(s)."
        table->Add({getStatus(T, r.Status), types::FormatRFC1123Local(r.StartTime),
                    types::FormatElapsed(r.StartTime, r.EndTime),
                    getEvent(T, r), getDescription(T, static_cast<std::int64_t>(r.InstancesAfter) - r.InstancesBefore),
                    std::to_string(r.InstancesAfter)});
    }
    table->Print();
}

types::Status HistoryShowCommand::Run(const HistoryShowOptions& options) {
    const i18n::Translator& T = services_.T;
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    const std::string& name = *options.appName;
    // Both bounds are checked before any service is asked, the start first.
    std::optional<TimePoint> bounds[2];
    const std::pair<const std::optional<std::string>*, const char*> flags[2] = {{&options.startTime, "--start-time"},
                                                                                 {&options.endTime, "--end-time"}};
    // The loop stops at the first bad flag, so when both are wrong only --start-time is reported.
    // A flag that was not given leaves its bound empty, and GetHistory receives it that way.
    for (int i = 0; i < 2; ++i) {
        auto bound = processTimeFlag(T, *flags[i].first);
        if (!bound)
            return types::Fail(T("Failed to process flag '{{.FlagName}}'. Error: {{.ErrorMessage}}",
                                 {{"FlagName", flags[i].second}, {"ErrorMessage", bound.error().message}}));
        bounds[i] = *bound;
    }

    const std::string shownName = services_.ui.Colors().EntityNameColor(name);
    auto app = findApplication(T, services_.apps, name, shownName);
    if (!app) return std::unexpected(app.error());

    auto history = services_.autoscaling.GetHistory(app->Metadata.Guid, bounds[0], bounds[1]);
    if (!history)
        return types::Fail(T("Error when trying to query auto-scaling policy. Error: {{.ErrorMessage}}",
                             {{"ErrorMessage", history.error().message}}));
    // This comes before the table branch, so with JSON output an empty history does not produce
    // the "no scaling history record" line.
    if (options.json) {
        services_.ui.Say(models::UserJSON(*history));
        return {};
    }
    translateHistory(T, *history, services_.ui);
    return {};
}

}  // namespace as::commands
