/*
 * Checks how history records become text: event sentences, status and description cells, time
 * flags and the finished table. The records are built in memory and the formatting functions are
 * called directly, without the command's Run or a service. Most tests use the English test
 * catalogue; the unit test also loads other locales through i18n::Init. Tests that print times set
 * the zone to UTC first, because the formatters write local time.
 */
#include "as/plugin/commands/history_show.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>

#include "testing/test_catalogue.h"
#include "sdk/common/cli/cli.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace as::commands {
namespace {

using testsupport::ScopedZone;

// Record times are milliseconds since the epoch, so the tests move them by 3600000 for an hour and
// 60000 for a minute.
constexpr std::int64_t kTue20170905T140309 = 1504620189000;  // Tue, 05 Sep 2017 14:03:09 UTC
constexpr std::int64_t kMon20170904T0900 = 1504515600000;     // Mon, 04 Sep 2017 09:00:00 UTC

// Nanoseconds let a test compare a parsed time exactly, including its fraction of a second.
std::int64_t epochNanos(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST(HistoryFormatTest, Events) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    // Schedule events show local time; without a fixed zone "Mon 9:00 AM" would hold only on
    // machines running in UTC.
    ScopedZone zone("UTC");
    // ScheduleType is left empty here, which is what sends getEvent to the trigger sentence. The
    // threshold of 80 and the duration of 120 seconds reappear in the expected texts.
    auto trigger = [](const char* type, const char* metric, const char* thresholdType) {
        models::HistoryRecord r;
        r.StartTime = kMon20170904T0900;
        r.InstancesBefore = 2;
        r.InstancesAfter = 3;
        r.Trigger.TriggerType = type;
        r.Trigger.Metrics = metric;
        r.Trigger.ThresholdType = thresholdType;
        r.Trigger.Threshold = 80;
        r.Trigger.BreachDuration = 120;
        return r;
    };
    // A non-empty ScheduleType takes getEvent past the trigger, so the trigger fields can stay
    // unset.
    auto schedule = [](const char* type, std::int64_t start) {
        models::HistoryRecord r;
        r.ScheduleType = type;
        r.StartTime = start;
        return r;
    };
    // The metric and threshold are filled in on purpose: a "PolicyChange" sentence must depend on
    // the two instance counts and ignore them.
    auto policyChange = [&](int before, int after) {
        auto r = trigger("PolicyChange", "Memory", "upper");
        r.InstancesBefore = before;
        r.InstancesAfter = after;
        return r;
    };
    // The schedule rows shift Monday 9:00 to reach the edges of a 12-hour clock: plus 12 h 5 min
    // is 9:05 PM, minus 9 h plus 30 min is 12:30 AM, and plus 3 h is 12:00 PM. The "UPPER" and
    // "recurring" rows show that matching is case-sensitive; the first loses only its comparison
    // words, the second the whole text.
    struct Case {
        const char* name;
        models::HistoryRecord record;
        const char* text;
    } cases[] = {
        {"metric above", trigger("MetricBreach", "Memory", "upper"), "Memory is higher than 80% for 120 seconds."},
        {"metric below", trigger("", "ResponseTime", "lower"), "Response Time is lower than 80 seconds for 120 seconds."},
        {"catalogue label", trigger("x", "HeapUsage", "lower"), "Heap utilization is lower than 80% for 120 seconds."},
        {"unknown threshold type", trigger("x", "Memory", "UPPER"), "Memory  80% for 120 seconds."},
        {"policy change up", policyChange(2, 3), "Current instance number less than the minimum instance count."},
        {"policy change down", policyChange(3, 2), "Current instance number greater than the maximum instance count."},
        {"policy change equal", policyChange(2, 2), "Current instance number greater than the maximum instance count."},
        {"recurring", schedule("RECURRING", kMon20170904T0900), "Recurring schedule Mon 9:00 AM triggered."},
        {"specific evening", schedule("SPECIFICDATE", kMon20170904T0900 + 12 * 3600000 + 5 * 60000),
         "Specific date schedule Mon 9:05 PM triggered."},
        {"midnight", schedule("RECURRING", kMon20170904T0900 - 9 * 3600000 + 30 * 60000),
         "Recurring schedule Mon 12:30 AM triggered."},
        {"noon", schedule("SPECIFICDATE", kMon20170904T0900 + 3 * 3600000), "Specific date schedule Mon 12:00 PM triggered."},
        {"unknown schedule type", schedule("recurring", kMon20170904T0900), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getEvent(T, c.record), c.text);
    }
}

// The threshold carries its metric's unit, as the policy summary writes the same
// rule, in every locale.
TEST(HistoryFormatTest, ThresholdUnitFollowsTheMetric) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    auto breach = [](const char* metric, const char* thresholdType, int threshold) {
        models::HistoryRecord r;
        // The values are the breach duration, metric, threshold, threshold type and trigger type,
        // in that order. The last two are both texts, so swapping them would still compile and
        // change the sentence.
        r.Trigger = {600, metric, threshold, thresholdType, "MetricBreach"};
        return r;
    };
    // Both languages share one record per row. In French " seconds" becomes " secondes", while "
    // requests/s" and the metric labels stay as they are.
    struct Case {
        const char* metric;
        const char* thresholdType;
        int threshold;
        const char* english;
        const char* french;
    } cases[] = {
        {"Memory", "upper", 80, "Memory is higher than 80% for 600 seconds.",
         "Memory est supérieur à 80% pendant 600 secondes."},
        {"HeapUsage", "lower", 30, "Heap utilization is lower than 30% for 600 seconds.",
         "Heap utilization est inférieur à 30% pendant 600 secondes."},
        {"Throughput", "upper", 20, "Throughput is higher than 20 requests/s for 600 seconds.",
         "Throughput est supérieur à 20 requests/s pendant 600 secondes."},
        {"ResponseTime", "upper", 500, "Response Time is higher than 500 seconds for 600 seconds.",
         "Response Time est supérieur à 500 secondes pendant 600 secondes."},
        {"JVMHeapUsage", "upper", 90, "JVM Heap utilization is higher than 90 for 600 seconds.",
         "JVM Heap utilization est supérieur à 90 pendant 600 secondes."},
        {"CPU", "lower", 5, "CPU is lower than 5 for 600 seconds.", "CPU est inférieur à 5 pendant 600 secondes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metric);
        EXPECT_EQ(getEvent(T, breach(c.metric, c.thresholdType, c.threshold)), c.english);
    }
    // This translator comes from i18n::Init and not from the test catalogue, so the loop below
    // checks the texts the plugin gives for that locale.
    const as::i18n::Translator french = as::i18n::Init("fr_FR");
    for (const auto& c : cases) {
        // The locale is put before the metric so that a failure here can be told from one in the
        // English loop, which uses the same metrics.
        SCOPED_TRACE(std::string("fr_FR ") + c.metric);
        EXPECT_EQ(getEvent(french, breach(c.metric, c.thresholdType, c.threshold)), c.french);
    }
    // Where the word order differs from English, the joined parts still read as a sentence.
    struct Joined {
        const char* locale;
        const char* metric;
        const char* thresholdType;
        int threshold;
        const char* text;
    } joined[] = {
        {"ko_KR", "Memory", "upper", 80, "Memory 값이 상한선 80% 기준을 벗어난 상태로 600초 동안 지속됨."},
        {"ko_KR", "ResponseTime", "lower", 200, "Response Time 값이 하한선 200초 기준을 벗어난 상태로 600초 동안 지속됨."},
        {"ja_JA", "Throughput", "upper", 20, "Throughput が上限 20 requests/s を逸脱した状態が 600 秒間続きました."},
        {"zh_Hans", "Memory", "lower", 30, "Memory 低于 30% 持续 600 秒."},
    };
    // The parts are joined in the same order for every locale, so what follows the threshold has
    // to come from the duration text. In the first Korean row "Memory", the comparison words and
    // "80%" come first, and the rest of the sentence, with its 600 seconds, is the translated
    // duration.
    for (const auto& j : joined) {
        SCOPED_TRACE(std::string(j.locale) + " " + j.metric);
        EXPECT_EQ(getEvent(as::i18n::Init(j.locale), breach(j.metric, j.thresholdType, j.threshold)), j.text);
    }
}

TEST(HistoryFormatTest, StatusThresholdAndDescription) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    EXPECT_EQ(getStatus(T, "FAILED"), "Failed");
    EXPECT_EQ(getStatus(T, "COMPLETED"), "Completed");
    EXPECT_EQ(getStatus(T, "REALIZING"), "In Progress");
    // Status names are matched exactly, and one that is not known gives an empty cell and not the
    // raw name.
    EXPECT_EQ(getStatus(T, "completed"), "");
    EXPECT_EQ(getStatus(T, "READY"), "");
    EXPECT_EQ(getThresholdType(T, "lower"), "is lower than");
    EXPECT_EQ(getThresholdType(T, "upper"), "is higher than");
    EXPECT_EQ(getThresholdType(T, ""), "");
    EXPECT_EQ(getDescription(T, 1), "Add 1 instance(s).");
    EXPECT_EQ(getDescription(T, -3), "Remove 3 instance(s).");
    // No change in the number of instances has no sentence at all.
    EXPECT_EQ(getDescription(T, 0), "");
    // 4294967295 is 2^32 - 1, the largest difference two signed 32-bit counts can have. It does
    // not fit in 32 signed bits, so this fails if the gap is ever narrowed to an int.
    EXPECT_EQ(getDescription(T, -4294967295LL), "Remove 4294967295 instance(s).");
}

