#include "as/plugin/commands/show.h"

#include <gtest/gtest.h>

#include "testing/test_catalogue.h"

namespace as::commands {
namespace {

using Lines = std::vector<std::string>;

models::PolicyTrigger memoryRule() {
    models::PolicyTrigger t;
    t.MetricType = "Memory";
    t.BreachDuration = 120;
    t.LowerThreshold = 30;
    t.UpperThreshold = 80;
    t.InstanceStepCountDown = 1;
    t.InstanceStepCountUp = 2;
    return t;
}

models::Policy enabledPolicy() {
    models::Policy p;
    p.PolicyState = "ENABLED";
    p.InstanceMinCount = 1;
    p.InstanceMaxCount = 5;
    p.PolicyTriggers = std::vector<models::PolicyTrigger>{memoryRule()};
    return p;
}

TEST(ShowSummaryTest, OneMemoryRuleWithoutSchedules) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    EXPECT_EQ(translate(T, enabledPolicy()),
              (Lines{"The auto-scaling policy is now ENABLED.",
                     "The number of the application instances is limited from 1 to 5.",
                     "\nScaling Rule 1: Memory rule",
                     "  -Add 2 instance(s) if average Memory exceeds 80% for 120 seconds.",
                     "  -Remove 1 instance(s) if average Memory is below 30% for 120 seconds."}));
}

TEST(ShowSummaryTest, StepsUnitsAndAdjustments) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    struct Case {
        const char* name;
        const char* metric;
        const char* outAdjustment;
        const char* inAdjustment;
        int up;
        const char* title;
        const char* addLine;
        const char* removeLine;
    } cases[] = {
        {"percentage out, count in", "Throughput", "changePercentage", "changeCapacity", 2,
         "\nScaling Rule 1: Throughput rule",
         "  -Add 2% instance(s) if average Throughput exceeds 80 requests/s for 120 seconds.",
         "  -Remove 1 instance(s) if average Throughput is below 30 requests/s for 120 seconds."},
        {"any other adjustment is a percentage", "ResponseTime", "changeCapacity", "percent", 10,
         "\nScaling Rule 1: Response Time rule",
         "  -Add 10 instance(s) if average Response Time exceeds 80 seconds for 120 seconds.",
         "  -Remove 1% instance(s) if average Response Time is below 30 seconds for 120 seconds."},
        {"no unit", "JVMHeapUsage", "", "", 2, "\nScaling Rule 1: JVM Heap utilization rule",
         "  -Add 2 instance(s) if average JVM Heap utilization exceeds 80 for 120 seconds.",
         "  -Remove 1 instance(s) if average JVM Heap utilization is below 30 for 120 seconds."},
        {"catalogue label and percent unit", "HeapUsage", "", "", 2, "\nScaling Rule 1: Heap utilization rule",
         "  -Add 2 instance(s) if average Heap utilization exceeds 80% for 120 seconds.",
         "  -Remove 1 instance(s) if average Heap utilization is below 30% for 120 seconds."},
        {"unknown metric shown as it is", "cpu%{{.Index}}", "", "", 2, "\nScaling Rule 1: cpu%{{.Index}} rule",
         "  -Add 2 instance(s) if average cpu%{{.Index}} exceeds 80 for 120 seconds.",
         "  -Remove 1 instance(s) if average cpu%{{.Index}} is below 30 for 120 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = memoryRule();
        t.MetricType = c.metric;
        t.ScaleOutAdjustment = c.outAdjustment;
        t.ScaleInAdjustment = c.inAdjustment;
        t.InstanceStepCountUp = c.up;
        EXPECT_EQ(translatePolicyTriggers(T, {t}), (Lines{c.title, c.addLine, c.removeLine}));
    }
}

TEST(ShowSummaryTest, RulesAreNumberedInOrder) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    auto second = memoryRule();
    second.MetricType = "Throughput";
    auto lines = translatePolicyTriggers(T, {memoryRule(), second});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "\nScaling Rule 1: Memory rule");
    EXPECT_EQ(lines[3], "\nScaling Rule 2: Throughput rule");
}

