#include "as/plugin/commands/history_show.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>

#include "testing/test_catalogue.h"
#include "sdk/common/cli/cli.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/helpers.h"

namespace as::commands {
namespace {

// Sets TZ for the scope and makes the C library read it again.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : env_("TZ", std::string(zone)) { ::tzset(); }
    ~ScopedZone() { ::tzset(); }

private:
    testing_helpers::ScopedEnv env_;
};

constexpr std::int64_t kTue20170905T140309 = 1504620189000;  // Tue, 05 Sep 2017 14:03:09 UTC
constexpr std::int64_t kMon20170904T0900 = 1504515600000;     // Mon, 04 Sep 2017 09:00:00 UTC

std::int64_t epochNanos(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST(HistoryFormatTest, Durations) {
    constexpr std::int64_t ns = 1, us = 1000 * ns, ms = 1000 * us, s = 1000 * ms, m = 60 * s, h = 60 * m;
    struct Case {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0s"},
        {1, "1ns"},
        {999, "999ns"},
        {1 * us, "1\xC2\xB5s"},
        {1500 * ns, "1.5\xC2\xB5s"},
        {999999 * ns, "999.999\xC2\xB5s"},
        {1 * ms, "1ms"},
        {1500 * us, "1.5ms"},
        {250 * ms, "250ms"},
        {999999999 * ns, "999.999999ms"},
        {-250 * ms, "-250ms"},
        {-1, "-1ns"},
        {1 * s, "1s"},
        {45 * s, "45s"},
        {90500 * ms, "1m30.5s"},
        {60 * s, "1m0s"},
        {1 * h, "1h0m0s"},
        {1 * h + 5 * s, "1h0m5s"},
        {26 * h + 3 * m, "26h3m0s"},
        {1 * s + 1, "1.000000001s"},
        {-(2 * m + 500 * ms), "-2m0.5s"},
        {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
        {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatDuration(c.value), c.text);
    }
}

TEST(HistoryFormatTest, DurationBetweenRecordTimes) {
    EXPECT_EQ(getDuration(kTue20170905T140309, kTue20170905T140309 + 90500), "1m30.5s");
    EXPECT_EQ(getDuration(kTue20170905T140309, kTue20170905T140309 + 3600000), "1h0m0s");
    EXPECT_EQ(getDuration(kTue20170905T140309, kTue20170905T140309), "0s");
    EXPECT_EQ(getDuration(kTue20170905T140309, kTue20170905T140309 - 250), "-250ms");
    // Differences beyond the 64-bit nanosecond range are held at its ends.
    EXPECT_EQ(getDuration(-9000000000000000000, 9000000000000000000), "2562047h47m16.854775807s");
    EXPECT_EQ(getDuration(9000000000000000000, -9000000000000000000), "-2562047h47m16.854775808s");
    EXPECT_EQ(getDuration(std::numeric_limits<std::int64_t>::min(), 1), "2562047h47m16.854775807s");
}

TEST(HistoryFormatTest, UnfinishedActionIsMeasuredToNow) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string text = getDuration(now - 2 * 3600000, 0);
    EXPECT_TRUE(text.starts_with("2h0m")) << text;
    EXPECT_TRUE(text.ends_with("s")) << text;
    EXPECT_TRUE(getDuration(now + 3600000, 0).starts_with("-59m")) << getDuration(now + 3600000, 0);
}

TEST(HistoryFormatTest, RFC1123InTheLocalZone) {
    struct Case {
        const char* zone;
        std::int64_t millis;
        const char* text;
    } cases[] = {
        {"UTC", kTue20170905T140309, "Tue, 05 Sep 2017 14:03:09 UTC"},
        {"UTC", kTue20170905T140309 + 999, "Tue, 05 Sep 2017 14:03:09 UTC"},
        {"Europe/Berlin", kTue20170905T140309, "Tue, 05 Sep 2017 16:03:09 CEST"},
        {"Europe/Berlin", 1514764800000, "Mon, 01 Jan 2018 01:00:00 CET"},
        {"America/New_York", kTue20170905T140309, "Tue, 05 Sep 2017 10:03:09 EDT"},
        {"UTC", -1, "Wed, 31 Dec 1969 23:59:59 UTC"},
        {"UTC", 0, "Thu, 01 Jan 1970 00:00:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        ScopedZone zone(c.zone);
        EXPECT_EQ(formatRFC1123Time(c.millis), c.text);
    }
}

TEST(HistoryFormatTest, Events) {
    testing::ScopedEnglishCatalogue catalogue;
    ScopedZone zone("UTC");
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
    auto schedule = [](const char* type, std::int64_t start) {
        models::HistoryRecord r;
        r.ScheduleType = type;
        r.StartTime = start;
        return r;
    };
    auto policyChange = [&](int before, int after) {
        auto r = trigger("PolicyChange", "Memory", "upper");
        r.InstancesBefore = before;
        r.InstancesAfter = after;
        return r;
    };
    struct Case {
        const char* name;
        models::HistoryRecord record;
        const char* text;
    } cases[] = {
        {"metric above", trigger("MetricBreach", "Memory", "upper"), "Memory is higher than 80 seconds for 120 seconds."},
        {"metric below", trigger("", "ResponseTime", "lower"), "Response Time is lower than 80 seconds for 120 seconds."},
        {"catalogue label", trigger("x", "HeapUsage", "lower"), "Heap utilization is lower than 80 seconds for 120 seconds."},
        {"unknown threshold type", trigger("x", "Memory", "UPPER"), "Memory  80 seconds for 120 seconds."},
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
        EXPECT_EQ(getEvent(c.record), c.text);
    }
}

TEST(HistoryFormatTest, StatusThresholdAndDescription) {
    testing::ScopedEnglishCatalogue catalogue;
    EXPECT_EQ(getStatus("FAILED"), "Failed");
    EXPECT_EQ(getStatus("COMPLETED"), "Completed");
    EXPECT_EQ(getStatus("REALIZING"), "In Progress");
    EXPECT_EQ(getStatus("completed"), "");
    EXPECT_EQ(getStatus("READY"), "");
    EXPECT_EQ(getThresholdType("lower"), "is lower than");
    EXPECT_EQ(getThresholdType("upper"), "is higher than");
    EXPECT_EQ(getThresholdType(""), "");
    EXPECT_EQ(getDescription(1), "Add 1 instance(s).");
    EXPECT_EQ(getDescription(-3), "Remove 3 instance(s).");
    EXPECT_EQ(getDescription(0), "");
    EXPECT_EQ(getDescription(-4294967295LL), "Remove 4294967295 instance(s).");
}

TEST(HistoryFormatTest, ParseTime) {
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::int64_t nanos;
    } accepted[] = {
        {"2017-09-05T14:03:09Z", 1504620189, 0},
        {"2017-09-05T14:03:09+0800", 1504620189 - 8 * 3600, 0},
        {"2017-09-05T14:03:09-0130", 1504620189 + 90 * 60, 0},
        {"2017-09-05T14:03:09.5Z", 1504620189, 500000000},
        {"2017-09-05T14:03:09.123456789123+0000", 1504620189, 123456789},
        {"2016-02-29T00:00:00Z", 1456704000, 0},
        {"2000-02-29T23:59:59Z", 951868799, 0},
        {"1969-12-31T23:59:59Z", -1, 0},
        {"2017-09-05T00:00:00+2359", 1504569600 - (23 * 60 + 59) * 60, 0},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        auto t = parseTime(c.text);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        EXPECT_EQ(epochNanos(*t), c.seconds * 1000000000 + c.nanos);
    }
    const char* refused[] = {
        "",
        "2017-09-05",
        "2017-09-05T14:03:09",
        "2017-09-05 14:03:09Z",
        "2017-09-05T14:03:09+08:00",
        "2017-09-05T14:03:09+08",
        "2017-09-05t14:03:09z",  // parseTime sees upper-cased text only
        "2017-09-05T14:03:09ZZ",
        "2017-09-05T14:03:09Z ",
        " 2017-09-05T14:03:09Z",
        "2017-09-05T14:03:09.Z",
        "2017-09-05T14:03:09,5Z",
        "2017-9-05T14:03:09Z",
        "17-09-05T14:03:09Z",
        "2017-09-05T4:03:09Z",
        "2017-13-05T14:03:09Z",
        "2017-00-05T14:03:09Z",
        "2017-04-31T14:03:09Z",
        "2017-02-29T14:03:09Z",
        "1900-02-29T14:03:09Z",
        "2017-09-00T14:03:09Z",
        "2017-09-05T24:00:00Z",
        "2017-09-05T14:60:09Z",
        "2017-09-05T14:03:60Z",
        "2017-09-05T14:03:09+2400",
        "2017-09-05T14:03:09+0060",
        "+017-09-05T14:03:09Z",
        "1600-01-01T00:00:00Z",  // outside the clock's range
        "2300-01-01T00:00:00Z",
        "２017-09-05T14:03:09Z",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseTime(text).has_value());
    }
}

TEST(HistoryFormatTest, ParseErrorText) {
    testing::ScopedEnglishCatalogue catalogue;
    auto t = parseTime("2017-09-05 14:03:09%S{{.input}}");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message,
              "Unrecognized date time input: 2017-09-05 14:03:09%S{{.input}}\n"
              "Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ");
}