TEST(HistoryFormatTest, ParseErrorText) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    // The input holds a percent sequence and a placeholder with the message's own argument name;
    // both must come back as typed, so inserted text is not expanded again. The lower-case "input"
    // also shows that parseTime keeps the case, since upper-casing belongs to processTimeFlag.
    auto t = parseTime(T, "2017-09-05 14:03:09%S{{.input}}");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message,
              "Unrecognized date time input: 2017-09-05 14:03:09%S{{.input}}\n"
              "Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ");
}

// Runs processTimeFlag on a parsed command line's value, as the command table passes it.
types::Result<std::optional<TimePoint>> timeFlag(const as::i18n::Translator& T, std::vector<std::string> args) {
    cli::App app;
    app.name = "auto-scaling";
    cli::CommandDef def;
    def.name = "history-show";
    def.flags = {{{"start-time"}, "", true}, {{"end-time"}, "", true}, {{"json"}, "", false}};
    // Starting as a failure makes a command line that never reaches the action visible: tests
    // expecting success fail, and those expecting an error find the wrong message.
    types::Result<std::optional<TimePoint>> result = types::Fail("not run");
    // The action holds references to result and the translator, so the application has to run
    // before this function returns.
    def.action = [&](cli::Context& c) {
        // IsSet keeps a flag that was not given apart from one given with an empty value; the
        // first must become an absent bound, the second a parse error.
        result = processTimeFlag(T, c.IsSet("start-time") ? std::optional(c.String("start-time")) : std::nullopt);
        return 0;
    };
    app.commands.push_back(def);
    // The program name, the command and the application name go before the flags under test, so
    // each test lists only its flags.
    args.insert(args.begin(), {"auto-scaling", "history-show", "myapp"});
    std::ostringstream out, err;
    app.Run(args, out, err);
    return result;
}

