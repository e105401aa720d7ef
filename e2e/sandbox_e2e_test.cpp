// The built plugin run as the host runs it, against the built sandbox as a child
// process: every command (policy-create included) through its success and failure
// paths, the token refresh with the host's file rewritten, tracing, TLS, refused
// connections, a real proxy, the locales and colour. Each test has its own sandbox, port and configuration
// home; the sandbox and the proxy are killed and reaped when the test ends.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "testing/loopback_servers.h"
#include "state.h"
#include "test_support.h"
#include "testing/helpers.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kTip =
    "TIP: If you are behind a firewall and require an HTTP proxy, verify the https_proxy environment variable is "
    "correctly set. Else, check your network connection.";

// Seeded policy of billing-api, as policy-show begins it.
const std::string kBillingSummaryStart =
    "The auto-scaling policy is now ENABLED.\n"
    "The number of the application instances is limited from 2 to 6.\n"
    "\n"
    "Scaling Rule 1: Response Time rule\n";

const std::string kMemoryPolicy = R"({
  "instanceMinCount": 3,
  "instanceMaxCount": 6,
  "policyTriggers": [{"metricType": "Memory", "statWindow": 300, "breachDuration": 600, "lowerThreshold": 30,
    "upperThreshold": 80, "instanceStepCountDown": 1, "instanceStepCountUp": 2, "stepDownCoolDownSecs": 600,
    "stepUpCoolDownSecs": 600}]
})";

std::string Decolorize(std::string s) {
    static const RE2 codes("\x1b\\[[0-9;]*m");
    RE2::GlobalReplace(&s, codes, "");
    return s;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class EndToEnd : public ::testing::Test {
protected:
    // Starts the sandbox with `serveArgs` and logs in to it with `loginArgs`.
    void StartSandbox(std::vector<std::string> serveArgs = {}, const std::vector<std::string>& loginArgs = {}) {
        tls_ = std::find(serveArgs.begin(), serveArgs.end(), "--tls") != serveArgs.end();
        sandbox_ = std::make_unique<sandbox::testing::Child>(StateFile(), serveArgs);
        port_ = sandbox_->port();
        Login(loginArgs);
    }
    // Kills and reaps it; its address stays in the files and in URL().
    void StopSandbox() { sandbox_.reset(); }

    // as-sandbox login into this test's configuration home.
    void Login(const std::vector<std::string>& extra = {}) {
        // English unless the test asks otherwise: the plugin would take the system's.
        std::vector<std::string> args{"login", "--config-home", ConfigHome(), "--url", URL(), "--locale", "en_US"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = testsupport::RunProgram(AS_SANDBOX_BINARY, args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string StateFile() const { return dir_.file("state.json"); }
    std::string ConfigHome() const { return dir_.file("config-home"); }
    std::string CFFile() const { return ConfigHome() + "/.cf/config.json"; }
    std::string URL() const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }
    int Port() const { return port_; }

    // The plugin with this test's configuration home and the sandbox as its service.
    RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
                  const std::string& input = "") {
        testsupport::RunOptions o;
        o.env = {{"NUVRACLOUD_CONFIG_HOME", ConfigHome()},
                 {"AS_SERVER", URL()},
                 {"TZ", "UTC"},
                 {"NUVRACLOUD_COLOR", "false"}};
        for (auto& [k, v] : env) o.env[k] = v;
        o.stdinData = input;
        return testsupport::Run(args, o);
    }

    std::string WritePolicy(const std::string& name, const std::string& content) {
        WriteFile(dir_.file(name), content);
        return dir_.file(name);
    }

    ScopedTempDir dir_;
    std::unique_ptr<sandbox::testing::Child> sandbox_;
    bool tls_ = false;
    int port_ = 0;
};

void ExpectOK(const RunResult& r, const std::string& out) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out);
}

void ExpectFailure(const RunResult& r, const std::string& text) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "FAILED\n" + text + "\n\n");
}

// ---------------------------------------------------------------------------
// Every command against the sandbox, in the order a user would meet them.

