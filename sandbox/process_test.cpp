// The built as-sandbox executable as a user runs it: serve, login, signals, kills.
#include <sys/stat.h>

#include <random>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tokens.h"

namespace sandbox {
namespace {

using nlohmann::json;
using testing::AppPath;
using testing::Body;
using testing::Child;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::ScopedTempDir;

// For commands that end by themselves, refusals included; a sandbox that keeps running is a Child.
testsupport::RunResult sandboxCommand(const std::vector<std::string>& args) {
    return RunProgram(AS_SANDBOX_BINARY, args);
}

// The mask drops the file type and keeps the permission bits. For a missing file st stays zeroed,
// and the resulting 0 matches none of the expected modes.
int mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Follows one login from the command line through both files to a request made with the stored
// token, then logs in again over the same files.
TEST(Process, LoginWritesTheHostConfigurationForTheSandbox) {
    ScopedTempDir dir;
    Child child(dir.file("state.json"));
    const std::string home = dir.file("home");
    // The extra slash is deliberate: the expected output and both files below hold the address
    // without it.
    auto r = sandboxCommand({"login", "--config-home", home, "--url", child.url() + "/"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared in full, because a shell evaluates this output and one more line would be run as a
    // command.
    EXPECT_EQ(r.out, "export NUVRACLOUD_CONFIG_HOME='" + home + "'\nexport AS_SERVER='" + child.url() + "'\n");
    EXPECT_NE(r.err.find("targeting space dev of org sandbox-org"), std::string::npos) << r.err;

    json main = json::parse(ReadFile(home + "/config.json"));
    EXPECT_EQ(main["APIEndpoint"], child.url());
    EXPECT_EQ(main["Locale"], "");
    EXPECT_EQ(main["Trace"], "");
    EXPECT_EQ(main["SSLDisabled"], false);
    EXPECT_EQ(main["IAMToken"], "");
    EXPECT_EQ(main["SDKVersion"], "0.3.0");

    json cf = json::parse(ReadFile(home + "/.cf/config.json"));
    EXPECT_EQ(cf["ConfigVersion"], 3);
    EXPECT_EQ(cf["Target"], child.url());
    EXPECT_EQ(cf["AuthorizationEndpoint"], child.url());
    EXPECT_EQ(cf["APIVersion"], "2.164.0");
    EXPECT_EQ(cf["UAAOAuthClient"], "cf");
    // The additional parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Comparing json objects ignores the order of the keys.
    EXPECT_EQ(cf["SpaceFields"], (json{{"GUID", seed::kDevSpaceGuid}, {"Name", "dev"}, {"AllowSSH", true}}));
    EXPECT_EQ(cf["OrganizationFields"]["GUID"], seed::kOrgGuid);
    EXPECT_EQ(cf["OrganizationFields"]["Name"], "sandbox-org");
    EXPECT_FALSE(cf["OrganizationFields"]["QuotaDefinition"].contains("guid"));  // left out when empty
    const std::string access = cf["AccessToken"];
    // Stops the test here on a mismatch, since substr(7) below cuts off exactly the seven
    // characters of "bearer ".
    ASSERT_EQ(access.rfind("bearer ", 0), 0u);
    auto claims = TokenIssuer::Claims(access.substr(7));
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["user_name"], "sandbox-user");
    EXPECT_EQ((*claims)["email"], "sandbox-user@example.com");
    // These files hold the tokens, so only their owner may read them.
    EXPECT_EQ(mode(home + "/config.json"), 0600);
    EXPECT_EQ(mode(home + "/.cf/config.json"), 0600);
    EXPECT_EQ(mode(home + "/.cf"), 0700);

    // What the plugin then does with the files: find the app in the targeted space.
    httplib::Client c("127.0.0.1", child.port());
    // %3A is an encoded colon, which makes the filter name:myapp. The stored token already begins
    // with "bearer " and is sent as it is.
    auto apps = c.Get("/v2/spaces/" + cf["SpaceFields"]["GUID"].get<std::string>() + "/apps?q=name%3Amyapp",
                      {{"Authorization", access}});
    ASSERT_TRUE(apps);
    EXPECT_EQ(Body(apps)["resources"][0]["metadata"]["guid"], seed::kMyAppGuid);

    // Writes into the same home, so the checks below also show that existing files are replaced.
    // AllowSSH turns from true to false, which shows that it is read from the chosen space. The
    // connection is plain HTTP, so --skip-ssl-validation shows up only as SSLDisabled.
    auto staging = sandboxCommand({"login", "--config-home", home, "--url", child.url(), "--space", "staging",
                                   "--locale", "fr_FR", "--skip-ssl-validation"});
    ASSERT_EQ(staging.status, 0) << staging.err;
    cf = json::parse(ReadFile(home + "/.cf/config.json"));
    EXPECT_EQ(cf["SpaceFields"], (json{{"GUID", seed::kStagingSpaceGuid}, {"Name", "staging"}, {"AllowSSH", false}}));
    EXPECT_EQ(cf["SSLDisabled"], true);
    EXPECT_EQ(json::parse(ReadFile(home + "/config.json"))["Locale"], "fr_FR");
}

// The sandbox runs throughout, so each failure comes from the arguments alone, and the whole error
// text is compared.
TEST(Process, LoginFailures) {
    ScopedTempDir dir;
    Child child(dir.file("state.json"));
    // Status 2 marks a command line that main.cpp refuses, 1 an error returned by Login. That is
    // why an empty address gives 2 and a malformed one gives 1.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"unknown space", {"--space", "prod"}, 1,
         "as-sandbox: login failed: there is no space named prod (spaces: dev, staging)\n"},
        {"wrong password", {"--password", "guess"}, 1,
         "as-sandbox: login failed: logging in as sandbox-user failed with status 401: Bad credentials\n"},
        {"no url", {"--url", ""}, 2, "as-sandbox: login needs --config-home DIR and --url URL\n"},
        {"not a url", {"--url", "127.0.0.1:1"}, 1,
         "as-sandbox: login failed: --url must be the sandbox's address, starting with http:// or https://\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> args = {"login", "--config-home", dir.file("home"), "--url", child.url()};
        // Appended after the valid arguments, so a second --url replaces the first: the parser
        // keeps the last value.
        args.insert(args.end(), k.args.begin(), k.args.end());
        auto r = sandboxCommand(args);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.out, "");
        // Login writes its files after the last request, so a failed one must leave none. All
        // cases share this home, and a file left by one would also fail the next.
        EXPECT_FALSE(std::filesystem::exists(dir.file("home/config.json")));
    }
}

// Access tokens expire by the wall clock after --token-ttl seconds; the refresh
// token in the written file then gets a working pair.
TEST(Process, TokenTimeToLiveAndRefreshWithTheWrittenFile) {
    ScopedTempDir dir;
    // Expiry is checked in whole seconds, so a token of two seconds lives at least one.
    Child child(dir.file("state.json"), {"--token-ttl", "2"});
    const std::string home = dir.file("home");
    ASSERT_EQ(sandboxCommand({"login", "--config-home", home, "--url", child.url()}).status, 0);
    json cf = json::parse(ReadFile(home + "/.cf/config.json"));
    const std::string access = cf["AccessToken"], refresh = cf["RefreshToken"];
    // Taken from the token itself, so the loop below waits for the real moment of expiry and not
    // for an estimated time.
    const std::int64_t exp = (*TokenIssuer::Claims(access.substr(7)))["exp"];

    httplib::Client c("127.0.0.1", child.port());
    const std::string policy = AppPath(seed::kBillingApiGuid) + "/policy";
    while (NowSeconds() < exp) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop ends as soon as the clock reaches exp, so this also checks that a token is already
    // refused in that very second.
    auto expired = c.Get(policy, {{"Authorization", access}});
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(Body(expired), (json{{"error", "Unauthorized: the token has expired."}}));

    while (NowMillis() % 1000 > 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above lets the test pass only in the first 300 ms or so of a second. Expiry counts
    // whole seconds, so a token issued at 0.3 with a lifetime of 2 still has about 1.7 seconds,
    // enough for the request that follows.
    auto r = c.Post("/oauth/token", {{"Authorization", "Basic Y2Y6"}},
                    "grant_type=refresh_token&refresh_token=" + refresh + "&response_type=uaa&scope=",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // This answer carries the bare token, unlike the file, so the scheme is added here.
    auto fresh = c.Get(policy, {{"Authorization", "bearer " + Body(r)["access_token"].get<std::string>()}});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
}

// Killed at random moments while changes stream in, the sandbox restarts from a
// readable state file holding every change it acknowledged (and at most the one
// change in flight when it died).
TEST(Process, StateFileSurvivesKillsAtAnyMoment) {
    ScopedTempDir dir;
    const std::string state = dir.file("state.json");
    // The fixed seed repeats the same delays on each run; what the sandbox is doing when the kill
    // arrives still varies.
    std::mt19937 rng(20240611);
    const std::string history = AppPath(seed::kBillingApiGuid) + "/scalinghistory";
    // All rounds use one state file, so each starts from what the previous kill left behind.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Child child(state);
        httplib::Client c("127.0.0.1", child.port());
        c.set_read_timeout(5);
        auto login = c.Post("/oauth/token", {{"Authorization", "Basic Y2Y6"}},
                            "grant_type=password&username=sandbox-user&password=sandbox",
                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(login && login->status == 200);
        const httplib::Headers auth = {{"Authorization", "bearer " + Body(login)["access_token"].get<std::string>()}};
        // One entry per page keeps the answer short, while totalResults counts the whole history;
        // it is compared with the size of the history in the file below.
        const std::size_t before = Body(c.Get(history + "?resultsPerPage=1", auth))["totalResults"];
        // Read anew in each round, because the last kill may have left the app at one instance or
        // at two.
        const int instances = Body(c.Get(std::string("/v2/spaces/") + seed::kDevSpaceGuid +
                                             "/apps?q=name%3Abilling-api",
                                         auth))["resources"][0]["entity"]["instances"];

        // Shared between the two threads: the writer counts acked up, and this thread sets stop.
        std::atomic<int> acked{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            httplib::Client w("127.0.0.1", child.port());
            w.set_read_timeout(5);
            // Limits that alternate between one and two instances: every attach scales.
            bool two = instances == 2;
            while (!stop && acked < 120) {
                // Flipped before the request, so the first one already differs from the current
                // count: from two instances it asks for one. Each accepted change therefore scales
                // the app and adds one history entry. A limit equal to the current count would add
                // none and break the sums below.
                two = !two;
                auto r = w.Put(AppPath(seed::kBillingApiGuid) + "/policy", auth,
                               two ? R"({"instanceMinCount":2,"instanceMaxCount":2})"
                                   : R"({"instanceMinCount":1,"instanceMaxCount":1})",
                               "application/json");
                if (!r) break;  // the sandbox is gone
                // Counts only changes whose answer arrived. One that was stored but not yet
                // answered when the process died is missing here, hence the +1 in the upper bound.
                if (r->status == 200 || r->status == 201) ++acked;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 40)(rng)));
        // Kill gives 128 plus the signal number for a process that a signal ended, here 128 + 9 =
        // 137. SIGKILL cannot be caught, so no shutdown code gets to tidy the file.
        EXPECT_EQ(child.Kill(SIGKILL), 128 + SIGKILL);
        stop = true;
        // Joined before acked is read, since the count could otherwise still rise during the
        // comparison.
        writer.join();

        // Parses the file as the kill left it, before another start could rewrite it.
        auto parsed = ParseWorld(ReadFile(state));
        ASSERT_TRUE(parsed) << parsed.error().Text();
        const std::size_t after = parsed->history.at(seed::kBillingApiGuid).size();
        // With 10 entries before and 25 acknowledged changes, the file must hold 35 or 36.
        EXPECT_GE(after, before + acked);
        EXPECT_LE(after, before + acked + 1);
    }
    Child last(state);  // and it starts again from that file
}

// Status 0 means the process left through the end of serve; a signal that killed it would give 128
// plus its number.
TEST(Process, StopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ScopedTempDir dir;
        Child child(dir.file("state.json"));
        EXPECT_EQ(child.Kill(sig), 0);
        // serve prints this line after the listener's thread has been joined, so finding it shows
        // that the stop ran to its end.
        EXPECT_NE(ReadFile(dir.file("state.json.log")).find("as-sandbox stopped"), std::string::npos);
        Child again(dir.file("state.json"));  // the lock went with it
    }
}

// Each command here must be refused: one that was accepted would go on serving, and the call that
// runs it would not return.
TEST(Process, ServeRefusals) {
    ScopedTempDir dir;
    // Stays alive for the whole test and so keeps busy.json in use for the "state in use" case.
    Child running(dir.file("busy.json"));
    // Status 2 comes from the checks on the command line in serve, 1 from opening the state file
    // or starting the server.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"any address", {"--state", dir.file("a.json"), "--host", "0.0.0.0"}, 1,
         "as-sandbox: refusing to listen on 0.0.0.0, which is not a loopback address: the sandbox accepts anyone who "
         "can reach it. Give --allow-remote to do it anyway.\n"},
        {"remote without a password", {"--state", dir.file("a.json"), "--host", "0.0.0.0", "--allow-remote"}, 2,
         "as-sandbox: --allow-remote needs a password of your own (--password or AS_SANDBOX_PASSWORD)\n"},
        {"state in use", {"--state", dir.file("busy.json")}, 1,
         "as-sandbox: another as-sandbox is using the state file " + dir.file("busy.json") + "\n"},
        {"bad port", {"--port", "70000"}, 2, "as-sandbox: --port must be a number from 0 to 65535\n"},
        {"key without cert", {"--tls", "--key", dir.file("k.pem")}, 2, "as-sandbox: --cert and --key go together\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> args = {"serve"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        auto r = sandboxCommand(args);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, k.err);
    }
    auto unknown = sandboxCommand({"serve", "--verbose"});
    EXPECT_EQ(unknown.status, 2);
    // The full usage text follows the message, so only the beginning is compared; rfind with
    // position 0 matches nowhere else.
    EXPECT_EQ(unknown.err.rfind("as-sandbox: unknown flag --verbose\n\nUsage:", 0), 0u) << unknown.err;
}

}  // namespace
}  // namespace sandbox