TEST(HistoryFormatTest, TimeFlags) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    // Only the other flag is given, so the call succeeds with an empty optional inside.
    auto absent = timeFlag(T, {"--end-time=2017-09-05T14:03:09Z"});
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    // Lower-case "t" and "z" are accepted because the value is upper-cased before parsing. The
    // fraction .25 adds 250000000 ns to 1504620189 s.
    auto lower = timeFlag(T, {"--start-time=2017-09-05t14:03:09.25z"});
    ASSERT_TRUE(lower.has_value() && lower->has_value());
    EXPECT_EQ(epochNanos(**lower), 1504620189250000000);

    // An empty value counts as given and is refused, which is why the message shows nothing after
    // the colon.
    auto empty = timeFlag(T, {"--start-time="});
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().message.starts_with("Unrecognized date time input: \nSupported formats"))
        << empty.error().message;

    // The error shows the value after upper-casing: "z" becomes "Z", \xC3\xA9 (é) becomes \xC3\x89
    // (É), and the invalid byte \xFF appears as U+FFFD.
    auto shown = timeFlag(T, {"--start-time", "2017-09-05 14:03:09z\xC3\xA9\xFF"});
    ASSERT_FALSE(shown.has_value());
    EXPECT_TRUE(shown.error().message.starts_with(
        "Unrecognized date time input: 2017-09-05 14:03:09Z\xC3\x89\xEF\xBF\xBD\n"))
        << shown.error().message;
}

