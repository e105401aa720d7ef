/*
 * Tests the auto-scaling plugin at several depths: the help texts of the application that NewApp
 * builds, the command metadata, and whole runs through Execute and Run. The help and Execute tests
 * put a RecordingTransport under the code, so answers are scripted by method and target and the
 * requests can be counted and inspected afterwards. Fake contexts supply a fixed space, endpoint
 * and token. The last test instead runs the plugin against a loopback HTTPS server and captures
 * the process's standard streams, because Run takes no streams of its own.
 */
#include "as/plugin/plugin.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "as/plugin/api/repositories.h"
#include "testing/fake_context.h"
#include "testing/helpers.h"
#include "testing/host_files.h"
#include "testing/loopback_servers.h"
#include "testing/recording_transport.h"
#include "testing/translators.h"

namespace {

// A targeted space with fixed values that reappear in the expected requests: the space guid "guid"
// in the path of kAppsURL, the endpoint as its host, and "bearer t" in the Authorization field.
class fakeCF : public testsupport::CFContextBase {
public:
    bool HasTargetedSpace() override { return true; }
    models::SpaceFields CurrentSpace() override { return {"guid", "dev", false}; }
    std::string APIEndpoint() override { return "https://api.example.test"; }
    std::string UAAToken() override { return "bearer t"; }
    std::string UAARefreshToken() override { return "r"; }
    // Renewing the token fails, so a run can succeed here only with the token it started with.
    types::Result<std::string> RefreshUAAToken() override { return types::Fail("no refresh in tests"); }
};

// The login state is the part a test varies. It is a public member, so a case can set it before
// the run starts.
class fakeContext : public testsupport::PluginContextBase {
public:
    bool IsLoggedIn() override { return loggedIn; }
    plugin::CFContext& CF() override { return cf; }
    std::string Trace() override { return {}; }
    bool IsSSLDisabled() override { return false; }
    std::string Locale() override { return {}; }
    fakeCF cf;
    bool loggedIn = true;
};

// Renders help through the real NewApp, with repositories built as for a run, and returns what was
// written on standard output. The checks inside help() apply to each call: status 0, nothing on
// standard error and no request sent.
struct AppFixture : ::testing::Test {
    std::string help(const std::vector<std::string>& args) {
        std::istringstream in;
        std::ostringstream out, err;
        terminal::terminalUI ui(in, out, err, terminal::Palette{}, testsupport::HostEnglish());
        const as::i18n::Translator T = as::i18n::Init("en_US");
        fakeContext ctx;
        // Help sends nothing: a transport without answers would fail any request.
        auto transport = std::make_shared<testsupport::RecordingTransport>();
        auto restClient = std::make_shared<rest::Client>(testsupport::RESTClientOver(transport));
        auto apps = as::api::NewAppsRepository(restClient, ctx.CF(), "https://api.example.test", "guid",
                                               terminal::Palette(), T);
        auto autoscaling = as::api::NewAutoscalingRepository(restClient, ctx.CF(), "https://ScalingAPI.example.test",
                                                                 terminal::Palette(), T);
        auto app = as::NewApp({ui, *apps, *autoscaling, T}, "auto-scaling");
        // App::Run drops the first argument as the program name, so it has to be put in front of
        // the ones under test.
        std::vector<std::string> argv{"auto-scaling"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(app.Run(argv, out, err), 0);
        EXPECT_EQ(err.str(), "");
        EXPECT_TRUE(transport->Requests().empty());
        return out.str();
    }
};

TEST_F(AppFixture, CommandHelpLayouts) {
    // The last line of three spaces is part of the layout: CommandHelp writes a line feed and an
    // indent after each flag, then one more line feed.
    EXPECT_EQ(help({"help", "policy-show"}),
              "NAME:\n"
              "   auto-scaling policy-show - skyloom as policy-show <APP_NAME> [--json]\n"
              "\n"
              "USAGE:\n"
              "   auto-scaling policy-show [command options] [arguments...]\n"
              "\n"
              "DESCRIPTION:\n"
              "   Display the auto-scaling policy of an application\n"
              "\n"
              "OPTIONS:\n"
              "   --json  Print the policy in JSON format\n"
              "   \n");
    // Here --help is parsed as a flag of the command, so the text comes by way of runCommand and
    // not through the help command. The longest first cell, "   --start-time value", has 21
    // characters, so the descriptions start after 23.
    EXPECT_EQ(help({"history-show", "--help"}),
              "NAME:\n"
              "   auto-scaling history-show - skyloom as history-show <APP_NAME> [--start-time=<timestamp>] "
              "[--end-time=<timestamp>] [--json]\n"
              "\n"
              "USAGE:\n"
              "   auto-scaling history-show [command options] [arguments...]\n"
              "\n"
              "DESCRIPTION:\n"
              "   Query the auto-scaling history of an application\n"
              "\n"
              "OPTIONS:\n"
              "   --start-time value  Timestamp of the beginning of query date range. Supported formats are "
              "yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ\n"
              "   --end-time value    Timestamp of the end of query date range. Supported formats are "
              "yyyy-MM-ddTHH:mm:ss+/-hhmm, yyyy-MM-ddTHH:mm:ssZ\n"
              "   --json              Print the history in JSON format\n"
              "   \n");
    // A command without flags gets neither "[command options]" nor an OPTIONS section, and so no
    // trailing line of spaces. "h" has to work like "help".
    EXPECT_EQ(help({"h", "policy-create"}),
              "NAME:\n"
              "   auto-scaling policy-create - skyloom as policy-create\n"
              "\n"
              "USAGE:\n"
              "   auto-scaling policy-create [arguments...]\n"
              "\n"
              "DESCRIPTION:\n"
              "   Generate an auto-scaling policy file\n");
}

TEST_F(AppFixture, ApplicationHelpListsTheCommandsInTableOrder) {
    // The two tables are aligned separately because a blank line stands between them: the command
    // column is 19 + 2 = 21 characters wide, set by policy-disable, and the option column 16 + 2 =
    // 18, set by "--version, -v".
    EXPECT_EQ(help({}),
              "NAME:\n"
              "   auto-scaling - Manage Nuvra Cloud auto-scaling service\n"
              "\n"
              "USAGE:\n"
              "   auto-scaling [global options] command [command options] [arguments...]\n"
              "\n"
              "VERSION:\n"
              "   0.2.8\n"
              "\n"
              "COMMANDS:\n"
              "     policy-show     skyloom as policy-show <APP_NAME> [--json]\n"
              "     policy-attach   skyloom as policy-attach <APP_NAME> -p <file_name>\n"
              "     policy-create   skyloom as policy-create\n"
              "     policy-detach   skyloom as policy-detach <APP_NAME>\n"
              "     policy-enable   skyloom as policy-enable <APP_NAME>\n"
              "     policy-disable  skyloom as policy-disable <APP_NAME>\n"
              "     history-show    skyloom as history-show <APP_NAME> [--start-time=<timestamp>] "
              "[--end-time=<timestamp>] [--json]\n"
              "     help, h         Shows a list of commands or help for one command\n"
              "\n"
              "GLOBAL OPTIONS:\n"
              "   --help, -h     show help\n"
              "   --version, -v  print the version\n");
    // No arguments and --help take different branches in App::Run but must print the same text.
    EXPECT_EQ(help({"--help"}), help({}));
}

TEST(Plugin, MetadataMatchesTheCommandTable) {
    as::AutoScalingPlugin p;
    auto m = p.GetMetadata(as::i18n::Init("en_US"));
    // The list is optional, and the loop below dereferences it, so the test has to stop here when
    // it is absent.
    ASSERT_TRUE(m.Commands.has_value());
    std::vector<std::string> names;
    for (const auto& c : *m.Commands) {
        names.push_back(c.Name);
        EXPECT_EQ(c.Stage_, "deprecated");
        EXPECT_EQ(c.Namespace_, "as");
        if (c.Flags) {
            for (const auto& f : *c.Flags) EXPECT_FALSE(f.HasValue) << f.Name;  // also for -p and the times
        }
    }
    // The same names in the same order as in the COMMANDS table of the application help. A command
    // added to one place must be added to the other.
    EXPECT_EQ(names, (std::vector<std::string>{"policy-show", "policy-attach", "policy-create", "policy-detach",
                                               "policy-enable", "policy-disable", "history-show"}));
}

// One run through Execute with a fake bottom transport.
struct Executed {
    int status;
    std::string out;
    std::string err;
};

// Runs one request with string streams in place of the standard ones. The session's transport
// factory ignores its argument and hands back the same object each time, so the caller's transport
// sees the requests of the whole run. With the default input, a read from standard input meets the
// end at once.
Executed execute(plugin::PluginContext& context, const std::vector<std::string>& args,
                 std::shared_ptr<http::RoundTripper> transport, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    plugin::Session session(as::i18n::Init("en_US"), {.transports = [transport](bool) { return transport; }});
    int status = as::Execute(session, context, args, {in, out, err});
    return {status, out.str(), err.str()};
}

// The query is q=name:myapp with the colon percent-encoded. The transport is scripted by target,
// without scheme and host, while the recorded request holds the full URL; hence the two constants,
// which must stay in step.
constexpr const char* kAppsURL = "https://api.example.test/v2/spaces/guid/apps?q=name%3Amyapp";
constexpr const char* kAppsTarget = "/v2/spaces/guid/apps?q=name%3Amyapp";
constexpr const char* kStatusTarget = "/v1/autoscaler/apps/app-guid/policy/status";
// The guid in this answer is the one that the later requests carry in their path, as in
// kStatusTarget.
constexpr const char* kOneApp = R"({"total_results":1,"resources":[{"metadata":{"guid":"app-guid"}}]})";

TEST(Execute, EveryRequestGoesThroughTheGivenTransportToTheRunsEndpoints) {
    // The scaling host expected below is for a run with no AS_SERVER value, so the variable must
    // not leak in from the environment of the test process.
    testsupport::ScopedEnv asServer("AS_SERVER", std::nullopt);
    fakeContext ctx;
    auto transport = std::make_shared<testsupport::RecordingTransport>();
    transport->Answer("GET", kAppsTarget, 200, kOneApp);
    transport->Answer("GET", "/v1/autoscaler/apps/app-guid/policy", 200, R"({"instanceMinCount":1,"instanceMaxCount":2})");
    auto r = execute(ctx, {"policy-show", "myapp", "--json"}, transport);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The answer was compact JSON; the output is indented with tabs, which shows that the policy
    // was formatted anew and not copied through.
    EXPECT_NE(r.out.find("\t\"instanceMaxCount\": 2,\n"), std::string::npos) << r.out;
    const auto sent = transport->Requests();
    // An assertion that ends the test, because the next lines index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, kAppsURL);
    EXPECT_EQ(sent[1].url, "https://ScalingAPI.example.test/v1/autoscaler/apps/app-guid/policy");
    // The token goes to both hosts, the API endpoint and the scaling endpoint.
    for (const auto& s : sent) EXPECT_EQ(s.Field("Authorization"), "bearer t");
}

TEST(Execute, TheExitStatusComesBackFromEveryPath) {
    testsupport::ScopedEnv asServer("AS_SERVER", std::nullopt);
    // One scripted reply. The target has to match the request exactly, query included, as in
    // kAppsTarget.
    struct Answer {
        const char* method;
        const char* target;
        int status;
        std::string body;
    };
    // One run and its expected outcome. The answers serve twice: they script the transport, and
    // their number is the number of requests the run must send. A case with an empty list
    // therefore proves that the run ended before it sent anything.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool loggedIn;
        std::vector<Answer> answers;
        int status;
        std::string errHas;  // "" when nothing may be written on standard error
    } cases[] = {
        {"success", {"policy-enable", "myapp"}, true,
         {{"GET", kAppsTarget, 200, kOneApp}, {"PUT", kStatusTarget, 200, "{}"}}, 0, ""},
        {"command failure", {"policy-detach", "myapp"}, true,
         {{"GET", kAppsTarget, 200, R"({"total_results":0,"resources":[]})"}}, 1, "FAILED\nCannot find application"},
        {"service failure", {"policy-disable", "myapp"}, true,
         {{"GET", kAppsTarget, 200, kOneApp}, {"PUT", kStatusTarget, 500, "down"}}, 1,
         "Status code: 500; message: down"},
        {"argument missing", {"history-show"}, true, {}, 1, "Please specify the app name."},
        {"bad time flag", {"history-show", "myapp", "--start-time="}, true, {}, 1, "Failed to process flag '--start-time'"},
        {"unknown help topic", {"help", "nosuch"}, true, {}, 3, "No help topic for 'nosuch'"},
        {"not logged in", {"policy-show", "myapp"}, false, {}, 1, "Please log in before operating auto-scaling policy."},
        // A mistyped flag prints the usage on standard output and runs nothing.
        {"usage error", {"policy-attach", "myapp", "--pp", "file.json"}, true, {}, 1, ""},
        {"help", {"help", "policy-attach"}, true, {}, 0, ""},
        {"version", {"--version"}, true, {}, 0, ""},
    };
    // Each case gets a new context and transport, so neither the login state nor recorded requests
    // carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeContext ctx;
        ctx.loggedIn = c.loggedIn;
        auto transport = std::make_shared<testsupport::RecordingTransport>();
        for (const auto& a : c.answers) transport->Answer(a.method, a.target, a.status, a.body);
        auto r = execute(ctx, c.args, transport);
        EXPECT_EQ(r.status, c.status);
        // Finding an empty text would succeed in any output, so the empty expectation needs its
        // own check that nothing was written.
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        }
        // Catches a request too many as well as one left out: "service failure" must send exactly
        // two, the lookup and the failing PUT, with no second try.
        EXPECT_EQ(transport->Requests().size(), c.answers.size());
    }
}