TEST_F(EndToEnd, TourOfEveryCommand) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const std::string noPolicy = "No policy is attached to this application.";

    ExpectFailure(Run({"policy-show", "myapp"}),
                  "Error when trying to get auto-scaling policy of application 'myapp'.\nError: " + noPolicy);
    for (const char* op : {"enable", "disable"}) {
        SCOPED_TRACE(op);
        ExpectFailure(Run({std::string("policy-") + op, "myapp"}),
                      std::string("Error when sending request to ") + op +
                          " auto-scaling policy of application 'myapp'.\n" + noPolicy);
    }
    ExpectFailure(Run({"policy-detach", "myapp"}),
                  "Error when sending request to delete auto-scaling policy of application 'myapp'.\n" + noPolicy);

    // The service judges the policy; its reason comes after the command's own line.
    auto bad = Run({"policy-attach", "myapp", "-p", WritePolicy("bad.json", R"({"instanceMinCount":0})")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, StartsWith("FAILED\nError when sending request to set auto-scaling policy of application "
                                    "'myapp'.\n"));
    EXPECT_THAT(bad.err, HasSubstr("instanceMinCount"));

    // policy-create takes its defaults and limits from the service, and what it
    // writes the service accepts. Answers: 3 to 6 instances, Java, Memory, every
    // default, capacity steps, no second rule, no schedules.
    const std::string created = dir_.file("created.json");
    auto create = Run({"policy-create"}, {},
                      "3\n6\n0\n0\n\n\n0\n\n0\n\n\n\n\n\nn\nn\n" + created + "\n");
    ASSERT_EQ(create.status, 0) << create.out << create.err;
    EXPECT_THAT(create.out, HasSubstr("Statistic window in seconds([60...3600] seconds, default: 300 seconds)> \n"));
    json policy = json::parse(ReadFile(created));
    EXPECT_EQ(policy["instanceMinCount"], 3);
    EXPECT_EQ(policy["instanceMaxCount"], 6);
    ASSERT_EQ(policy["policyTriggers"].size(), 1u) << policy;
    EXPECT_EQ(policy["policyTriggers"][0],
              (json{{"metricType", "Memory"}, {"statWindow", 300}, {"breachDuration", 600}, {"lowerThreshold", 30},
                    {"upperThreshold", 80}, {"instanceStepCountDown", 1}, {"instanceStepCountUp", 1},
                    {"stepDownCoolDownSecs", 600}, {"stepUpCoolDownSecs", 600},
                    {"scaleInAdjustment", "changeCapacity"}, {"scaleOutAdjustment", "changeCapacity"}}));
    ExpectOK(Run({"policy-attach", "billing-api", "-p", created}),
             "OK\nSuccessfully set auto-scaling policy of application 'billing-api'.\n");

    const std::time_t tourStart = std::time(nullptr);
    ExpectOK(Run({"policy-attach", "myapp", "-p", WritePolicy("policy.json", kMemoryPolicy)}),
             "OK\nSuccessfully set auto-scaling policy of application 'myapp'.\n");
    const std::string summary =
        "The number of the application instances is limited from 3 to 6.\n"
        "\n"
        "Scaling Rule 1: Memory rule\n"
        "  -Add 2 instance(s) if average Memory exceeds 80% for 600 seconds.\n"
        "  -Remove 1 instance(s) if average Memory is below 30% for 600 seconds.\n";
    ExpectOK(Run({"policy-show", "myapp"}), "The auto-scaling policy is now ENABLED.\n" + summary);

    // The JSON form is the service's document, and can be attached again as it is.
    auto shown = Run({"policy-show", "myapp", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    json doc = json::parse(shown.out);
    EXPECT_EQ(doc["policyState"], "ENABLED");
    EXPECT_FALSE(doc["policyId"].get<std::string>().empty());
    EXPECT_EQ(doc["policyTriggers"], json::parse(kMemoryPolicy)["policyTriggers"]);
    EXPECT_TRUE(doc["schedules"].is_null());
    ExpectOK(Run({"policy-attach", "myapp", "-p", WritePolicy("shown.json", shown.out)}),
             "OK\nSuccessfully set auto-scaling policy of application 'myapp'.\n");

    ExpectOK(Run({"policy-disable", "myapp"}), "OK\nThe auto-scaling policy of applicaiton 'myapp' is DISABLED.\n");
    ExpectOK(Run({"policy-show", "myapp"}), "The auto-scaling policy is now DISABLED.\n" + summary);
    ExpectOK(Run({"policy-enable", "myapp"}), "OK\nThe auto-scaling policy of applicaiton 'myapp' is ENABLED.\n");

    // Attaching raised myapp from 2 instances to the minimum of 3: the newest event,
    // above the sandbox's sample ones.
    auto history = Run({"history-show", "myapp"});
    ASSERT_EQ(history.status, 0) << history.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = history.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(history.out.substr(at, nl - at));
    ASSERT_GE(lines.size(), 3u) << history.out;
    EXPECT_THAT(lines[0], StartsWith("Status      Start Time "));
    EXPECT_THAT(lines[1], StartsWith("Completed   "));
    EXPECT_THAT(lines[1], HasSubstr(" UTC   0s         Current instance number less than the minimum instance count."));
    EXPECT_THAT(lines[1], EndsWith("Add 1 instance(s).      3   "));
    EXPECT_THAT(history.out, HasSubstr("Recurring schedule"));  // a seeded event

    // A time range from the tour's start holds only that event.
    std::tm utc{};
    ::gmtime_r(&tourStart, &utc);
    char since[32];
    std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", &utc);
    auto range = Run({"history-show", "myapp", std::string("--start-time=") + since});
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_EQ(Count(range.out, "\n"), 2u) << range.out;
    EXPECT_THAT(range.out, HasSubstr("Current instance number less than the minimum instance count."));
    auto rangeJSON = Run({"history-show", "myapp", std::string("--start-time=") + since, "--json"});
    ASSERT_EQ(rangeJSON.status, 0) << rangeJSON.err;
    json events = json::parse(rangeJSON.out)["data"];
    ASSERT_EQ(events.size(), 1u) << rangeJSON.out;
    EXPECT_EQ(events[0]["instancesBefore"], 2);
    EXPECT_EQ(events[0]["instancesAfter"], 3);
    EXPECT_EQ(events[0]["trigger"]["triggerType"], "PolicyChange");
    ExpectOK(Run({"history-show", "myapp", "--end-time=2001-01-01T00:00:00Z"}), "There is no scaling history record.\n");

    ExpectOK(Run({"policy-detach", "myapp"}), "OK\nSuccessfully delete auto-scaling policy of application 'myapp'.\n");
    ExpectFailure(Run({"policy-detach", "myapp"}),
                  "Error when sending request to delete auto-scaling policy of application 'myapp'.\n" + noPolicy);

    // Applications are looked up in the targeted space only.
    ExpectFailure(Run({"policy-show", "reports"}), "Cannot find application 'reports'.");
    ASSERT_NO_FATAL_FAILURE(Login({"--space", "staging"}));
    ExpectFailure(Run({"policy-show", "reports"}),
                  "Error when trying to get auto-scaling policy of application 'reports'.\nError: " + noPolicy);

    // And the state outlives the sandbox: the created policy is still on billing-api
    // after a restart.
    StopSandbox();
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    auto billing = Run({"policy-show", "billing-api"});
    EXPECT_EQ(billing.status, 0) << billing.err;
    EXPECT_THAT(billing.out, StartsWith("The auto-scaling policy is now ENABLED.\n"
                                        "The number of the application instances is limited from 3 to 6.\n"
                                        "\n"
                                        "Scaling Rule 1: Memory rule\n"));
}

// ---------------------------------------------------------------------------
// Token refresh and tracing

class Refresh : public EndToEnd {
protected:
    // Waits until the sandbox refuses the access token in the host's file.
    void WaitForExpiry() {
        const std::string token = json::parse(ReadFile(CFFile()))["AccessToken"];
        ASSERT_TRUE(sandbox::testing::WaitUntilRefused(Port(), token)) << "the access token did not expire";
    }
};

TEST_F(Refresh, ExpiredTokenIsRefreshedTheFileRewrittenAndTheTraceMasked) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--token-ttl", "2"}));
    // Members the plugin does not know must survive its rewrite of the file.
    json cf = json::parse(ReadFile(CFFile()));
    cf["ExtraSetting"] = {{"kept", json::array({1, "two"})}};
    WriteFile(CFFile(), cf.dump(2));
    const std::string oldAccess = cf["AccessToken"], oldRefresh = cf["RefreshToken"];
    ASSERT_NO_FATAL_FAILURE(WaitForExpiry());

    const std::string trace = dir_.file("trace.log");
    auto r = Run({"policy-show", "billing-api"}, {{"NUVRACLOUD_TRACE", trace}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith(kBillingSummaryStart));

    json after = json::parse(ReadFile(CFFile()));
    const std::string newAccess = after["AccessToken"], newRefresh = after["RefreshToken"];
    EXPECT_THAT(newAccess, StartsWith("bearer "));
    EXPECT_NE(newAccess, oldAccess);
    EXPECT_FALSE(newRefresh.empty());
    EXPECT_NE(newRefresh, oldRefresh);
    EXPECT_EQ(after["ExtraSetting"], cf["ExtraSetting"]);
    for (const char* key : {"Target", "AuthorizationEndpoint", "SpaceFields", "OrganizationFields", "ConfigVersion"})
        EXPECT_EQ(after[key], cf[key]) << key;
    struct stat st {};
    ASSERT_EQ(::stat(CFFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The service saw the expired token (401) and then the new one, and no token is
    // in the trace in the clear.
    const std::string log = ReadFile(trace);
    EXPECT_THAT(log, HasSubstr("401"));
    EXPECT_GE(Count(log, "Authorization: [PRIVATE DATA HIDDEN]"), 3u) << log;
    for (const std::string& secret : {oldAccess.substr(7), newAccess.substr(7), oldRefresh, newRefresh})
        EXPECT_THAT(log, Not(HasSubstr(secret)));

    // The new pair works on its own: the next run needs no refresh.
    r = Run({"policy-show", "billing-api"}, {{"NUVRACLOUD_TRACE", "true"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr(" 401 ")));
    EXPECT_EQ(json::parse(ReadFile(CFFile()))["AccessToken"], newAccess);
}

// The refresh happens at the first request, the application query, whose failure
// the commands pass on as it is.
TEST_F(Refresh, RefusedRefreshTokenFailsTheCommandAndSavesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--token-ttl", "2"}));
    json cf = json::parse(ReadFile(CFFile()));
    cf["RefreshToken"] = "not-a-token-the-sandbox-issued";
    WriteFile(CFFile(), cf.dump());
    ASSERT_NO_FATAL_FAILURE(WaitForExpiry());
    auto r = Run({"policy-show", "billing-api"});
    ExpectFailure(r,
                  "\nAuthentication failed. Unable to refresh auth token: Invalid grant type: Invalid refresh token: "
                  "the token is malformed. Try again later.\n");
    json after = json::parse(ReadFile(CFFile()));
    EXPECT_EQ(after["AccessToken"], cf["AccessToken"]) << "nothing is saved after a refused refresh";
    EXPECT_EQ(after["RefreshToken"], cf["RefreshToken"]);
}

// Parallel runs share one login. With refresh tokens that work once, runs that all
// refresh at the same time would spend the same refresh token and log the user out:
// under the file's lock, one run refreshes and the others take its new pair.
TEST_F(Refresh, ParallelRunsWithAnExpiredTokenAllSucceedAndKeepTheLogin) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--token-ttl", "2"}));
    const std::string before = json::parse(ReadFile(CFFile()))["RefreshToken"];
    ASSERT_NO_FATAL_FAILURE(WaitForExpiry());
    constexpr int kRuns = 20;
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) runs.emplace_back([&, i] { results[i] = Run({"policy-show", "billing-api"}); });
    for (auto& t : runs) t.join();
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(results[i].status, 0) << results[i].err;
        EXPECT_THAT(results[i].out, StartsWith(kBillingSummaryStart));
    }
    EXPECT_NE(json::parse(ReadFile(CFFile()))["RefreshToken"], before);

    // The stored refresh token is the live one: the next expiry is refreshed with it.
    ASSERT_NO_FATAL_FAILURE(WaitForExpiry());
    auto r = Run({"policy-show", "billing-api"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A run killed at any moment of its refresh and save leaves the file whole, and the
// temporary copy a killed save may leave is removed by a later save.
TEST_F(Refresh, KilledRunsNeverLeaveABrokenFile) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const std::string tmpPrefix = ".config.json.tmp-";
    auto spoilAccessToken = [&] {
        json cf = json::parse(ReadFile(CFFile()));
        cf["AccessToken"] = "bearer expired";  // refused: every run refreshes
        WriteFile(CFFile(), cf.dump(2));
    };
    auto runFor = [&](std::chrono::microseconds life) {
        pid_t pid = 0;
        std::string bin = testsupport::BinaryPath();
        std::vector<std::string> envs{"NUVRACLOUD_CONFIG_HOME=" + ConfigHome(), "AS_SERVER=" + URL(), "LANG=C.UTF-8",
                                      "HOME=/nonexistent-home", "NUVRACLOUD_COLOR=false"};
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{bin, "policy-show", "billing-api"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        if (life.count() > 0) {
            std::this_thread::sleep_for(life);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    // How long a whole refreshing run takes here, to spread the kills over it.
    spoilAccessToken();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runFor({}), 0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(20261215);
    int killed = 0, runs = 0;
    // 200 kills, fewer where runs are slow (under the sanitizers): the test keeps
    // within its time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() < deadline; ++i, ++runs) {
        SCOPED_TRACE("kill " + std::to_string(i));
        spoilAccessToken();
        auto life = std::chrono::microseconds(std::uniform_int_distribution<long>(1, whole.count() * 3 / 2)(random));
        int status = runFor(life);
        auto cf = json::parse(ReadFile(CFFile()), nullptr, false);
        ASSERT_TRUE(cf.is_object()) << ReadFile(CFFile());
        EXPECT_EQ(cf["ConfigVersion"], 3);
        EXPECT_EQ(cf["SpaceFields"]["Name"], "dev");
        if (WIFSIGNALED(status)) {
            ++killed;
            Login();  // a kill after the refresh request may have spent the refresh token
        }
    }
    EXPECT_GT(killed, runs / 4) << "most runs were killed on the way";

    // Temporary copies are removed once they are a minute old: age them, then save.
    const std::string cfDir = ConfigHome() + "/.cf";
    std::vector<std::string> leftovers;
    for (const auto& e : std::filesystem::directory_iterator(cfDir)) {
        if (e.path().filename().string().rfind(tmpPrefix, 0) == 0) leftovers.push_back(e.path());
    }
    const std::size_t leftByKills = leftovers.size();
    // One copy planted as a killed save leaves it, so that the clean-up is checked
    // even when no kill happened to land between a save's write and its rename.
    leftovers.push_back(cfDir + "/" + tmpPrefix + "Plant1");
    WriteFile(leftovers.back(), ReadFile(CFFile()));
    for (const auto& f : leftovers) {
        struct timeval old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
        ::utimes(f.c_str(), old);
    }
    Login();
    spoilAccessToken();
    ASSERT_EQ(runFor({}), 0);
    for (const auto& e : std::filesystem::directory_iterator(cfDir)) {
        EXPECT_NE(e.path().filename().string().rfind(tmpPrefix, 0), 0u) << e.path() << " was left behind";
    }
    std::cout << "killed " << killed << " of " << runs << " runs; " << leftByKills
              << " temporary copies left by kills\n";
}

// Host files that are not plain files: a FIFO would block every run (even the
// handshake, which reads the locale), a link to /dev/zero would read for ever.
TEST_F(EndToEnd, OddHostFilesFailFastAndTheHandshakeIgnoresThem) {
    const std::string home = dir_.file("odd-home");
    std::filesystem::create_directories(home + "/.cf");
    ASSERT_EQ(::mkfifo((home + "/config.json").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (home + "/.cf/config.json").c_str()), 0);
    testsupport::RunOptions o;
    o.env = {{"NUVRACLOUD_CONFIG_HOME", home}};
    auto start = std::chrono::steady_clock::now();
    auto meta = testsupport::Run({"SendMetadata"}, o);
    EXPECT_EQ(meta.status, 0) << meta.err;
    EXPECT_EQ(meta.out, testsupport::Run({"SendMetadata"}).out);
    auto r = testsupport::Run({"policy-show", "myapp"}, o);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "configuration error: read " + home + "/config.json: not a regular file\n");
}

// A token save run by an unprivileged user refuses to write through a link to
// another user's file: a link swapped in by someone else must not receive tokens.
TEST_F(Refresh, TokenSaveRefusesALinkToAnotherUsersFile) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    // The user's home, owned by the user (nobody); its Cloud Foundry file a link to a
    // file of root's that the user may read.
    const std::string home = dir_.file("user-home");
    std::filesystem::create_directories(home + "/.cf");
    json cf = json::parse(ReadFile(CFFile()));
    cf["AccessToken"] = "bearer expired";
    const std::string theirs = dir_.file("roots-config.json");
    WriteFile(theirs, cf.dump(2));
    ::chmod(theirs.c_str(), 0644);
    std::filesystem::copy_file(ConfigHome() + "/config.json", home + "/config.json");
    ASSERT_EQ(::symlink(theirs.c_str(), (home + "/.cf/config.json").c_str()), 0);
    for (const std::string& p : {home, home + "/.cf", home + "/config.json"}) ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
    ::chmod(dir_.path().c_str(), 0755);

    testsupport::RunOptions o;
    o.env = {{"NUVRACLOUD_CONFIG_HOME", home}, {"AS_SERVER", URL()}, {"NUVRACLOUD_COLOR", "false"}};
    auto r = testsupport::RunProgram("/usr/bin/setpriv",
                                         {"--reuid=65534", "--regid=65534", "--clear-groups", testsupport::BinaryPath(), "policy-show",
                                          "billing-api"},
                                         o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Refused before the refresh token is spent, not at the save after the refresh.
    ExpectFailure(r, "\nAuthentication failed. Unable to refresh auth token: new tokens could not be stored, so none "
                     "were requested: refusing to save " + home + "/.cf/config.json: it is a symbolic link to " +
                         theirs + ", which belongs to another user. Try again later.\n");
    EXPECT_EQ(json::parse(ReadFile(theirs))["AccessToken"], "bearer expired") << "root's file is untouched";
}

TEST_F(EndToEnd, TraceToStandardErrorOrAFileWithCredentialsMasked) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const std::string token = json::parse(ReadFile(CFFile()))["AccessToken"].get<std::string>().substr(7);
    auto plain = Run({"policy-show", "billing-api"});
    ASSERT_EQ(plain.status, 0) << plain.err;

    // To the terminal: the records go to standard error, the output is unchanged.
    for (const char* var : {"NUVRACLOUD_TRACE", "SKYLOOM_TRACE"}) {
        SCOPED_TRACE(var);
        auto r = Run({"policy-show", "billing-api"}, {{var, "true"}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(Count(r.err, "REQUEST:"), 2u) << r.err;
        EXPECT_EQ(Count(r.err, "RESPONSE:"), 2u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("GET /v2/spaces/" + std::string(sandbox::seed::kDevSpaceGuid) +
                                     "/apps?q=name%3Abilling-api HTTP/1.1"));
        EXPECT_THAT(r.err, HasSubstr("GET /v1/autoscaler/apps/" + std::string(sandbox::seed::kBillingApiGuid) +
                                     "/policy HTTP/1.1"));
        EXPECT_EQ(Count(r.err, "Authorization: [PRIVATE DATA HIDDEN]"), 2u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("\"instanceMinCount\""));  // bodies are traced too
        EXPECT_THAT(r.err, Not(HasSubstr(token)));
    }

    // To a file: appended run after run, nothing on the terminal.
    const std::string file = dir_.file("trace.log");
    for (int run = 1; run <= 2; ++run) {
        auto r = Run({"policy-show", "billing-api"}, {{"NUVRACLOUD_TRACE", file}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(r.err, "");
        const std::string log = ReadFile(file);
        EXPECT_EQ(Count(log, "REQUEST:"), 2u * run);
        EXPECT_EQ(Count(log, "Authorization: [PRIVATE DATA HIDDEN]"), 2u * run);
        EXPECT_THAT(log, Not(HasSubstr(token)));
        EXPECT_THAT(log, Not(HasSubstr("\x1b[")));
    }
}

// ---------------------------------------------------------------------------
// Connections: TLS, refused connections, a proxy

TEST_F(EndToEnd, SelfSignedCertificateIsRefusedUntilSSLValidationIsSkipped) {
    // The sandbox makes its own certificate; logging in trusts it explicitly, the
    // plugin does not.
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--tls"}, {"--ca-cert", StateFile() + ".cert.pem"}));
    // The error names the store; SSL_CERT_DIR picks one without the sandbox's.
    const std::string other = dir_.file("no-certificates");
    std::filesystem::create_directories(other);
    ExpectFailure(Run({"policy-show", "billing-api"}, {{"SSL_CERT_DIR", other}}),
                  "Received invalid SSL certificate from 127.0.0.1:" + std::to_string(Port()) +
                      " - unknown authority (trust store " + other + " from SSL_CERT_DIR)");

    ASSERT_NO_FATAL_FAILURE(Login({"--skip-ssl-validation"}));
    auto r = Run({"policy-show", "billing-api"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(kBillingSummaryStart));
    ExpectOK(Run({"policy-disable", "billing-api"}),
             "OK\nThe auto-scaling policy of applicaiton 'billing-api' is DISABLED.\n");
}

TEST_F(EndToEnd, RefusedConnectionsEndWithTheTip) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    // The application is found; the auto-scaling service is where nothing listens.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    auto r = Run({"policy-show", "billing-api"}, {{"AS_SERVER", nowhere}});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("FAILED\nError when trying to get auto-scaling policy of application "
                                  "'billing-api'.\nError: Get \"" +
                                  nowhere + "/v1/autoscaler/apps/" + sandbox::seed::kBillingApiGuid + "/policy\": "));
    EXPECT_THAT(r.err, EndsWith("\n" + kTip + "\n\n"));

    // With the sandbox gone, the application query itself fails the same way.
    const std::string api = URL();
    StopSandbox();
    r = Run({"policy-enable", "billing-api"}, {{"AS_SERVER", api}});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("FAILED\nGet \"" + api + "/v2/spaces/"));
    EXPECT_THAT(r.err, EndsWith("\n" + kTip + "\n\n"));
}

class ThroughProxy : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::TinyProxy::Available()) << "tinyproxy is missing: scripts/setup installs tinyproxy-bin";
        proxy_ = std::make_unique<testsupport::TinyProxy>(proxyDir_.path());
        ASSERT_TRUE(proxy_->running()) << "tinyproxy did not start; log: " << proxy_->log();
    }
    ScopedTempDir proxyDir_;
    std::unique_ptr<testsupport::TinyProxy> proxy_;
};

TEST_F(ThroughProxy, PlainRequestsGoThroughTheProxy) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    ExpectOK(Run({"policy-enable", "billing-api"}, {{"http_proxy", proxy_->url()}}),
             "OK\nThe auto-scaling policy of applicaiton 'billing-api' is ENABLED.\n");
    const std::string log = proxy_->log();
    EXPECT_THAT(log, HasSubstr(URL() + "/v2/spaces/")) << log;
    EXPECT_THAT(log, HasSubstr(URL() + "/v1/autoscaler/apps/" + sandbox::seed::kBillingApiGuid + "/policy/status"));
}

TEST_F(ThroughProxy, HttpsIsTunnelledThroughTheProxy) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--tls"}, {"--skip-ssl-validation"}));
    auto r = Run({"policy-show", "billing-api"}, {{"https_proxy", proxy_->url()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(kBillingSummaryStart));
    EXPECT_THAT(proxy_->log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(Port())));
}

TEST_F(ThroughProxy, UnreachableProxyEndsWithTheTip) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    auto r = Run({"policy-show", "billing-api"},
                 {{"http_proxy", "http://127.0.0.1:" + std::to_string(testsupport::FreePort())}});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("FAILED\nGet \"" + URL() + "/v2/spaces/"));
    EXPECT_THAT(r.err, EndsWith("\n" + kTip + "\n\n"));
}