// Runs processTimeFlag on a parsed command line's value, as the command table passes it.
types::Result<std::optional<TimePoint>> timeFlag(std::vector<std::string> args) {
    cli::App app;
    app.name = "auto-scaling";
    cli::CommandDef def;
    def.name = "history-show";
    def.flags = {{{"start-time"}, "", true}, {{"end-time"}, "", true}, {{"json"}, "", false}};
    types::Result<std::optional<TimePoint>> result = types::Fail("not run");
    def.action = [&](cli::Context& c) {
        result = processTimeFlag(c.IsSet("start-time") ? std::optional(c.String("start-time")) : std::nullopt);
        return 0;
    };
    app.commands.push_back(def);
    args.insert(args.begin(), {"auto-scaling", "history-show", "myapp"});
    std::ostringstream out, err;
    app.Run(args, out, err);
    return result;
}

TEST(HistoryFormatTest, TimeFlags) {
    testing::ScopedEnglishCatalogue catalogue;
    auto absent = timeFlag({"--end-time=2017-09-05T14:03:09Z"});
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    auto lower = timeFlag({"--start-time=2017-09-05t14:03:09.25z"});
    ASSERT_TRUE(lower.has_value() && lower->has_value());
    EXPECT_EQ(epochNanos(**lower), 1504620189250000000);

    auto empty = timeFlag({"--start-time="});
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().message.starts_with("Unrecognized date time input: \nSupported formats"))
        << empty.error().message;

    auto shown = timeFlag({"--start-time", "2017-09-05 14:03:09z\xC3\xA9\xFF"});
    ASSERT_FALSE(shown.has_value());
    EXPECT_TRUE(shown.error().message.starts_with(
        "Unrecognized date time input: 2017-09-05 14:03:09Z\xC3\x89\xEF\xBF\xBD\n"))
        << shown.error().message;
}

