// The schedule phase of policy-create: a time zone, then weekly recurring limits
// and one-off date ranges.
#include <re2/re2.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "as/plugin/commands/create_dialogue.h"
#include "as/plugin/commands/create_support.h"
#include "as/plugin/commands/timezones.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/json/json_writer.h"

namespace as::commands {

using create_support::parseInt;
using create_support::trim;

namespace {

// Minutes since midnight of a time the time validator accepted ("9:05", "23:59").
int minutesOfDay(const std::string& hhmm) {
    // The hour may have one or two digits, so the split is at the colon and not at a fixed
    // position: "9:05" gives 9 * 60 + 5 = 545.
    auto colon = hhmm.find(':');
    return parseInt(hhmm.substr(0, colon)).value_or(0) * 60 + parseInt(hhmm.substr(colon + 1)).value_or(0);
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be within 1 to 12; dateValidator tests that
// earlier in the same && chain.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return days[month - 1];
}

// Checks the form alone: an optional sign, one or two hour digits and exactly two minute digits,
// so "5:5" and "0530" fail. The ranges are checked in setTimezone.
const RE2& offsetPattern() {
    static const RE2 re(R"(^[+-]?\d{1,2}:\d\d$)");
    return re;
}

}  // namespace

// The policy is written in the last step, so declining or failing anywhere before it leaves the
// policy without a "schedules" entry.
types::Status createDialogue::setSchedules(policyMap& policy) {
    auto wanted = ui.Confirm(T("Do you want to set schedules?(y/n, default: n)"));
    if (!wanted) return std::unexpected(wanted.error());
    if (!*wanted) return {};

    auto schedules = setTimezone();
    if (!schedules) return std::unexpected(schedules.error());
    // A repeat asks both schedule questions again but keeps the chosen time zone. It happens only
    // when neither list was filled, so nothing already entered is lost.
    for (;;) {
        if (auto st = setRecurringSchedules(*schedules); !st) return st;
        if (auto st = setSpecificDates(*schedules); !st) return st;
        const bool noRecurring = !schedules->RecurringSchedule || schedules->RecurringSchedule->empty();
        const bool noDates = !schedules->SpecificDate || schedules->SpecificDate->empty();
        if (!noRecurring || !noDates) break;
        ui.Say(T("Incorrect input. Please specify at least one recurring schedule or one specific date."));
    }
    nlohmann::ordered_json record;
    to_json(record, *schedules);
    policy["schedules"] = std::move(record);
    return {};
}

// Works in two stages: an offset is turned into a list of zone labels, then an index picks one
// label. The result has its time zone set and both schedule lists unset.
types::Result<models::Schedules> createDialogue::setTimezone() {
    static const RE2 hoursPattern(R"(^([+-]?\d{1,2}))");
    static const RE2 minutesPattern(R"((\d\d)$)");
    const std::vector<std::string>* labels = nullptr;
    for (;;) {
        auto answer = ui.Ask(T("Please specify your timezone offset in [+/-]hh:mm"));
        if (!answer) return std::unexpected(answer.error());
        const std::string offset = trim(*answer);
        if (!RE2::FullMatch(offset, offsetPattern())) {
            ui.Say(T("Incorrect input."));
            continue;
        }
        std::string hoursText, minutesText;
        // The sign is captured together with the hour digits: "-3:30" gives "-3" and "30".
        RE2::PartialMatch(offset, hoursPattern, &hoursText);
        RE2::PartialMatch(offset, minutesPattern, &minutesText);
        const int hours = parseInt(hoursText).value_or(0);
        const int minutes = parseInt(minutesText).value_or(0);
        // These checks bound the hours and minutes separately, so "+14:30" passes both and is left
        // to the table lookup.
        if (hours < -12 || hours > 14) {
            ui.Say(T("Invalid offset in hours. The value should be between [-12, 14]."));
            continue;
        }
        if (minutes > 59) {
            ui.Say(T("Invalid offset in minutes. The value should be between [0, 59]."));
            continue;
        }
        // Always a sign and two-digit hours: "-0:30" is "+00:30".
        const std::string key = fmt::format("{:+03d}:{:02d}", hours, minutes);
        // The lookup takes the normalized key, so "5:30" and "+05:30" reach the same list. Leaving
        // the loop means that labels is not null, which the code below relies on.
        labels = TimezonesFor(key);
        if (labels == nullptr) {
            ui.Say(T("Cannot find corresponding timezones. Please try again."));
            continue;
        }
        break;
    }

    auto table = ui.Table({T("Index"), T("Time Zone")});
    for (std::size_t i = 0; i < labels->size(); ++i) table->Add({std::to_string(i), (*labels)[i]});
    table->Print();

    for (;;) {
        auto answer = ui.Ask(T("Select the timezone"));
        if (!answer) return std::unexpected(answer.error());
        auto index = parseInt(trim(*answer));
        // With three rows the answers 0 to 2 are accepted; 3, "-1" and "x" all lead to the same
        // message and a new question.
        if (index && *index >= 0 && static_cast<std::size_t>(*index) < labels->size()) {
            models::Schedules schedules;
            schedules.Timezone = (*labels)[static_cast<std::size_t>(*index)];
            return schedules;
        }
        ui.Say(T("Invalid index. Please try again."));
    }
}

// Entries collect in a local list that is stored after the last one. An error midway therefore
// leaves schedules as it was, and declining leaves the optional unset, which setSchedules tests.
types::Status createDialogue::setRecurringSchedules(models::Schedules& schedules) {
    auto wanted = ui.Confirm(T("Do you want to add a recurring schedule?(y/n, default: n)"));
    if (!wanted) return std::unexpected(wanted.error());
    if (!*wanted) return {};

    const stringValidator isTime = [this](const std::string& s) { return timeValidator(s); };
    std::vector<models::RecurringSchedule> entries;
    for (;;) {
        models::RecurringSchedule entry;
        entry.Type = "RECURRING";

        auto start = getStringInput("Start time('hh:mm')", isTime);
        if (!start) return std::unexpected(start.error());
        entry.StartTime = *start;
        for (;;) {
            auto end = getStringInput("End time('hh:mm')", isTime);
            if (!end) return std::unexpected(end.error());
            // The comparison is in minutes because hours may have one digit: as text "9:05" would
            // sort after "10:00". Equal times are refused, and so is a span over midnight such as
            // 22:00 to 02:00 (1320 against 120).
            if (minutesOfDay(*end) > minutesOfDay(entry.StartTime)) {
                entry.EndTime = *end;
                break;
            }
            ui.Say(T("Incorrect input. End time should be after start time. Please try again."));
        }

        auto minimum = getInstanceMinCount();
        if (!minimum) return std::unexpected(minimum.error());
        entry.MinInstCount = *minimum;
        auto maximum = getInstanceMaxCount(*minimum);
        if (!maximum) return std::unexpected(maximum.error());
        entry.MaxInstCount = *maximum;

        if (auto st = setRepeatOn(entry); !st) return st;
        entries.push_back(std::move(entry));

        auto more = ui.Confirm(T("Do you want to add another recurring schedule?(y/n, default: n)"));
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    schedules.RecurringSchedule = std::move(entries);
    return {};
}

// Stores the days as the text of a JSON array of strings: "1, 3 ,5" becomes ["1","3","5"].
types::Status createDialogue::setRepeatOn(models::RecurringSchedule& entry) {
    // One day plus at most six more. Order and repetition are not checked, so "7,1" and "1,1" both
    // pass.
    static const RE2 daysPattern(R"(^[1-7](\s*,\s*[1-7]){0,6}$)");
    static const RE2 separator(R"(\s*,\s*)");
    auto answer = getStringInput("Repeat on days of the week(e.g. '1,3,4')", [this](const std::string& s) {
        if (RE2::FullMatch(s, daysPattern)) return true;
        ui.Say(T("Invalid input. The expected format is '1,3,4...' with maximum 7 single digits each of which is "
                 "within the range [1-7] and separated by comma."));
        return false;
    });
    if (!answer) return std::unexpected(answer.error());

    std::string days = *answer;
    // Blanks around the commas must go before the split, or they would end up inside the stored
    // items.
    RE2::GlobalReplace(&days, separator, ",");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& day : create_support::split(days, ',')) list.push_back(day);
    entry.RepeatOn = types::WriteJSON(list);
    return {};
}

// Fills its list like setRecurringSchedules, but each entry spans two full date-times, so it may
// run over midnight or several days.
types::Status createDialogue::setSpecificDates(models::Schedules& schedules) {
    auto wanted = ui.Confirm(T("Do you want to add a specific date?(y/n, default: n)"));
    if (!wanted) return std::unexpected(wanted.error());
    if (!*wanted) return {};

    const stringValidator isTime = [this](const std::string& s) { return timeValidator(s); };
    const stringValidator isDate = [this](const std::string& s) { return dateValidator(s); };
    std::vector<models::SpecificDate> entries;
    for (;;) {
        models::SpecificDate entry;
        entry.Type = "SPECIFICDATE";

        auto startDate = getStringInput("Start date('YYYY-MM-DD')", isDate);
        if (!startDate) return std::unexpected(startDate.error());
        entry.StartDate = *startDate;
        auto startTime = getStringInput("Start time('hh:mm')", isTime);
        if (!startTime) return std::unexpected(startTime.error());
        entry.StartTime = *startTime;

        // Validated dates are fixed-width, so their text order is their time order.
        for (;;) {
            auto endDate = getStringInput("End date('YYYY-MM-DD')", isDate);
            if (!endDate) return std::unexpected(endDate.error());
            // The same date is allowed here; the time loop below then makes sure the span is not
            // empty.
            if (entry.StartDate <= *endDate) {
                entry.EndDate = *endDate;
                break;
            }
            ui.Say(T("Incorrect input. End date cannot be earlier than start date. Please try again."));
        }
        for (;;) {
            auto endTime = getStringInput("End time('hh:mm')", isTime);
            if (!endTime) return std::unexpected(endTime.error());
            // The times matter only when both dates are equal: 2020-02-29 23:00 to 2020-03-01 0:00
            // is accepted although 0:00 is the smaller time of day.
            const bool later = entry.StartDate < entry.EndDate ||
                               minutesOfDay(entry.StartTime) < minutesOfDay(*endTime);
            if (later) {
                entry.EndTime = *endTime;
                break;
            }
            ui.Say(T("Incocrrect input. Start date time should be earlier than end date time. Please try again."));
        }

        auto minimum = getInstanceMinCount();
        if (!minimum) return std::unexpected(minimum.error());
        entry.MinInstCount = *minimum;
        auto maximum = getInstanceMaxCount(*minimum);
        if (!maximum) return std::unexpected(maximum.error());
        entry.MaxInstCount = *maximum;
        entries.push_back(std::move(entry));

        auto more = ui.Confirm(T("Do you want to add another specific date?(y/n, default: n)"));
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    schedules.SpecificDate = std::move(entries);
    return {};
}

// Asks until the validator accepts the trimmed answer, and returns that trimmed text. The loop
// prints nothing on a refusal, so the validator has to explain it; without a validator the first
// answer is taken.
types::Result<std::string> createDialogue::getStringInput(std::string_view questionId,
                                                          const stringValidator& validator) {
    for (;;) {
        auto answer = ui.Ask(T(questionId));
        if (!answer) return std::unexpected(answer.error());
        std::string text = trim(*answer);
        if (!validator || validator(text)) return text;
    }
}

bool createDialogue::timeValidator(const std::string& answer) {
    // The first branch covers hours 0 to 19 with or without a leading zero, the second 20 to 23.
    static const RE2 pattern(R"(^([01]?\d|2[0-3]):[0-5]\d$)");
    if (RE2::FullMatch(answer, pattern)) return true;
    ui.Say(T("Invalid input. Expected format is 'hh:mm'."));
    return false;
}

bool createDialogue::dateValidator(const std::string& answer) {
    // The fixed widths refuse "2020-4-30" and are what lets setSpecificDates compare dates as
    // text.
    static const RE2 pattern(R"(^(\d{4})-(\d\d)-(\d\d)$)");
    int year = 0, month = 0, day = 0;
    // RE2 reads the captures as decimal numbers, so "08" is 8. The month test must stay ahead of
    // daysInMonth, which would index outside its table for month 0 or 13.
    if (RE2::FullMatch(answer, pattern, &year, &month, &day) && month >= 1 && month <= 12 && day >= 1 &&
        day <= daysInMonth(year, month)) {
        return true;
    }
    ui.Say(T("Invalid input. Expected format is 'YYYY-MM-DD'."));
    return false;
}

}  // namespace as::commands