// ---------------------------------------------------------------------------
// Locales and colour

std::string Translation(const std::string& set, const std::string& locale, const std::string& id) {
    auto doc = json::parse(ReadFile(std::string(AS_SOURCE_DIR) + "/resources/i18n/" + set + "/" + locale + ".all.json"));
    for (const auto& e : doc)
        if (e["id"] == id) return e["translation"];
    ADD_FAILURE() << id << " is not in " << set << "/" << locale;
    return id;
}

std::string WithAppName(std::string text, const std::string& name) {
    const std::string placeholder = "{{.AppName}}";
    auto at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), name);
    return text;
}

// The host's Locale setting chooses the language of both catalogues for a whole
// run against the services: success lines, failures and the host layer's words.
TEST_F(EndToEnd, HostLocaleSettingTranslatesEveryLine) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const std::string policy = WritePolicy("policy.json", kMemoryPolicy);
    struct Locale {
        const char* setting;  // also the host layer's catalogue
        const char* plugin;   // the plugin's catalogue for it
    } locales[] = {{"en_US", "en_US"}, {"de_DE", "de_DE"},     {"es_ES", "es_ES"},     {"fr_FR", "fr_FR"},
                   {"it_IT", "it_IT"}, {"ja_JP", "ja_JA"},     {"ko_KR", "ko_KR"},     {"pt_BR", "pt_BR"},
                   {"zh_Hans", "zh_Hans"}, {"zh_Hant", "zh_Hant"}};
    for (const auto& l : locales) {
        SCOPED_TRACE(l.setting);
        ASSERT_NO_FATAL_FAILURE(Login({"--locale", l.setting}));
        ExpectOK(Run({"policy-attach", "myapp", "-p", policy}),
                 Translation("sdk", l.setting, "OK") + "\n" +
                     WithAppName(Translation("plugin", l.plugin,
                                             "Successfully set auto-scaling policy of application '{{.AppName}}'."),
                                 "myapp") +
                     "\n");
        auto failed = Run({"policy-show", "ghost"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err,
                  Translation("sdk", l.setting, "FAILED") + "\n" +
                      WithAppName(Translation("plugin", l.plugin, "Cannot find application '{{.AppName}}'."), "ghost") +
                      "\n\n");
        ExpectOK(Run({"history-show", "myapp", "--end-time=2001-01-01T00:00:00Z"}),
                 Translation("plugin", l.plugin, "There is no scaling history record.") + "\n");
    }
}

