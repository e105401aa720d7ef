// The policy commands as the host runs them, in process: a logged-in user with a
// targeted space, and a recording transport that plays both the Cloud Foundry API
// and the auto-scaling service.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/common/file_helpers/file_helpers.h"
#include "testing/command_fixture.h"

namespace as::commands {
namespace {

using testsupport::CommandRun;
using testsupport::CommandTest;

using testsupport::kHistoryPath;
using testsupport::kPolicyPath;
using testsupport::kStatusPath;

// ---------------------------------------------------------------------------
// Failures shared by every command.

struct CommandCase {
    const char* name;
    std::vector<std::string> args;  // with the application name myapp
    const char* method;
    const char* path;
    std::string (*wrap)(const std::string& error);
};

std::vector<CommandCase> commandCases() {
    return {
        {"policy-show", {"policy-show", "myapp"}, "GET", kPolicyPath,
         [](const std::string& e) {
             return "Error when trying to get auto-scaling policy of application 'myapp'.\nError: " + e;
         }},
        {"history-show", {"history-show", "myapp"}, "GET", kHistoryPath,
         [](const std::string& e) { return "Error when trying to query auto-scaling policy. Error: " + e; }},
        {"policy-attach", {"policy-attach", "myapp", "-p", "POLICY_FILE"}, "PUT", kPolicyPath,
         [](const std::string& e) {
             return "Error when sending request to set auto-scaling policy of application 'myapp'.\n" + e;
         }},
        {"policy-detach", {"policy-detach", "myapp"}, "DELETE", kPolicyPath,
         [](const std::string& e) {
             return "Error when sending request to delete auto-scaling policy of application 'myapp'.\n" + e;
         }},
        {"policy-enable", {"policy-enable", "myapp"}, "PUT", kStatusPath,
         [](const std::string& e) {
             return "Error when sending request to enable auto-scaling policy of application 'myapp'.\n" + e;
         }},
        {"policy-disable", {"policy-disable", "myapp"}, "PUT", kStatusPath,
         [](const std::string& e) {
             return "Error when sending request to disable auto-scaling policy of application 'myapp'.\n" + e;
         }},
    };
}

TEST_F(CommandTest, EveryCommandFailsTheSameWaysBeforeTheService) {
    const std::string policyFile = writeFile("policy.json", R"({"instanceMinCount":1})");
    for (auto c : commandCases()) {
        SCOPED_TRACE(c.name);
        for (auto& a : c.args)
            if (a == "POLICY_FILE") a = policyFile;

        expectFailure(run({c.args[0]}), "Please specify the app name.");

        auto unknown = c.args;
        unknown[1] = "ghost%s{{.AppName}}";
        noApp(unknown[1]);
        expectFailure(run(unknown), "Cannot find application 'ghost%s{{.AppName}}'.");

        appsAnswer("myapp", 404, R"({"code":10000,"description":"Unknown %d {{.X}}","error_code":"CF-NotFound"})");
        expectFailure(run(c.args), "Code: 10000\nErrorCode: CF-NotFound\nDescription: Unknown %d {{.X}}");
        appsAnswer("myapp", 500, "cloud down", "text/plain");
        expectFailure(run(c.args), "Error response from server. Status code: 500; message: cloud down");
        appsAnswer("myapp", 200, "{}");  // an answer without applications: not found
        expectFailure(run(c.args), "Cannot find application 'myapp'.");
    }
    EXPECT_TRUE(serviceRequests().empty());
}

// Without a login, or without a targeted space, nothing runs: not even the help.
TEST_F(CommandTest, RefusalsComeBeforeAnyCommand) {
    struct Case {
        const char* name;
        bool loggedIn;
        bool targetedSpace;
        const char* refusal;
    } cases[] = {
        {"not logged in", false, true, "Please log in before operating auto-scaling policy."},
        {"logged in, no space", true, false, "Please target a space first."},
        {"neither", false, false, "Please log in before operating auto-scaling policy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.cf.loggedIn = c.loggedIn;
        context.cf.targetedSpace = c.targetedSpace;
        for (const auto& args : std::vector<std::vector<std::string>>{{"policy-show", "myapp"}, {"help"}, {}}) {
            auto r = run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("FAILED\n") + c.refusal + "\n\n");
        }
    }
    EXPECT_TRUE(transport->Requests().empty());
}

TEST_F(CommandTest, EveryCommandWrapsTheServiceFailure) {
    const std::string policyFile = writeFile("policy.json", R"({"instanceMinCount":1})");
    struct Failure {
        const char* name;
        int status;
        std::string body;
        const char* contentType;
        std::string error;
    } failures[] = {
        {"service error member", 404, R"({"error":"no policy %s {{.ErrorMessage}}\nsecond line"})",
         "application/json", "no policy %s {{.ErrorMessage}}\nsecond line"},
        {"non-JSON 500", 500, "Internal Server Error", "text/plain",
         "Error response from server. Status code: 500; message: Internal Server Error"},
        {"500 JSON without error member", 500, R"({"message":"broken"})", "application/json",
         R"(Error response from server. Status code: 500; message: {"message":"broken"})"},
    };
    app("myapp");
    for (auto c : commandCases()) {
        SCOPED_TRACE(c.name);
        for (auto& a : c.args)
            if (a == "POLICY_FILE") a = policyFile;
        for (const auto& f : failures) {
            SCOPED_TRACE(f.name);
            answer(c.method, c.path, f.status, f.body, f.contentType);
            expectFailure(run(c.args), c.wrap(f.error));
        }
    }
}

TEST_F(CommandTest, ApplicationIsLookedUpByNameInTheTargetedSpace) {
    app("my app:1");
    answer("DELETE", kPolicyPath, 200, "");
    auto r = run({"policy-detach", "my app:1", "ignored", "extra"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = transport->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://api.example.test/v2/spaces/space-guid/apps?q=name%3Amy+app%3A1");
    EXPECT_EQ(requests[0].Field("Authorization"), "bearer access-1");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].url, std::string("https://ScalingAPI.example.test") + kPolicyPath);
    EXPECT_EQ(requests[1].Field("Authorization"), "bearer access-1");
}

// ---------------------------------------------------------------------------
// policy-show

constexpr const char* kMemoryPolicy = R"({
  "policyState": "ENABLED", "policyId": "p-1", "instanceMinCount": 1, "instanceMaxCount": 5,
  "policyTriggers": [{"metricType": "Memory", "statWindow": 300, "breachDuration": 120, "lowerThreshold": 30,
    "upperThreshold": 80, "instanceStepCountDown": 1, "instanceStepCountUp": 2, "stepDownCoolDownSecs": 600,
    "stepUpCoolDownSecs": 300, "extra": "dropped"}],
  "unknownMember": true
})";

