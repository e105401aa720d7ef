// The Windows executable against the Linux sandbox: each command gives the bytes
// the Linux executable gives in the same situation (standard output, standard
// error, exit status), and what only Windows has (the home from USERPROFILE, a
// "~\" save path) works. These run when the executable under test is a Windows
// one (AS_TEST_BINARY ending in .exe, started by AS_TEST_EMULATOR); elsewhere they
// are skipped.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "state.h"
#include "test_support.h"
#include "testing/helpers.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;
using ::testing::HasSubstr;

bool WindowsExecutable() { return testsupport::BinaryPath().ends_with(".exe"); }

const std::string kPolicy = R"({
  "instanceMinCount": 3,
  "instanceMaxCount": 6,
  "policyTriggers": [{"metricType": "Memory", "statWindow": 300, "breachDuration": 600, "lowerThreshold": 30,
    "upperThreshold": 80, "instanceStepCountDown": 1, "instanceStepCountUp": 2, "stepDownCoolDownSecs": 600,
    "stepUpCoolDownSecs": 600}],
  "schedules": {"timezone": "(GMT +09:00) Asia/Tokyo",
    "recurringSchedule": [{"type": "RECURRING", "minInstCount": 4, "maxInstCount": 6,
      "repeatOn": "[\"1\",\"3\",\"5\"]", "startTime": "9:05", "endTime": "18:00", "timeZone": ""}],
    "specificDate": [{"type": "SPECIFICDATE", "minInstCount": 3, "maxInstCount": 5, "startDate": "2030-02-28",
      "startTime": "10:00", "endDate": "2030-03-01", "endTime": "09:00", "timeZone": ""}]}
})";

// Answers to policy-create: 3 to 6 instances, Java, Memory, every default, no second
// rule, no schedules, and then the save path.
const std::string kCreateAnswers = "3\n6\n0\n0\n\n\n0\n\n0\n\n\n\n\n\nn\nn\n";

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WindowsExecutable()) GTEST_SKIP() << "the executable under test is not a Windows one";
        sandbox_ = std::make_unique<sandbox::testing::Child>(dir_.file("state.json"));
        url_ = "http://127.0.0.1:" + std::to_string(sandbox_->port());
        Login("en_US");
    }

    void Login(const std::string& locale) {
        auto r = testsupport::RunProgram(AS_SANDBOX_BINARY, {"login", "--config-home", ConfigHome(), "--url", url_,
                                                             "--locale", locale});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string ConfigHome() const { return dir_.file("config-home"); }

    testsupport::RunOptions Options(std::map<std::string, std::optional<std::string>> env, std::string input) const {
        testsupport::RunOptions o;
        o.env = {{"NUVRACLOUD_CONFIG_HOME", ConfigHome()}, {"AS_SERVER", url_}, {"TZ", "UTC"},
                 {"NUVRACLOUD_COLOR", "false"}};
        for (auto& [k, v] : env) o.env[k] = v;
        o.stdinData = std::move(input);
        return o;
    }

    RunResult OnWindows(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
                        std::string input = "") const {
        return testsupport::Run(args, Options(std::move(env), std::move(input)));
    }
    RunResult OnLinux(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
                      std::string input = "") const {
        return testsupport::RunProgram(AS_BINARY, args, Options(std::move(env), std::move(input)));
    }

    // Runs the command with both executables, the Linux one first, and expects the
    // same bytes and status; answers the Linux run. `normalise` takes out what
    // differs between any two runs (the answer's time stamp).
    RunResult ExpectSame(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
                         const std::string& input = "", std::string (*normalise)(const std::string&) = nullptr) {
        std::string what;
        for (const auto& a : args) what += a + " ";
        SCOPED_TRACE(what);
        const RunResult linux = OnLinux(args, env, input);
        const RunResult windows = OnWindows(args, env, input);
        EXPECT_EQ(windows.status, linux.status);
        EXPECT_EQ(normalise ? normalise(windows.out) : windows.out, normalise ? normalise(linux.out) : linux.out);
        EXPECT_EQ(windows.err, linux.err);
        EXPECT_EQ(windows.out.find('\r'), std::string::npos) << "line feeds stay line feeds";
        return linux;
    }

    ScopedTempDir dir_;
    std::unique_ptr<sandbox::testing::Child> sandbox_;
    std::string url_;
};

// The history is asked up to an hour ago: the sandbox's newest event is still in
// progress, and its duration is measured to the moment of each run.
std::string HistoryUntilAnHourAgo() {
    const std::time_t t = std::time(nullptr) - 3600;
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "--end-time=%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string WithoutTimestamp(const std::string& out) {
    json doc = json::parse(out, nullptr, false);
    if (doc.is_object()) doc.erase("timestamp");
    return doc.dump();
}

