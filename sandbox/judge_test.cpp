/*
 * Exercises the judge through its public functions. One complete policy is the base: it is
 * accepted as it stands, then a table of cases changes a fresh copy of it and compares the whole
 * error text. Further tests cover defaults, the three value checks, and the catalogue's own
 * threshold defaults fed back to the judge. Because texts are compared exactly, a change to a
 * message, a published limit or the order of the known metrics has to be matched here.
 */
#include "judge.h"

#include <gtest/gtest.h>

#include "catalog.h"

namespace sandbox {
namespace {

using nlohmann::json;

// A policy as policy-create writes it, with a rule and both kinds of schedule.
json validPolicy() {
    // Several values sit close to a rule, so a small change breaks it. The specific date ends at
    // 09:00 but starts at 10:00, so it is valid only because its end date is later. The start is a
    // leap day, and the recurring start has a one-digit hour. `repeatOn` is a string: the first
    // parse turns it into ["1","3","5"], which the judge parses again.
    return json::parse(R"({
        "instanceMaxCount": 5,
        "instanceMinCount": 1,
        "policyTriggers": [{
            "breachDuration": 600, "instanceStepCountDown": 1, "instanceStepCountUp": 2,
            "lowerThreshold": 30, "metricType": "Memory", "scaleInAdjustment": "changeCapacity",
            "scaleOutAdjustment": "changePercentage", "statWindow": 300, "stepDownCoolDownSecs": 600,
            "stepUpCoolDownSecs": 600, "upperThreshold": 80
        }],
        "schedules": {
            "timezone": "(GMT +08:00) Asia/Shanghai",
            "recurringSchedule": [{"type": "RECURRING", "minInstCount": 2, "maxInstCount": 4,
                "repeatOn": "[\"1\",\"3\",\"5\"]", "startTime": "9:05", "endTime": "18:00", "timeZone": ""}],
            "specificDate": [{"type": "SPECIFICDATE", "minInstCount": 3, "maxInstCount": 5,
                "startDate": "2020-02-29", "startTime": "10:00", "endDate": "2020-03-01", "endTime": "09:00",
                "timeZone": ""}]
        }
    })");
}

TEST(JudgePolicy, AcceptsWizardPolicyAndKeepsItsValues) {
    auto p = JudgePolicy(validPolicy());
    // Ends the test on a refusal, since the lines below read the value through `p`. The error text
    // is printed to show which rule refused the policy.
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->instanceMinCount, 1);
    EXPECT_EQ(p->instanceMaxCount, 5);
    ASSERT_TRUE(p->policyTriggers);
    ASSERT_EQ(p->policyTriggers->size(), 1u);
    EXPECT_EQ((*p->policyTriggers)[0].scaleOutAdjustment, "changePercentage");
    // 2 differs from the fallback of 1, so this shows that the step was read and not filled in.
    EXPECT_EQ((*p->policyTriggers)[0].instanceStepCountUp, 2);
    ASSERT_TRUE(p->schedules);
    EXPECT_EQ(p->schedules->timezone, "(GMT +08:00) Asia/Shanghai");
    EXPECT_EQ((*p->schedules->recurringSchedule)[0].startTime, "9:05");  // kept as typed
    EXPECT_EQ((*p->schedules->specificDate)[0].startDate, "2020-02-29");
    EXPECT_TRUE(p->policyState.empty());  // the service sets state and id itself
}