TEST_F(CommandTest, ShowSummary) {
    app("myapp");
    answer("GET", kPolicyPath, 200, kMemoryPolicy);
    auto r = run({"policy-show", "myapp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "The auto-scaling policy is now ENABLED.\n"
              "The number of the application instances is limited from 1 to 5.\n"
              "\n"
              "Scaling Rule 1: Memory rule\n"
              "  -Add 2 instance(s) if average Memory exceeds 80% for 120 seconds.\n"
              "  -Remove 1 instance(s) if average Memory is below 30% for 120 seconds.\n");
    auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kPolicyPath);
}

TEST_F(CommandTest, ShowSummaryWithPercentageAndSchedules) {
    app("myapp");
    answer("GET", kPolicyPath, 200, R"({
      "policyState": "DISABLED", "instanceMinCount": 2, "instanceMaxCount": 10,
      "policyTriggers": [{"metricType": "Throughput", "breachDuration": 120, "lowerThreshold": 30,
        "upperThreshold": 80, "instanceStepCountDown": 1, "instanceStepCountUp": 2,
        "scaleOutAdjustment": "changePercentage", "scaleInAdjustment": "changeCapacity"}],
      "schedules": {"timezone": "null",
        "recurringSchedule": [
          {"minInstCount": 3, "maxInstCount": 6, "repeatOn": "[\"1\",\"7\",\"9\",\"3\"]", "startTime": "09:00",
           "endTime": "17:00", "timeZone": "Asia/Tokyo"},
          {"minInstCount": 3, "maxInstCount": 6, "repeatOn": "[1,3]", "startTime": "09:00", "endTime": "17:00"},
          {"minInstCount": 3, "maxInstCount": 6, "repeatOn": "", "startTime": "09:00", "endTime": "17:00"}],
        "specificDate": [{"minInstCount": 4, "maxInstCount": 8, "startDate": "2017-12-24", "startTime": "00:00",
          "endDate": "2017-12-26", "endTime": "23:59"}]}
    })");
    auto r = run({"policy-show", "myapp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "The auto-scaling policy is now DISABLED.\n"
              "The number of the application instances is limited from 2 to 10.\n"
              "\n"
              "Scaling Rule 1: Throughput rule\n"
              "  -Add 2% instance(s) if average Throughput exceeds 80 requests/s for 120 seconds.\n"
              "  -Remove 1 instance(s) if average Throughput is below 30 requests/s for 120 seconds.\n"
              "\n"
              "\n"
              "Schedule(s) in UTC:\n"
              "\n"
              "Recurring Schedule(s):\n"
              "  -The number of application instances is limited from 3 to 6 during 09:00 ~ 17:00 every Mon, Sun, "
              "Wed.\n"
              "  -The number of application instances is limited from 3 to 6 during 09:00 ~ 17:00 every .\n"
              "  -The number of application instances is limited from 3 to 6 during 09:00 ~ 17:00 every .\n"
              "\n"
              "Specific Date(s)\n"
              "  -The number of the application instances is limited from 4 to 8 during 2017-12-24, 00:00 ~ "
              "2017-12-26, 23:59.\n");
}

