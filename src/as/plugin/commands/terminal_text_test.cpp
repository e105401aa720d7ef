// Hostile texts in the services' answers, run as the host runs a command: what
// reaches the terminal carries their control characters written out (\u001b),
// never raw, while the plugin's own colours stay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/command_fixture.h"

namespace as::commands {
namespace {

using testsupport::CommandTest;
using testsupport::kDefaultsPath;
using testsupport::kHistoryPath;
using testsupport::kPolicyPath;
using testsupport::kStatusPath;
using ::testing::HasSubstr;
using ::testing::Not;

struct Hostile {
    const char* name;
    std::string raw;
    std::string shown;
};

const std::vector<Hostile>& hostileTexts() {
    static const std::vector<Hostile> texts{
        {"title and clear screen", "ENABLED\x1b]0;title\x07\x1b[2J", "ENABLED\\u001b]0;title\\u0007\\u001b[2J"},
        {"carriage return", "\rOK", "\\u000dOK"},
        {"backspaces and DEL", "FAILED\b\b\b\b\b\bOK\x7f", "FAILED\\u0008\\u0008\\u0008\\u0008\\u0008\\u0008OK\\u007f"},
        {"C1 control sequence", "\xc2\x9b" "2J\xc2\x9d" "0;t\xc2\x9c", "\\u009b2J\\u009d0;t\\u009c"},
    };
    return texts;
}

// The first byte a terminal would act on (C0 but line feed and tab, DEL, C1), or "".
std::string firstRawControl(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(s[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1)
            return "byte " + std::to_string(c) + " at " + std::to_string(i) + " in: " + s;
    }
    return "";
}

std::string policyWith(const std::string& text) {
    nlohmann::json policy{
        {"policyState", text},
        {"instanceMinCount", 1},
        {"instanceMaxCount", 5},
        {"policyTriggers",
         {{{"metricType", text}, {"breachDuration", 120}, {"lowerThreshold", 30}, {"upperThreshold", 80},
           {"instanceStepCountDown", 1}, {"instanceStepCountUp", 2}}}},
        {"schedules",
         {{"timezone", text},
          {"recurringSchedule",
           {{{"minInstCount", 1}, {"maxInstCount", 2}, {"repeatOn", "[\"1\"]"}, {"startTime", text},
             {"endTime", text}}}},
          {"specificDate",
           {{{"minInstCount", 3}, {"maxInstCount", 4}, {"startDate", text}, {"startTime", text}, {"endDate", text},
             {"endTime", text}}}}}},
    };
    return policy.dump();
}

TEST_F(CommandTest, ShowWritesEveryTextOfThePolicyEscaped) {
    app("myapp");
    for (const auto& h : hostileTexts()) {
        SCOPED_TRACE(h.name);
        answer("GET", kPolicyPath, 200, policyWith(h.raw));
        auto r = run({"policy-show", "myapp"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string& e = h.shown;
        EXPECT_EQ(r.out,
                  "The auto-scaling policy is now " + e + ".\n"
                  "The number of the application instances is limited from 1 to 5.\n"
                  "\n"
                  "Scaling Rule 1: " + e + " rule\n"
                  "  -Add 2 instance(s) if average " + e + " exceeds 80 for 120 seconds.\n"
                  "  -Remove 1 instance(s) if average " + e + " is below 30 for 120 seconds.\n"
                  "\n"
                  "\n"
                  "Schedule(s) in " + e + ":\n"
                  "\n"
                  "Recurring Schedule(s):\n"
                  "  -The number of application instances is limited from 1 to 2 during " + e + " ~ " + e +
                  " every Mon.\n"
                  "\n"
                  "Specific Date(s)\n"
                  "  -The number of the application instances is limited from 3 to 4 during " + e + ", " + e +
                  " ~ " + e + ", " + e + ".\n");
        EXPECT_EQ(firstRawControl(r.out), "");
    }
}

TEST_F(CommandTest, ShowJSONIsLeftAsTheJSONWriterEscapesIt) {
    app("myapp");
    answer("GET", kPolicyPath, 200, policyWith("ENABLED\x1b[2J\r"));
    auto r = run({"policy-show", "myapp", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"policyState\": \"ENABLED\\u001b[2J\\r\""));
    EXPECT_EQ(firstRawControl(r.out), "");
}

TEST_F(CommandTest, HistoryTableCellsFromTheAnswerAreEscaped) {
    app("myapp");
    for (const auto& h : hostileTexts()) {
        SCOPED_TRACE(h.name);
        nlohmann::json record{{"startTime", 1504620189000LL}, {"endTime", 1504620279500LL},
                              {"status", h.raw},          {"instancesBefore", 2},
                              {"instancesAfter", 3},      {"scheduleType", ""},
                              {"timezone", h.raw},        {"errorCode", h.raw},
                              {"trigger",
                               {{"metrics", h.raw},
                                {"threshold", 80},
                                {"thresholdType", "upper"},
                                {"breachDuration", 120},
                                {"triggerType", h.raw}}}};
        answer("GET", kHistoryPath, 200, nlohmann::json{{"data", {record}}}.dump());
        auto r = run({"history-show", "myapp"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(firstRawControl(r.out), "");
        // Unknown statuses show nothing; the metric is the one text shown as sent.
        const std::string row = "         Tue, 05 Sep 2017 14:03:09 UTC   1m30.5s    " + h.shown +
                                " is higher than 80 for 120 seconds.   Add 1 instance(s).   3   \n";
        ASSERT_GE(r.out.size(), row.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - row.size()), row);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }
}

// The failure paths: the service's "error" member, the Cloud Foundry API's error
// body, and bodies that are not JSON, for every command that reports them.
struct FailingCommand {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    const char* path;
    std::string prefix;  // the command's own message before the server's text
};

TEST_F(CommandTest, EveryErrorPathShowsTheServerTextEscaped) {
    const std::string policyFile = writeFile("policy.json", R"({"instanceMinCount":1})");
    const std::vector<FailingCommand> commands{
        {"policy-show", {"policy-show", "myapp"}, "GET", kPolicyPath,
         "Error when trying to get auto-scaling policy of application 'myapp'.\nError: "},
        {"history-show", {"history-show", "myapp"}, "GET", kHistoryPath,
         "Error when trying to query auto-scaling policy. Error: "},
        {"policy-attach", {"policy-attach", "myapp", "-p", policyFile}, "PUT", kPolicyPath,
         "Error when sending request to set auto-scaling policy of application 'myapp'.\n"},
        {"policy-detach", {"policy-detach", "myapp"}, "DELETE", kPolicyPath,
         "Error when sending request to delete auto-scaling policy of application 'myapp'.\n"},
        {"policy-enable", {"policy-enable", "myapp"}, "PUT", kStatusPath,
         "Error when sending request to enable auto-scaling policy of application 'myapp'.\n"},
        {"policy-disable", {"policy-disable", "myapp"}, "PUT", kStatusPath,
         "Error when sending request to disable auto-scaling policy of application 'myapp'.\n"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        for (const auto& h : hostileTexts()) {
            SCOPED_TRACE(h.name);
            app("myapp");
            answer(c.method, c.path, 404, nlohmann::json{{"error", h.raw + "\nnext"}}.dump());
            expectFailure(run(c.args), c.prefix + h.shown + "\nnext");

            answer(c.method, c.path, 502, h.raw, "text/html");
            expectFailure(run(c.args), c.prefix + "Error response from server. Status code: 502; message: " + h.shown);

            // The application query fails before the service is asked.
            appsAnswer("myapp", 404,
                       nlohmann::json{{"code", 10000}, {"description", h.raw}, {"error_code", "CF-" + h.raw}}.dump());
            expectFailure(run(c.args), "Code: 10000\nErrorCode: CF-" + h.shown + "\nDescription: " + h.shown);
            appsAnswer("myapp", 500, h.raw, "text/plain");
            expectFailure(run(c.args), "Error response from server. Status code: 500; message: " + h.shown);
        }
    }
}

// A server's text in an error is shown as a person reads it: a password in a URL
// masked, CR LF as a line break (a lone CR stays written out).
TEST_F(CommandTest, ServerTextsInErrorsMaskURLPasswordsAndBreakLinesAtCRLF) {
    const std::string prefix = "Error when trying to get auto-scaling policy of application 'myapp'.\nError: ";
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* contentType;
        std::string shown;
    } cases[] = {
        {"service error member", 404, R"({"error":"moved, see https://ops:hunter2@status.example/x\r\nbye\r"})",
         "application/json", "moved, see https://ops:***@status.example/x\nbye\\u000d"},
        {"error page", 502, "<html>\r\n<p>https://ops:hunter2@status.example/</p>\r\n</html>\r\n", "text/html",
         "Error response from server. Status code: 502; message: <html>\n<p>https://ops:***@status.example/</p>\n"
         "</html>\n"},
        {"JSON body without an error member", 500, R"({"detail":"http://u:pw@h/a"})", "application/json",
         "Error response from server. Status code: 500; message: {\"detail\":\"http://u:***@h/a\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app("myapp");
        answer("GET", kPolicyPath, c.status, c.body, c.contentType);
        expectFailure(run({"policy-show", "myapp"}), prefix + c.shown);
    }
    appsAnswer("myapp", 404,
               nlohmann::json{{"code", 10000},
                              {"description", "moved to http://u:pw@api.example/v2\r\nbye"},
                              {"error_code", "CF-Moved"}}
                   .dump());
    expectFailure(run({"policy-show", "myapp"}),
                  "Code: 10000\nErrorCode: CF-Moved\nDescription: moved to http://u:***@api.example/v2\nbye");
}

TEST_F(CommandTest, OwnColoursStayAroundAnEscapedServerText) {
    colours = true;
    app("myapp");
    answer("DELETE", kPolicyPath, 400, R"({"error":"bad\u001b[31m"})");
    auto r = run({"policy-detach", "myapp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "\x1b[31;1mFAILED\x1b[0m\n"
              "Error when sending request to delete auto-scaling policy of application '\x1b[36;1mmyapp\x1b[0m'.\n"
              "bad\\u001b[31m\n\n");
}

// The host's token refresh escapes the token service's text (the process test of
// the refresh has a real token service); the command shows it inside its own
// message as it comes, and does not send the request again.
TEST_F(CommandTest, RefreshFailureIsShownInsideTheCommandError) {
    context.cf.refresh = types::Fail(
        "Remote server error. Status code: 500, error code: server\\u000d_error, message: "
        "down\\u001b]0;pwned\\u0007");
    app("myapp");
    answer("GET", kPolicyPath, 401, R"({"error":"expired"})");
    auto r = run({"policy-show", "myapp"});
    expectFailure(r,
                  "Error when trying to get auto-scaling policy of application 'myapp'.\nError: "
                  "\nAuthentication failed. Unable to refresh auth token: Remote server error. Status code: 500, "
                  "error code: server\\u000d_error, message: down\\u001b]0;pwned\\u0007. Try again later.\n");
    EXPECT_EQ(context.cf.refreshes, 1);
    EXPECT_EQ(serviceRequests().size(), 1u);
}

TEST_F(CommandTest, LongErrorPageIsCutAtACharacterBoundary) {
    // 999 bytes, then a two-byte character across the 1000-byte mark, then more.
    const std::string page = std::string(999, 'a') + "\xc3\xa9" + std::string(200 * 1024, 'b');
    app("myapp");
    answer("GET", kPolicyPath, 500, page, "text/html");
    const std::size_t leftOut = page.size() - 999;
    expectFailure(run({"policy-show", "myapp"}),
                  "Error when trying to get auto-scaling policy of application 'myapp'.\nError: "
                  "Error response from server. Status code: 500; message: " +
                      std::string(999, 'a') + " ... (" + std::to_string(leftOut) + " bytes left out)");

    // A page of exactly the limit is shown whole.
    answer("GET", kPolicyPath, 500, std::string(1000, 'c'), "text/html");
    expectFailure(run({"policy-show", "myapp"}),
                  "Error when trying to get auto-scaling policy of application 'myapp'.\nError: "
                  "Error response from server. Status code: 500; message: " +
                      std::string(1000, 'c'));
}

TEST_F(CommandTest, CreateShowsTheServiceChoicesEscaped) {
    answer("GET", kDefaultsPath, 200,
           nlohmann::json{{"policyTriggers", {{{"statWindow", "120,60,3600,seconds"}}}},
                          {"AppType-Metric-Mapping",
                           {{"Go\x1b[2J", {"Mem\x1b]0;t\x07"}}, {"Rust\r", nlohmann::json::array()}}}}
               .dump());
    // Limits 1 and 2, then the first application type; the answers end there.
    auto r = run({"policy-create"}, "1\n2\n0\n");
    EXPECT_EQ(firstRawControl(r.out), "");
    EXPECT_THAT(r.out, HasSubstr("[0] Go\\u001b[2J\n[1] Rust\\u000d\n"));
    EXPECT_THAT(r.out, HasSubstr("[0] Mem\\u001b]0;t\\u0007\n"));

    // The type without metrics is named in the error.
    r = run({"policy-create"}, "1\n2\n1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("has an empty metric list for application type \"Rust\\u000d\"."));
    EXPECT_EQ(firstRawControl(r.err), "");
}

}  // namespace
}  // namespace as::commands