// Colour changes nothing but the escape codes: each command's output with colour
// forced on is, without them, its output with colour off (the commands repeat
// without changing anything: same limits, same state).
TEST_F(EndToEnd, ColourOnAndOffDifferOnlyInEscapeCodes) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const std::string policy = WritePolicy("policy.json", kMemoryPolicy);
    const std::vector<std::vector<std::string>> commands = {
        {"policy-attach", "myapp", "-p", policy}, {"policy-show", "myapp"}, {"policy-show", "myapp", "--json"},
        {"policy-disable", "myapp"},              {"history-show", "myapp"}, {"policy-show", "ghost"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : ""));
        auto off = Run(args, {{"NUVRACLOUD_COLOR", "false"}});
        auto on = Run(args, {{"NUVRACLOUD_COLOR", std::nullopt}, {"SKYLOOM_COLOR", "true"}});
        EXPECT_EQ(on.status, off.status);
        EXPECT_THAT(off.out + off.err, Not(HasSubstr("\x1b[")));
        EXPECT_EQ(Decolorize(on.out), off.out);
        EXPECT_EQ(Decolorize(on.err), off.err);
        // Unset, colour follows the terminal, and a pipe is none.
        auto unset = Run(args, {{"NUVRACLOUD_COLOR", std::nullopt}});
        EXPECT_EQ(unset.out, off.out);
        EXPECT_EQ(unset.err, off.err);
    }
    auto disabled = Run({"policy-disable", "myapp"}, {{"NUVRACLOUD_COLOR", "true"}});
    EXPECT_EQ(disabled.out,
              "\x1b[32;1mOK\x1b[0m\nThe auto-scaling policy of applicaiton '\x1b[36;1mmyapp\x1b[0m' is DISABLED.\n");
    auto failed = Run({"policy-show", "ghost"}, {{"NUVRACLOUD_COLOR", "true"}});
    EXPECT_EQ(failed.err, "\x1b[31;1mFAILED\x1b[0m\nCannot find application '\x1b[36;1mghost\x1b[0m'.\n\n");
    auto table = Run({"history-show", "myapp"}, {{"NUVRACLOUD_COLOR", "true"}});
    EXPECT_THAT(table.out, HasSubstr("\x1b[")) << "the table is coloured too";
}