TEST_F(CommandTest, ShowWithoutRulesHidesSchedules) {
    app("myapp");
    answer("GET", kPolicyPath, 200, R"({"policyState": "ENABLED", "instanceMinCount": 1,
      "instanceMaxCount": 2, "policyTriggers": [], "schedules": {"timezone": "Asia/Tokyo",
      "recurringSchedule": [{"minInstCount": 1, "maxInstCount": 2, "repeatOn": "[\"1\"]"}]}})");
    auto r = run({"policy-show", "myapp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "The auto-scaling policy is now ENABLED.\n"
              "The number of the application instances is limited from 1 to 2.\n"
              "\n"
              "There is no Scaling rule.\n");
}

TEST_F(CommandTest, ShowJSON) {
    app("myapp");
    answer("GET", kPolicyPath, 200, kMemoryPolicy);
    auto r = run({"policy-show", "myapp", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "{\n"
              "\t\"policyState\": \"ENABLED\",\n"
              "\t\"policyId\": \"p-1\",\n"
              "\t\"instanceMinCount\": 1,\n"
              "\t\"instanceMaxCount\": 5,\n"
              "\t\"policyTriggers\": [\n"
              "\t\t{\n"
              "\t\t\t\"metricType\": \"Memory\",\n"
              "\t\t\t\"statWindow\": 300,\n"
              "\t\t\t\"breachDuration\": 120,\n"
              "\t\t\t\"lowerThreshold\": 30,\n"
              "\t\t\t\"upperThreshold\": 80,\n"
              "\t\t\t\"instanceStepCountDown\": 1,\n"
              "\t\t\t\"instanceStepCountUp\": 2,\n"
              "\t\t\t\"stepDownCoolDownSecs\": 600,\n"
              "\t\t\t\"stepUpCoolDownSecs\": 300\n"
              "\t\t}\n"
              "\t],\n"
              "\t\"schedules\": null\n"
              "}\n");
}

TEST_F(CommandTest, ShowJSONFillsLeftOutMembersAndEscapes) {
    app("myapp");
    answer("GET", kPolicyPath, 200, R"({"policyState":"<b>&","schedules":{"timezone":"UTC"}})");
    auto r = run({"policy-show", "myapp", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "\t\"policyState\": \"\\u003cb\\u003e\\u0026\",\n"
              "\t\"policyId\": \"\",\n"
              "\t\"instanceMinCount\": 0,\n"
              "\t\"instanceMaxCount\": 0,\n"
              "\t\"policyTriggers\": null,\n"
              "\t\"schedules\": {\n"
              "\t\t\"timezone\": \"UTC\",\n"
              "\t\t\"recurringSchedule\": null,\n"
              "\t\t\"specificDate\": null\n"
              "\t}\n"
              "}\n");
}

TEST_F(CommandTest, ShowNameInColourInsideMessages) {
    colours = true;
    noApp("ghost");
    auto r = run({"policy-show", "ghost"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\x1b[31;1mFAILED\x1b[0m\nCannot find application '\x1b[36;1mghost\x1b[0m'.\n\n");
}

// ---------------------------------------------------------------------------
// history-show

std::string historyRecord(std::int64_t start, std::int64_t end, const char* status, int before, int after,
                          const char* scheduleType, const char* triggerType, const char* metric,
                          const char* thresholdType) {
    nlohmann::json r{{"appId", "app-guid"},
                     {"startTime", start},
                     {"endTime", end},
                     {"status", status},
                     {"errorCode", ""},
                     {"instancesBefore", before},
                     {"instancesAfter", after},
                     {"scheduleType", scheduleType},
                     {"timezone", "UTC"},
                     {"trigger",
                      {{"breachDuration", 120},
                       {"metrics", metric},
                       {"threshold", 80},
                       {"thresholdType", thresholdType},
                       {"triggerType", triggerType}}}};
    return r.dump();
}

constexpr std::int64_t kTue = 1504620189000;  // Tue, 05 Sep 2017 14:03:09 UTC
constexpr std::int64_t kMon9 = 1504515600000;  // Mon, 04 Sep 2017 09:00:00 UTC

TEST_F(CommandTest, HistoryTableUnderUTC) {
    std::string records[] = {
        historyRecord(kTue, kTue + 90500, "COMPLETED", 2, 4, "", "MetricBreach", "Memory", "upper"),
        historyRecord(kTue, kTue + 3600000, "FAILED", 3, 2, "", "MetricBreach", "Throughput", "lower"),
        historyRecord(kTue, kTue, "REALIZING", 2, 3, "", "PolicyChange", "", ""),
        historyRecord(kTue, kTue - 250, "UNKNOWN", 5, 4, "", "PolicyChange", "", ""),
        historyRecord(kMon9, kMon9 + 60000, "COMPLETED", 1, 3, "RECURRING", "", "", ""),
        historyRecord(kMon9 + 43200000, kMon9 + 43201500, "COMPLETED", 3, 1, "SPECIFICDATE", "", "", ""),
    };
    std::string body = R"({"data":[)";
    for (const auto& rec : records) body += (body.back() == '[' ? "" : ",") + rec;
    body += R"(],"timestamp":1504620200000})";
    app("myapp");
    // No query without time flags, no trailing slash: any other target has no stub.
    answer("GET", kHistoryPath, 200, body);

    auto r = run({"history-show", "myapp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string lines[] = {
        "Status        Start Time                      Duration   Event                                                              Description             Instances After   ",
        "Completed     Tue, 05 Sep 2017 14:03:09 UTC   1m30.5s    Memory is higher than 80% for 120 seconds.                         Add 2 instance(s).      4   ",
        "Failed        Tue, 05 Sep 2017 14:03:09 UTC   1h0m0s     Throughput is lower than 80 requests/s for 120 seconds.            Remove 1 instance(s).   2   ",
        "In Progress   Tue, 05 Sep 2017 14:03:09 UTC   0s         Current instance number less than the minimum instance count.      Add 1 instance(s).      3   ",
        "              Tue, 05 Sep 2017 14:03:09 UTC   -250ms     Current instance number greater than the maximum instance count.   Remove 1 instance(s).   4   ",
        "Completed     Mon, 04 Sep 2017 09:00:00 UTC   1m0s       Recurring schedule Mon 9:00 AM triggered.                          Add 2 instance(s).      3   ",
        "Completed     Mon, 04 Sep 2017 21:00:00 UTC   1.5s       Specific date schedule Mon 9:00 PM triggered.                      Remove 2 instance(s).   1   ",
    };
    std::string expected;
    for (const auto& l : lines) expected += l + "\n";
    EXPECT_EQ(r.out, expected);
    auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kHistoryPath);
}

// The run's width decision reaches the table: a metric named by the service with
// an ambiguous-width character widens its column by one on an East Asian console.
TEST_F(CommandTest, HistoryTableTakesTheRunsWidthMode) {
    const std::string event = "Temp\xC2\xB0 is higher than 80 for 120 seconds.";  // 40 columns, or 41
    const std::string row = "Completed   Tue, 05 Sep 2017 14:03:09 UTC   1m30.5s    " + event +
                            "   Add 2 instance(s).   4   \n";
    auto header = [](std::size_t eventWidth) {
        return "Status      Start Time" + std::string(22, ' ') + "Duration   Event" +
               std::string(eventWidth - 5 + 3, ' ') + "Description" + std::string(10, ' ') + "Instances After   \n";
    };
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "East Asian console" : "other terminals");
        eastAsianWidth = wide;
        app("myapp");
        answer("GET", kHistoryPath, 200,
               R"({"data":[)" + historyRecord(kTue, kTue + 90500, "COMPLETED", 2, 4, "", "MetricBreach",
                                              "Temp\xC2\xB0", "upper") +
                   R"(],"timestamp":1504620200000})");
        auto r = run({"history-show", "myapp"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, header(wide ? 41 : 40) + row);
    }
}

TEST_F(CommandTest, HistoryTimeBoundsAreWholeSecondsTimesAThousand) {
    app("myapp");
    answer("GET", std::string(kHistoryPath) + "?endTime=1504591389000&startTime=1504620189000", 200,
           R"({"data":[],"timestamp":0})");
    answer("GET", std::string(kHistoryPath) + "?endTime=1504224000000", 200, R"({"data":[],"timestamp":0})");
    auto r = run({"history-show", "myapp", "--start-time=2017-09-05t14:03:09.789z", "--end-time",
                  "2017-09-05T14:03:09+0800"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "There is no scaling history record.\n");
    r = run({"history-show", "myapp", "--end-time=2017-09-01T00:00:00Z"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, std::string(kHistoryPath) + "?endTime=1504591389000&startTime=1504620189000");
    EXPECT_EQ(requests[1].target, std::string(kHistoryPath) + "?endTime=1504224000000");
}

TEST_F(CommandTest, HistoryFlagErrorsComeBeforeAnyRequest) {
    const std::string formats = "\nSupported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ";
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"history-show", "myapp", "--start-time=2017-09-05T14:03:09+08:00"},
         "Failed to process flag '--start-time'. Error: Unrecognized date time input: 2017-09-05T14:03:09+08:00" +
             formats},
        {{"history-show", "myapp", "--start-time", "2017-09-05 14:03:09z"},
         "Failed to process flag '--start-time'. Error: Unrecognized date time input: 2017-09-05 14:03:09Z" + formats},
        {{"history-show", "myapp", "--end-time="},
         "Failed to process flag '--end-time'. Error: Unrecognized date time input: " + formats},
        {{"history-show", "myapp", "--end-time=2017-04-31t00:00:00z", "--start-time=bad%s{{.input}}"},
         "Failed to process flag '--start-time'. Error: Unrecognized date time input: BAD%S{{.INPUT}}" + formats},
        {{"history-show", "ghost", "--end-time=2017-02-29T00:00:00Z"},
         "Failed to process flag '--end-time'. Error: Unrecognized date time input: 2017-02-29T00:00:00Z" + formats},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        expectFailure(run(c.args), c.text);
    }
    EXPECT_TRUE(transport->Requests().empty());
}

TEST_F(CommandTest, HistoryJSON) {
    app("myapp");
    answer("GET", kHistoryPath, 200,
           R"({"data":[)" + historyRecord(kTue, 0, "REALIZING", 1, 2, "", "MetricBreach", "Memory", "upper") +
               R"(],"timestamp":1504620200000,"page":1})");
    auto r = run({"history-show", "myapp", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "\t\"data\": [\n"
              "\t\t{\n"
              "\t\t\t\"startTime\": 1504620189000,\n"
              "\t\t\t\"endTime\": 0,\n"
              "\t\t\t\"status\": \"REALIZING\",\n"
              "\t\t\t\"errorCode\": \"\",\n"
              "\t\t\t\"instancesBefore\": 1,\n"
              "\t\t\t\"instancesAfter\": 2,\n"
              "\t\t\t\"scheduleType\": \"\",\n"
              "\t\t\t\"timezone\": \"UTC\",\n"
              "\t\t\t\"trigger\": {\n"
              "\t\t\t\t\"breachDuration\": 120,\n"
              "\t\t\t\t\"metrics\": \"Memory\",\n"
              "\t\t\t\t\"threshold\": 80,\n"
              "\t\t\t\t\"thresholdType\": \"upper\",\n"
              "\t\t\t\t\"triggerType\": \"MetricBreach\"\n"
              "\t\t\t}\n"
              "\t\t}\n"
              "\t],\n"
              "\t\"timestamp\": 1504620200000\n"
              "}\n");

    answer("GET", kHistoryPath, 200, R"({"timestamp":5})");
    r = run({"history-show", "myapp", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n\t\"data\": null,\n\t\"timestamp\": 5\n}\n");
}

TEST_F(CommandTest, HistoryWithoutRecords) {
    app("myapp");
    answer("GET", kHistoryPath, 200, R"({"data":null})");
    auto r = run({"history-show", "myapp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "There is no scaling history record.\n");
}

// ---------------------------------------------------------------------------
// policy-attach

TEST_F(CommandTest, AttachSendsTheDecodedPolicy) {
    app("myapp");
    answer("PUT", kPolicyPath, 200, "");
    struct Case {
        const char* name;
        const char* file;
        const char* body;
    } cases[] = {
        {"sorted and shortest",
         "\n{\n  \"instanceMinCount\": 1,\n  \"instanceMaxCount\": 5.0,\n  \"policyTriggers\": [{\"upperThreshold\": "
         "1e2, \"metricType\": \"Memory\"}]\n}\n",
         R"({"instanceMaxCount":5,"instanceMinCount":1,"policyTriggers":[{"metricType":"Memory","upperThreshold":100}]})"},
        {"empty object", "{}", "{}"},
        {"null", " null ", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeFile("policy.json", c.file);
        auto r = run({"policy-attach", "myapp", "-p", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "OK\nSuccessfully set auto-scaling policy of application 'myapp'.\n");
        auto requests = serviceRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "PUT");
        EXPECT_EQ(requests.back().target, kPolicyPath);
        EXPECT_EQ(requests.back().body, c.body);
    }
}

TEST_F(CommandTest, AttachRefusesBadFilesBeforeAnyRequest) {
    const char* refused[] = {"[]", "\"policy\"", "42", "{\"a\":", "{} {}", "\xEF\xBB\xBF{}", ""};
    for (const char* content : refused) {
        SCOPED_TRACE(content);
        const std::string file = writeFile("bad%s{{.FileName}}.json", content);
        expectFailure(run({"policy-attach", "myapp", "-p", file}), "Invalid contents of JSON file '" + file + "'.");
    }
    expectFailure(run({"policy-attach", "myapp", "-p", dir.file("missing.json")}),
                  "Failed to read policy file '" + dir.file("missing.json") + "'.");
    expectFailure(run({"policy-attach", "myapp", "-p", dir.path()}), "Failed to read policy file '" + dir.path() + "'.");
    expectFailure(run({"policy-attach", "myapp"}), "Please specify a JSON file.");
    expectFailure(run({"policy-attach", "myapp", "-p", ""}), "Please specify a JSON file.");
    expectFailure(run({"policy-attach", "-p", dir.file("missing.json")}), "Please specify the app name.");
    EXPECT_TRUE(transport->Requests().empty());
}

// What is not a regular file of sane size is refused as a missing file is: at once
// (a FIFO would wait for a writer for ever), without reading (/dev/zero and a large
// sparse file would fill the memory), and before any request. The test ending at
// all is the check that nothing blocked.
TEST_F(CommandTest, AttachRefusesWhatIsNotARegularFileOfSaneSizeAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX by nature: FIFOs, /dev/zero and sparse files";
#else
    const std::string fifo = dir.file("policy.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir.file("sparse.json");
    {
        file_helpers::Fd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::ftruncate(fd.get(), off_t{3} << 30), 0);  // 3 GiB, no block of it on disk
    }
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"a FIFO without a writer", fifo},
        {"an endless device", "/dev/zero"},
        {"a 3 GiB sparse file", sparse},
        {"a directory", dir.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure(run({"policy-attach", "myapp", "-p", c.path}), "Failed to read policy file '" + c.path + "'.");
    }
    EXPECT_TRUE(transport->Requests().empty());
#endif
}

TEST_F(CommandTest, AttachReadsARelativeNameFromTheWorkingDirectory) {
    app("myapp");
    answer("PUT", kPolicyPath, 201, "");
    writeFile("relative.json", R"({"b":1,"a":2})");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto r = run({"policy-attach", "myapp", "-p", "relative.json"});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"a":2,"b":1})");
}

// ---------------------------------------------------------------------------
// policy-detach, policy-enable, policy-disable

TEST_F(CommandTest, StatusChangesAndDetach) {
    app("myapp");
    answer("PUT", kStatusPath, 200, R"({"enable":true})");
    answer("DELETE", kPolicyPath, 200, "");
    struct Case {
        std::vector<std::string> args;
        const char* method;
        const char* path;
        const char* body;
        const char* out;
    } cases[] = {
        {{"policy-enable", "myapp"}, "PUT", kStatusPath, R"({"enable":true})",
         "OK\nThe auto-scaling policy of applicaiton 'myapp' is ENABLED.\n"},
        {{"policy-disable", "myapp"}, "PUT", kStatusPath, R"({"enable":false})",
         "OK\nThe auto-scaling policy of applicaiton 'myapp' is DISABLED.\n"},
        {{"policy-detach", "myapp"}, "DELETE", kPolicyPath, "",
         "OK\nSuccessfully delete auto-scaling policy of application 'myapp'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto before = serviceRequests().size();
        auto r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        auto requests = serviceRequests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, c.method);
        EXPECT_EQ(requests.back().target, c.path);
        EXPECT_EQ(requests.back().body, c.body);
    }
}

TEST_F(CommandTest, SuccessLinesInColour) {
    colours = true;
    app("myapp");
    answer("PUT", kStatusPath, 200, "{}");
    auto r = run({"policy-enable", "myapp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\x1b[32;1mOK\x1b[0m\nThe auto-scaling policy of applicaiton '\x1b[36;1mmyapp\x1b[0m' is ENABLED.\n");
}

// ---------------------------------------------------------------------------
// Answers and settings that try to move a request or show a secret.

TEST_F(CommandTest, AnIdentifierFromTheAnswerStaysInsideItsPathSegment) {
    struct Case {
        const char* guid;
        const char* target;  // as the service receives it
    } cases[] = {
        {"../../../admin/users/1", "/v1/autoscaler/apps/..%2F..%2F..%2Fadmin%2Fusers%2F1/policy"},
        {"..", "/v1/autoscaler/apps/%2E%2E/policy"},
        {"a?b#c%2F", "/v1/autoscaler/apps/a%3Fb%23c%252F/policy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid);
        app("myapp", c.guid);
        // Only the escaped target has a stub; it answers as a service that does not know it.
        answer("DELETE", c.target, 404, "not found", "text/plain");
        const auto before = serviceRequests().size();
        auto r = run({"policy-detach", "myapp"});
        auto requests = serviceRequests();
        ASSERT_EQ(requests.size(), before + 1) << r.err;
        EXPECT_EQ(requests.back().method, "DELETE");
        EXPECT_EQ(requests.back().target, c.target);
        EXPECT_EQ(requests.back().Field("Authorization"), "bearer access-1");
        // The detach fails instead of reporting OK.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CommandTest, APasswordInAConfiguredURLIsNotShownInTheConnectionError) {
    app("myapp");
    transport->Fail("GET", kPolicyPath, http::kind::DialRefused, "connect to 127.0.0.1:9: connection refused");
    {
        testsupport::ScopedEnv server("AS_SERVER", "http://bob:s3cret@127.0.0.1:9");
        auto r = run({"policy-show", "myapp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Get \"http://bob:***@127.0.0.1:9/v1/autoscaler/apps/app-guid/policy\": connect to "
                             "127.0.0.1:9: connection refused"),
                  std::string::npos)
            << r.err;
    }

    // A bad port in the same URL: the parse error names it masked too, and nothing is sent.
    testsupport::ScopedEnv server("AS_SERVER", "http://bob:s3cret@127.0.0.1:port");
    auto bad = run({"policy-show", "myapp"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find("s3cret"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("parse \"http://bob:***@127.0.0.1:port/v1/autoscaler/apps/app-guid/policy\""),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(serviceRequests().size(), 1u);
}

}  // namespace
}  // namespace as::commands