TEST_F(Windows, EveryCommandGivesTheLinuxExecutablesBytes) {
    EXPECT_EQ(ExpectSame({"SendMetadata"}).status, 0);
    EXPECT_EQ(ExpectSame({"policy-show", "myapp"}).status, 1);  // no policy yet: the failure text
    const std::string policy = dir_.file("policy.json");
    WriteFile(policy, kPolicy);
    EXPECT_EQ(ExpectSame({"policy-attach", "myapp", "-p", policy}).status, 0);
    EXPECT_EQ(ExpectSame({"policy-show", "myapp"}).status, 0);
    EXPECT_EQ(ExpectSame({"policy-show", "myapp", "--json"}).status, 0);
    // Colour into a pipe when asked for: the same SGR bytes.
    EXPECT_THAT(ExpectSame({"policy-enable", "myapp"}, {{"NUVRACLOUD_COLOR", "true"}}).out, HasSubstr("\x1b["));
    const std::string until = HistoryUntilAnHourAgo();
    EXPECT_THAT(ExpectSame({"history-show", "billing-api", until}).out, HasSubstr("Completed"));
    EXPECT_EQ(ExpectSame({"history-show", "billing-api", until}, {{"NUVRACLOUD_COLOR", "true"}}).status, 0);
    EXPECT_EQ(ExpectSame({"history-show", "billing-api", "--json"}, {}, "", WithoutTimestamp).status, 0);
    EXPECT_EQ(ExpectSame({"policy-disable", "myapp"}).status, 0);
    EXPECT_EQ(ExpectSame({"policy-enable", "myapp"}).status, 0);
    EXPECT_THAT(ExpectSame({"policy-create"}, {}, kCreateAnswers + "\n").out,  // printed, not saved
                HasSubstr("\"instanceMaxCount\": 6"));
    EXPECT_EQ(ExpectSame({"policy-show", "nosuchapp"}).status, 1);
    EXPECT_EQ(ExpectSame({"policy-bogus"}).status, 3);

    // Detaching twice would fail the second time: each executable detaches its own.
    auto linux = OnLinux({"policy-detach", "myapp"});
    ASSERT_EQ(linux.status, 0) << linux.err;
    ASSERT_EQ(OnLinux({"policy-attach", "myapp", "-p", policy}).status, 0);
    auto windows = OnWindows({"policy-detach", "myapp"});
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);

    // Help names the program as it was started, which on Windows ends in ".exe".
    auto help = OnWindows({"help", "policy-show"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("USAGE:\n   auto-scaling.exe policy-show [command options]"));
}

// The table's columns are display columns: Japanese headers and texts, twice as wide
// as their characters, line up alike.
TEST_F(Windows, JapaneseHistoryTableLinesUpAsOnLinux) {
    ASSERT_NO_FATAL_FAILURE(Login("ja_JP"));
    const std::string until = HistoryUntilAnHourAgo();
    ExpectSame({"history-show", "billing-api", until}, {{"LANG", "ja_JP.UTF-8"}});
    auto r = OnWindows({"history-show", "billing-api", until}, {{"LANG", "ja_JP.UTF-8"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("開始時刻"));  // a Japanese header
}

// A path of this machine as the Windows program sees it (Wine's drive Z: is "/").
std::string WindowsPath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

// Without HOME, "~\" is the home that USERPROFILE names when HOMEDRIVE and
// HOMEPATH are not set, and the file is saved there. Wine sets all three for the
// first Windows process from its own profile, so the run goes through cmd, which
// passes on the environment it is told.
TEST_F(Windows, PolicyCreateSavesUnderTheHomeFromUSERPROFILE) {
    const std::string home = dir_.file("profile");
    std::filesystem::create_directories(home);
    const char* emulator = std::getenv("AS_TEST_EMULATOR");
    ASSERT_TRUE(emulator && *emulator);
    const std::string line = "set HOME=&& set HOMEDRIVE=&& set HOMEPATH=&& set USERPROFILE=" + WindowsPath(home) +
                             "&& " + WindowsPath(testsupport::BinaryPath()) + " policy-create";
    auto r = testsupport::RunProgram(emulator, {"cmd", "/c", line}, Options({}, kCreateAnswers + "~\\policy.json\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json saved = json::parse(ReadFile(home + "/policy.json"));
    EXPECT_EQ(saved["instanceMinCount"], 3);
    EXPECT_EQ(saved["instanceMaxCount"], 6);
}

// An expired access token is refreshed at the token service and the new pair is
// written back into the host's file, which keeps what the plugin does not know.
TEST_F(Windows, ExpiredTokenIsRefreshedAndSaved) {
    sandbox_.reset();
    sandbox_ = std::make_unique<sandbox::testing::Child>(dir_.file("state.json"),
                                                         std::vector<std::string>{"--token-ttl", "2"});
    url_ = "http://127.0.0.1:" + std::to_string(sandbox_->port());
    ASSERT_NO_FATAL_FAILURE(Login("en_US"));
    const std::string cfFile = ConfigHome() + "/.cf/config.json";
    json cf = json::parse(ReadFile(cfFile));
    cf["SomethingTheHostKeeps"] = "kept";
    WriteFile(cfFile, cf.dump());
    const std::string before = cf["AccessToken"];
    ASSERT_TRUE(sandbox::testing::WaitUntilRefused(sandbox_->port(), before)) << "the access token did not expire";
    auto r = OnWindows({"policy-show", "billing-api"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("The auto-scaling policy is now ENABLED."));
    const json after = json::parse(ReadFile(cfFile));
    EXPECT_NE(after["AccessToken"], before);
    EXPECT_EQ(after["SomethingTheHostKeeps"], "kept");
}

}  // namespace