TEST(ShowSummaryTest, NoRulesHidesTheSchedules) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    auto p = enabledPolicy();
    p.PolicyState = "DISABLED";
    p.Schedules = models::Schedules{"Asia/Tokyo", std::vector<models::RecurringSchedule>{{}}, std::nullopt};
    for (auto rules : {models::List<models::PolicyTrigger>{}, models::List<models::PolicyTrigger>{std::vector<models::PolicyTrigger>{}}}) {
        p.PolicyTriggers = rules;
        EXPECT_EQ(translate(T, p), (Lines{"The auto-scaling policy is now DISABLED.",
                                       "The number of the application instances is limited from 1 to 5.",
                                       "\nThere is no Scaling rule."}));
    }
}

TEST(ShowSummaryTest, Schedules) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    models::RecurringSchedule weekly;
    weekly.MinInstCount = 2;
    weekly.MaxInstCount = 4;
    weekly.RepeatOn = R"(["1","7","9","3"])";
    weekly.StartTime = "08:00";
    weekly.EndTime = "18:30";
    weekly.TimeZone = "Europe/Paris";  // per-entry zones are not shown
    auto numbers = weekly;
    numbers.RepeatOn = "[1,3]";
    auto empty = weekly;
    empty.RepeatOn = "";
    models::SpecificDate day;
    day.MinInstCount = 3;
    day.MaxInstCount = 9;
    day.StartDate = "2017-12-24";
    day.StartTime = "00:00";
    day.EndDate = "2017-12-26";
    day.EndTime = "23:59";

    models::Schedules s;
    s.Timezone = "Asia/Shanghai";
    s.RecurringSchedule = std::vector<models::RecurringSchedule>{weekly, numbers, empty};
    s.SpecificDate = std::vector<models::SpecificDate>{day};
    EXPECT_EQ(translateSchedules(T, s),
              (Lines{"\n", "Schedule(s) in Asia/Shanghai:", "", "Recurring Schedule(s):",
                     "  -The number of application instances is limited from 2 to 4 during 08:00 ~ 18:30 every Mon, "
                     "Sun, Wed.",
                     "  -The number of application instances is limited from 2 to 4 during 08:00 ~ 18:30 every .",
                     "  -The number of application instances is limited from 2 to 4 during 08:00 ~ 18:30 every .", "",
                     "Specific Date(s)",
                     "  -The number of the application instances is limited from 3 to 9 during 2017-12-24, 00:00 ~ "
                     "2017-12-26, 23:59."}));

    for (const char* zone : {"", "null"}) {
        SCOPED_TRACE(zone);
        models::Schedules none;
        none.Timezone = zone;
        none.RecurringSchedule = std::vector<models::RecurringSchedule>{};
        EXPECT_EQ(translateSchedules(T, none), (Lines{"\n", "Schedule(s) in UTC:", "", "Recurring Schedule(s):",
                                                   "There is no recurring schedules.", "", "Specific Date(s)",
                                                   "There is no specific date."}));
    }
}

TEST(ShowSummaryTest, ScheduleSectionFollowsTheRules) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    auto p = enabledPolicy();
    p.Schedules = models::Schedules{};
    auto lines = translate(T, p);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[5], "\n");
    EXPECT_EQ(lines[6], "Schedule(s) in UTC:");
}

TEST(ShowSummaryTest, ReceivedTextsAreNeverPatterns) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    auto p = enabledPolicy();
    p.PolicyState = "50% {{.Status}} %s";
    EXPECT_EQ(translate(T, p)[0], "The auto-scaling policy is now 50% {{.Status}} %s.");
    models::Schedules s;
    s.Timezone = "{{.TimeZone}}%d";
    EXPECT_EQ(translateSchedules(T, s)[1], "Schedule(s) in {{.TimeZone}}%d:");
}

}  // namespace
}  // namespace as::commands