TEST(HistoryTableTest, RowsUnderUTC) {
    testing::ScopedEnglishCatalogue catalogue;
    ScopedZone zone("UTC");
    models::HistoryRecord scaled;
    scaled.StartTime = kTue20170905T140309;
    scaled.EndTime = kTue20170905T140309 + 90500;
    scaled.Status = "COMPLETED";
    scaled.InstancesBefore = 2;
    scaled.InstancesAfter = 4;
    scaled.Trigger = {120, "Memory", 80, "upper", "MetricBreach"};
    models::HistoryRecord recurring;
    recurring.StartTime = kMon20170904T0900;
    recurring.EndTime = kMon20170904T0900 + 3600000;
    recurring.Status = "FAILED";
    recurring.InstancesBefore = 5;
    recurring.InstancesAfter = 3;
    recurring.ScheduleType = "RECURRING";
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
    terminal::terminalUI ui(in, out, err);
    translateHistory(history, ui);
    // Columns: widest entry plus three spaces; the last column unpadded.
    const std::string expected[] = {
        "Status      Start Time                      Duration   Event                                               Description             Instances After   ",
        "Completed   Tue, 05 Sep 2017 14:03:09 UTC   1m30.5s    Memory is higher than 80 seconds for 120 seconds.   Add 2 instance(s).      4   ",
        "Failed      Mon, 04 Sep 2017 09:00:00 UTC   1h0m0s     Recurring schedule Mon 9:00 AM triggered.           Remove 2 instance(s).   3   ",
        "            Mon, 04 Sep 2017 09:00:00 UTC   0s                                                                                     1   ",
    };
    std::string all;
    for (const auto& line : expected) all += line + "\n";
    EXPECT_EQ(out.str(), all);
    EXPECT_EQ(err.str(), "");
}

TEST(HistoryTableTest, EmptyHistoryIsOneLine) {
    testing::ScopedEnglishCatalogue catalogue;
    for (auto data : {models::List<models::HistoryRecord>{}, models::List<models::HistoryRecord>{std::vector<models::HistoryRecord>{}}}) {
        models::HistoryResponse history;
        history.Data = data;
        std::istringstream in;
        std::ostringstream out, err;
        terminal::terminalUI ui(in, out, err);
        translateHistory(history, ui);
        EXPECT_EQ(out.str(), "There is no scaling history record.\n");
    }
}

}  // namespace
}  // namespace as::commands
