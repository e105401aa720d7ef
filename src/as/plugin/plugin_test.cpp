#include "as/plugin/plugin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/fake_context.h"
#include "testing/helpers.h"

namespace {

class fakeCF : public plugin::fakes::CFContextBase {
public:
    bool HasTargetedSpace() override { return true; }
    models::SpaceFields CurrentSpace() override { return {"guid", "dev", false}; }
    std::string APIEndpoint() override { return "https://api.example.test"; }
    std::string UAAToken() override { return "bearer t"; }
    std::string UAARefreshToken() override { return "r"; }
    types::Result<std::string> RefreshUAAToken() override { return types::Fail("no refresh in tests"); }
};

class fakeContext : public plugin::fakes::PluginContextBase {
public:
    bool IsLoggedIn() override { return true; }
    plugin::CFContext& CF() override { return cf; }
    std::string Trace() override { return {}; }
    bool IsSSLDisabled() override { return false; }
    std::string Locale() override { return {}; }
    fakeCF cf;
};

struct AppFixture : ::testing::Test {
    void SetUp() override { plugin::SetProgramPath("/home/u/.skyloom/plugins/auto-scaling"); }
    std::string help(const std::vector<std::string>& args) {
        std::istringstream in;
        std::ostringstream out, err;
        terminal::terminalUI ui(in, out, err);
        fakeContext ctx;
        auto app = as::NewApp(ui, ctx);
        std::vector<std::string> argv{"auto-scaling"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(app.Run(argv, out, err), 0);
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
};

TEST_F(AppFixture, CommandHelpLayouts) {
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
    EXPECT_EQ(help({"--help"}), help({}));
}

TEST(Plugin, MetadataMatchesTheCommandTable) {
    as::AutoScalingPlugin p;
    auto m = p.GetMetadata();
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
    EXPECT_EQ(names, (std::vector<std::string>{"policy-show", "policy-attach", "policy-create", "policy-detach",
                                               "policy-enable", "policy-disable", "history-show"}));
}

}  // namespace