// ---------------------------------------------------------------------------
// The executable under test when it is another build than the normal one: the
// static executable (AS_TEST_BINARY), or another architecture's under qemu
// (AS_TEST_EMULATOR). The normal build (AS_BINARY) is the reference.

// A 64-bit ELF file without a program interpreter: nothing is loaded with it (a
// static position-independent one relocates itself).
bool IsStaticExecutable(const std::string& path) {
    const std::string elf = ReadFile(path);
    if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, ELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64) return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        const std::size_t at = eh.e_phoff + std::size_t{i} * eh.e_phentsize;
        if (at + sizeof(Elf64_Phdr) > elf.size()) return false;
        Elf64_Word type;  // a program header's first field
        std::memcpy(&type, elf.data() + at, sizeof type);
        if (type == PT_INTERP) return false;
    }
    return true;
}

bool UnderTestIsTheNormalBuild() {
    const char* emulator = std::getenv("AS_TEST_EMULATOR");
    return testsupport::BinaryPath() == AS_BINARY && !(emulator && *emulator);
}

TEST_F(EndToEnd, TheHandshakeIsTheNormalBuildsByteForByte) {
    if (UnderTestIsTheNormalBuild()) GTEST_SKIP() << "the executable under test is the normal build";
    auto normal = testsupport::RunProgram(AS_BINARY, {"SendMetadata"});
    ASSERT_EQ(normal.status, 0);
    ASSERT_FALSE(normal.out.empty());
    auto r = testsupport::Run({"SendMetadata"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.err, normal.err);
}

// A root holding only the executable, the two files a resolver reads, a name
// service configuration naming modules that are not there, and the trusted
// certificates at the path RHEL keeps its bundle: the handshake is the normal
// build's, and policy-show reaches the sandbox by a name only the root's hosts
// file knows, over HTTPS checked against that bundle.
TEST_F(EndToEnd, TheStaticExecutableRunsInAnAlmostEmptyRoot) {
    if (::geteuid() != 0 || ::access("/usr/sbin/chroot", X_OK) != 0) GTEST_SKIP() << "needs root and chroot";
    const char* emulator = std::getenv("AS_TEST_EMULATOR");
    const bool emulated = emulator && *emulator;
    if (!IsStaticExecutable(testsupport::BinaryPath())) GTEST_SKIP() << "not a static executable";
    if (emulated && !IsStaticExecutable(emulator)) GTEST_SKIP() << "the emulator is not a static executable";

    const auto cert = testsupport::MakeCert(dir_.path(), "service", {"as-sandbox.test", "127.0.0.1"});
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--tls", "--cert", cert.cert, "--key", cert.key}, {"--ca-cert", cert.cert}));
    const std::string root = dir_.file("root");
    const std::string named = "https://as-sandbox.test:" + std::to_string(Port());
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(testsupport::BinaryPath(), root + "/auto-scaling");
    if (emulated) std::filesystem::copy_file(emulator, root + "/emulator");
    WriteFile(root + "/etc/hosts", "127.0.0.1 localhost as-sandbox.test\n::1 localhost\n");
    WriteFile(root + "/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    WriteFile(root + "/etc/nsswitch.conf",
              "passwd: files sss systemd\ngroup: files sss systemd\n"
              "hosts: files mdns4_minimal [NOTFOUND=return] myhostname resolve dns\n");
    WriteFile(root + "/etc/pki/tls/certs/ca-bundle.crt", ReadFile(cert.cert));
    // The host's files, with the sandbox at the name only the root's hosts file has.
    const std::string url = URL();
    for (const std::string file : {"/config.json", "/.cf/config.json"}) {
        std::string text = ReadFile(ConfigHome() + file);
        for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + named.size()))
            text.replace(at, url.size(), named);
        WriteFile(root + "/config" + file, text);
    }

    auto inRoot = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{root};
        if (emulated) all.push_back("/emulator");
        all.push_back("/auto-scaling");
        all.insert(all.end(), args.begin(), args.end());
        testsupport::RunOptions o;
        o.env = {{"NUVRACLOUD_CONFIG_HOME", "/config"}, {"AS_SERVER", named}, {"NUVRACLOUD_COLOR", "false"}};
        return testsupport::RunProgram("/usr/sbin/chroot", all, o);
    };
    auto normal = testsupport::RunProgram(AS_BINARY, {"SendMetadata"});
    auto handshake = inRoot({"SendMetadata"});
    EXPECT_EQ(handshake.status, 0) << handshake.err;
    EXPECT_EQ(handshake.out, normal.out);

    auto r = inRoot({"policy-show", "billing-api"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, StartsWith(kBillingSummaryStart));
}

}  // namespace