// Swaps a standard stream's buffer for a string's during the scope.
class Captured {
public:
    // The order of the members matters: buffer_ is declared before old_, so it already exists when
    // the initializer of old_ installs its buffer in the stream. rdbuf returns the previous
    // buffer, which is kept for the destructor.
    explicit Captured(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    // Runs before buffer_ is destroyed, so the stream is not left pointing at a dead buffer. The
    // stream itself must outlive this object.
    ~Captured() { stream_.rdbuf(old_); }
    std::string str() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// The certificate check follows each run's own setting: a process that ran once
// without it still checks on the next run that asks for it, and the other way round.
TEST(Run, TheSSLSettingTakesEffectOnEveryRun) {
    // The requests must go straight to the loopback server, so proxy settings of the surrounding
    // environment are kept out, in both spellings.
    testsupport::ScopedEnv noProxy1("https_proxy", std::nullopt), noProxy2("HTTPS_PROXY", std::nullopt),
        noProxy3("all_proxy", std::nullopt), noProxy4("ALL_PROXY", std::nullopt);
    // Declared before the server, so the directory is removed only after the server has been
    // destroyed.
    testsupport::ScopedTempDir certDir;
    // Self-signed, so that only a run without the check gets an answer.
    testsupport::Server server(testsupport::MakeCert(certDir.path(), "api", {"127.0.0.1"}));
    // An empty list of applications ends a successful exchange with a text of its own, which tells
    // an answered run from one refused at the certificate.
    server.server().Get("/v2/spaces/space-guid/apps", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"total_results":0,"resources":[]})", "application/json");
    });
    server.Start();

    const std::string reached = "Cannot find application";
    const std::string refused = "Received invalid SSL certificate from 127.0.0.1:" + std::to_string(server.port());
    // One plugin object serves the three runs, so a setting remembered in it or in the process
    // would show in the next run.
    as::AutoScalingPlugin autoScaling;
    // The sequence covers both changes, from unchecked to checked and back again.
    for (bool disabled : {true, false, true}) {
        SCOPED_TRACE(disabled ? "SSL disabled" : "SSL checked");
        testsupport::HostFiles files(server.url("https"));
        files.SetSSLDisabled(disabled);
        auto context = files.Context();
        int status = 0;
        std::string out, err;
        {
            // The capture ends with this block, before the expectations, so that their failure
            // messages reach the real streams. The texts have to be copied out while it lasts.
            Captured capturedOut(std::cout), capturedErr(std::cerr);
            plugin::Session session(as::i18n::Init("en_US"));  // each run its own, as each process has
            status = autoScaling.Run(session, *context, {"policy-show", "myapp"});
            out = capturedOut.str();
            err = capturedErr.str();
        }
        // Both outcomes give status 1, so only the text on standard error tells them apart. The
        // two searches below require the expected message and exclude the other one.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find(disabled ? reached : refused), std::string::npos) << err;
        EXPECT_EQ(err.find(disabled ? refused : reached), std::string::npos) << err;
    }
}

}  // namespace