// The rule gives just its metric and thresholds; periods and steps have to come from the defaults.
// The policy also carries a state, an id and an unknown member, none of which may cause a refusal.
TEST(JudgePolicy, FillsMissingRuleMembersFromPublishedDefaults) {
    auto p = JudgePolicy(json::parse(
        R"({"instanceMinCount": 1, "instanceMaxCount": 3, "policyState": "DISABLED", "policyId": "x", "extra": 1,
            "policyTriggers": [{"metricType": "Throughput", "lowerThreshold": 10, "upperThreshold": 500}]})"));
    ASSERT_TRUE(p) << p.error().Text();
    const auto& t = (*p->policyTriggers)[0];
    EXPECT_EQ(t.statWindow, 300);
    EXPECT_EQ(t.breachDuration, 600);
    EXPECT_EQ(t.stepDownCoolDownSecs, 600);
    // With no adjustment given, both steps are counted in instances and come out as 1.
    EXPECT_EQ(t.instanceStepCountDown, 1);
    EXPECT_EQ(t.instanceStepCountUp, 1);
    // The input said "DISABLED", so an empty state proves that it was not copied.
    EXPECT_TRUE(p->policyState.empty());
    // Schedules left out stay absent; they do not become an empty object.
    EXPECT_FALSE(p->schedules);
}