TEST(HistoryTableTest, RowsUnderUTC) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    ScopedZone zone("UTC");
    models::HistoryRecord scaled;
    scaled.StartTime = kTue20170905T140309;
    // 90500 ms later, which the Duration column writes as 1m30.5s.
    scaled.EndTime = kTue20170905T140309 + 90500;
    scaled.Status = "COMPLETED";
    scaled.InstancesBefore = 2;
    scaled.InstancesAfter = 4;
    scaled.Trigger = {120, "Memory", 80, "upper", "MetricBreach"};
    // A scheduled record that scales down: 3600000 ms gives 1h0m0s, and going from 5 to 3 gives
    // "Remove 2 instance(s)." Its event comes from the schedule, so no trigger is set.
    models::HistoryRecord recurring;
    recurring.StartTime = kMon20170904T0900;
    recurring.EndTime = kMon20170904T0900 + 3600000;
    recurring.Status = "FAILED";
    recurring.InstancesBefore = 5;
    recurring.InstancesAfter = 3;
    recurring.ScheduleType = "RECURRING";
    // Its status and schedule type are unknown and its instance count does not change, so three
    // cells are empty. The row must still be printed, with its other cells in line and a duration
    // of 0s.
    models::HistoryRecord odd;
    odd.StartTime = kMon20170904T0900;
    odd.EndTime = kMon20170904T0900;
    odd.Status = "UNKNOWN";
    odd.InstancesBefore = 1;
    odd.InstancesAfter = 1;
    odd.ScheduleType = "WEEKLY";

    models::HistoryResponse history;
    history.Data = std::vector<models::HistoryRecord>{scaled, recurring, odd};
    std::istringstream in;
    std::ostringstream out, err;
    terminal::terminalUI ui(in, out, err, terminal::Palette{}, testsupport::HostEnglish());
    translateHistory(T, history, ui);
    // Columns: widest entry plus three spaces; the last column unpadded.
    const std::string expected[] = {
        "Status      Start Time                      Duration   Event                                        Description             Instances After   ",
        "Completed   Tue, 05 Sep 2017 14:03:09 UTC   1m30.5s    Memory is higher than 80% for 120 seconds.   Add 2 instance(s).      4   ",
        "Failed      Mon, 04 Sep 2017 09:00:00 UTC   1h0m0s     Recurring schedule Mon 9:00 AM triggered.    Remove 2 instance(s).   3   ",
        "            Mon, 04 Sep 2017 09:00:00 UTC   0s                                                                              1   ",
    };
    std::string all;
    for (const auto& line : expected) all += line + "\n";
    // The whole output is compared, so the padding after the last column counts as well.
    EXPECT_EQ(out.str(), all);
    EXPECT_EQ(err.str(), "");
}

TEST(HistoryTableTest, EmptyHistoryIsOneLine) {
    testsupport::EnglishCatalogue catalogue;
    const auto& T = catalogue.T;
    // The first list is absent and the second present but empty; both must lead to the same line.
    for (auto data : {models::List<models::HistoryRecord>{}, models::List<models::HistoryRecord>{std::vector<models::HistoryRecord>{}}}) {
        models::HistoryResponse history;
        history.Data = data;
        std::istringstream in;
        std::ostringstream out, err;
        terminal::terminalUI ui(in, out, err, terminal::Palette{}, testsupport::HostEnglish());
        translateHistory(T, history, ui);
        // The exact comparison also proves that no table header is written.
        EXPECT_EQ(out.str(), "There is no scaling history record.\n");
    }
}

}  // namespace
}  // namespace as::commands