// Each case starts from the valid policy and states the full message, including the path with its
// index. A change that breaks two rules would report only the one judged first, so a new case
// should break just the rule it is about.
TEST(JudgePolicy, RefusesWithMessageNamingTheMember) {
    struct Case {
        const char* name;
        // Receives the document by reference and may edit a member or replace the whole document,
        // as the first case does.
        std::function<void(json&)> change;
        const char* want;  // the error text
    } cases[] = {
        {"not an object", [](json& j) { j = json::array(); }, "the policy must be a JSON object"},
        {"minimum missing", [](json& j) { j.erase("instanceMinCount"); }, "instanceMinCount is required"},
        {"minimum zero", [](json& j) { j["instanceMinCount"] = 0; }, "instanceMinCount must be at least 1"},
        {"minimum a fraction", [](json& j) { j["instanceMinCount"] = 1.5; }, "instanceMinCount must be an integer"},
        {"minimum a string", [](json& j) { j["instanceMinCount"] = "1"; }, "instanceMinCount must be an integer"},
        {"minimum beyond 32 bits", [](json& j) { j["instanceMinCount"] = 4294967296LL; }, "instanceMinCount is out of range"},
        {"maximum below minimum", [](json& j) { j["instanceMinCount"] = 6; },
         "instanceMaxCount must be greater than or equal to instanceMinCount"},
        {"rules not a list", [](json& j) { j["policyTriggers"] = json::object(); }, "policyTriggers must be a JSON array"},
        {"rule not an object", [](json& j) { j["policyTriggers"][0] = 3; }, "policyTriggers[0] must be a JSON object"},
        {"unknown metric", [](json& j) { j["policyTriggers"][0]["metricType"] = "CPU"; },
         "policyTriggers[0].metricType \"CPU\" is not a known metric type; known types are Memory, Throughput, "
         "ResponseTime, JVMHeapUsage, HeapUsage"},
        {"metric missing", [](json& j) { j["policyTriggers"][0].erase("metricType"); }, "policyTriggers[0].metricType is required"},
        {"lower threshold out of range", [](json& j) { j["policyTriggers"][0]["lowerThreshold"] = 0; },
         "policyTriggers[0].lowerThreshold must be between 1 and 100%"},
        {"upper threshold above 100 percent", [](json& j) { j["policyTriggers"][0]["upperThreshold"] = 101; },
         "policyTriggers[0].upperThreshold must be at most 100%"},
        {"upper not above lower", [](json& j) { j["policyTriggers"][0]["upperThreshold"] = 30; },
         "policyTriggers[0].upperThreshold must be greater than lowerThreshold"},
        {"unknown adjustment", [](json& j) { j["policyTriggers"][0]["scaleInAdjustment"] = "changeAll"; },
         "policyTriggers[0].scaleInAdjustment must be \"changeCapacity\" or \"changePercentage\""},
        {"percentage step above 100", [](json& j) {
             // The base rule scales in by "changeCapacity", so the adjustment must change as well
             // before the percentage range of 1 to 100 applies to the step. The "step zero" case
             // below needs no such change: the base rule already scales out by percentage, hence
             // the "%" in its message.
             j["policyTriggers"][0]["scaleInAdjustment"] = "changePercentage";
             j["policyTriggers"][0]["instanceStepCountDown"] = 101;
         }, "policyTriggers[0].instanceStepCountDown must be between 1 and 100%"},
        {"step zero", [](json& j) { j["policyTriggers"][0]["instanceStepCountUp"] = 0; },
         "policyTriggers[0].instanceStepCountUp must be at least 1%"},
        {"stat window too short", [](json& j) { j["policyTriggers"][0]["statWindow"] = 59; },
         "policyTriggers[0].statWindow must be between 60 and 3600 seconds"},
        {"cool-down too long", [](json& j) { j["policyTriggers"][0]["stepUpCoolDownSecs"] = 3601; },
         "policyTriggers[0].stepUpCoolDownSecs must be between 60 and 3600 seconds"},
        {"schedules not an object", [](json& j) { j["schedules"] = "x"; }, "schedules must be a JSON object"},
        {"time zone missing", [](json& j) { j["schedules"].erase("timezone"); }, "schedules.timezone is required"},
        {"time zone offset out of range", [](json& j) { j["schedules"]["timezone"] = "(GMT +15:00) Asia/Shanghai"; },
         "schedules.timezone \"(GMT +15:00) Asia/Shanghai\" is not a time zone: expected a zone name such as "
         "\"Asia/Shanghai\", optionally preceded by its offset as in \"(GMT +08:00) Asia/Shanghai\""},
        {"empty schedules", [](json& j) {
             // An empty list counts as no schedule, the same as a missing one; this case uses one
             // of each.
             j["schedules"]["recurringSchedule"] = json::array();
             // Without this the remaining specific date would be enough to make the schedules
             // acceptable.
             j["schedules"].erase("specificDate");
         }, "schedules must hold at least one recurring schedule or one specific date"},
        {"day 8", [](json& j) { j["schedules"]["recurringSchedule"][0]["repeatOn"] = R"(["1","8"])"; },
         "schedules.recurringSchedule[0].repeatOn must be the text of a JSON array of one to seven day numbers \"1\" "
         "(Monday) to \"7\" (Sunday)"},
        {"days as numbers", [](json& j) { j["schedules"]["recurringSchedule"][0]["repeatOn"] = "[1,3]"; },
         "schedules.recurringSchedule[0].repeatOn must be the text of a JSON array of one to seven day numbers \"1\" "
         "(Monday) to \"7\" (Sunday)"},
        {"hour 24", [](json& j) { j["schedules"]["recurringSchedule"][0]["startTime"] = "24:00"; },
         "schedules.recurringSchedule[0].startTime \"24:00\" is not a time of day in the form hh:mm"},
        {"end before start", [](json& j) { j["schedules"]["recurringSchedule"][0]["endTime"] = "9:05"; },
         "schedules.recurringSchedule[0].endTime must be later than startTime"},
        {"schedule maximum below minimum", [](json& j) { j["schedules"]["recurringSchedule"][0]["maxInstCount"] = 1; },
         "schedules.recurringSchedule[0].maxInstCount must be greater than or equal to minInstCount"},
        {"wrong entry type", [](json& j) { j["schedules"]["recurringSchedule"][0]["type"] = "SPECIFICDATE"; },
         "schedules.recurringSchedule[0].type must be \"RECURRING\""},
        {"no 29 February in 2019", [](json& j) { j["schedules"]["specificDate"][0]["startDate"] = "2019-02-29"; },
         "schedules.specificDate[0].startDate \"2019-02-29\" is not a date in the form YYYY-MM-DD"},
        {"month 13", [](json& j) { j["schedules"]["specificDate"][0]["endDate"] = "2020-13-01"; },
         "schedules.specificDate[0].endDate \"2020-13-01\" is not a date in the form YYYY-MM-DD"},
        {"range ends before it starts", [](json& j) { j["schedules"]["specificDate"][0]["endDate"] = "2020-02-29"; },
         "schedules.specificDate[0]: the end (endDate, endTime) must be later than the start (startDate, startTime)"},
    };
    for (const auto& c : cases) {
        // All cases fail at the same lines, so the case name is added to the failure output to
        // tell them apart.
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no change carries over into the next.
        json doc = validPolicy();
        c.change(doc);
        auto p = JudgePolicy(doc);
        // The error is read on the next line, so a policy accepted by mistake must stop here. That
        // ends the whole test, and the cases after it do not run.
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().Text(), c.want);
    }
}

// Calls the checks directly, with pairs on either side of a limit. Some texts fail on their form
// and others have the right form but a value that does not exist.
TEST(JudgePolicy, ValueChecks) {
    EXPECT_TRUE(ValidTimeOfDay("0:00"));
    EXPECT_TRUE(ValidTimeOfDay("23:59"));
    // The hour may have one digit but the minutes need two, so this fails on form, while "12:60"
    // below matches the pattern and fails on range.
    EXPECT_FALSE(ValidTimeOfDay("9:5"));
    EXPECT_FALSE(ValidTimeOfDay("12:60"));
    EXPECT_FALSE(ValidTimeOfDay("123:00"));
    // 2000 is divisible by 400 and so a leap year; 1900 is divisible by 100 but not by 400, so its
    // February ends on the 28th.
    EXPECT_TRUE(ValidDate("2000-02-29"));
    EXPECT_FALSE(ValidDate("1900-02-29"));
    EXPECT_FALSE(ValidDate("2020-04-31"));
    // Month and day need two digits each. The judge relies on this fixed width when it compares
    // dates as text.
    EXPECT_FALSE(ValidDate("2020-4-01"));
    EXPECT_TRUE(ValidTimezoneLabel("(GMT -03:00) America/Araguaina "));  // a wizard label with its blank
    EXPECT_TRUE(ValidTimezoneLabel("(GMT +05:45) Asia/Kathmandu"));
    // Signs and digits are allowed after the first letter, so this bare name passes without an
    // offset in front.
    EXPECT_TRUE(ValidTimezoneLabel("Etc/GMT+12"));
    // The zone name is acceptable by itself; the offset is what fails, as negative hours stop at
    // 12.
    EXPECT_FALSE(ValidTimezoneLabel("(GMT -13:00) Etc/GMT+12"));
    // A name must begin with a letter, so empty text is not a label.
    EXPECT_FALSE(ValidTimezoneLabel(""));
    // Neither the semicolon nor the blank belongs to the characters allowed in a zone name, and
    // the pattern has to match the whole text.
    EXPECT_FALSE(ValidTimezoneLabel("Asia/Shanghai; rm -rf"));
}

// The defaults the wizard is shown and the judge agree: every value the wizard can
// offer as a default passes.
TEST(JudgePolicy, AcceptsEveryMetricWithItsDefaults) {
    // Runs over the catalogue itself, so a metric added there is covered without a change here.
    for (const auto& metric : KnownMetrics()) {
        SCOPED_TRACE(metric);
        auto limits = LimitsFor(metric);
        ASSERT_TRUE(limits);
        // Both defaults are dereferenced below, so a metric lacking either one has to stop the
        // test first.
        ASSERT_TRUE(limits->lower.def && limits->upper.def);
        // The innermost pairs form one rule object, and the braces around it make `policyTriggers`
        // an array holding that single rule.
        json doc = {{"instanceMinCount", 1}, {"instanceMaxCount", 2},
                    {"policyTriggers", {{{"metricType", metric}, {"lowerThreshold", *limits->lower.def},
                                         {"upperThreshold", *limits->upper.def}}}}};
        // Success needs more than each threshold lying in its range: the default upper one must
        // also exceed the lower. Steps and periods are left out, so their defaults are checked
        // against their own limits too.
        auto p = JudgePolicy(doc);
        EXPECT_TRUE(p) << p.error().Text();
    }
}

}  // namespace
}  // namespace sandbox
