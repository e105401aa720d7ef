/*
 * Runs the command-line parser through App::Run on a one-command application and checks statuses,
 * both output streams and what the command received. The application's action copies its Context
 * into an optional owned by the test, so an empty optional shows that the parser answered without
 * running the command. Two tables cover the lines that reach the action and the lines the parser
 * handles itself, and every row gets a fresh application, optional and streams, so nothing carries
 * over between rows.
 */
#include "sdk/common/cli/cli.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {

// The action copies these values out of its Context while it runs, so a test can compare them
// after Run has returned.
struct Seen {
    std::vector<std::string> args;
    bool json = false;
    std::string p;
    bool pSet = false;
};

// The action captures `seen` by reference, so the optional must outlive the returned application
// and each Run made on it.
cli::App testApp(std::optional<Seen>& seen) {
    cli::App app;
    app.name = "tool";
    app.helpName = "tool";
    app.usage = "does things";
    app.version = "1.0.0";
    cli::CommandDef show;
    show.name = "show";
    show.usage = "tool show <NAME>";
    show.description = "Show it";
    // The last field of a flag is takesValue: json stands alone, while p takes the following
    // argument or the text after "=".
    show.flags = {{{"json"}, "as JSON", false}, {{"p"}, "a file", true}};
    show.action = [&seen](cli::Context& c) {
        seen = Seen{c.Args(), c.Bool("json"), c.String("p"), c.IsSet("p")};
        return 0;
    };
    app.commands.push_back(show);
    return app;
}

// The expected orders follow from positional arguments before the flags being moved behind the
// rest: "myapp --json other" is parsed as "--json other myapp", which leaves other, then myapp.
TEST(Parser, FlagsBeforeOrAfterPositionalArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> wantArgs;
        bool wantJSON;
        std::string wantP;
    } cases[] = {
        {"flag after", {"show", "myapp", "--json"}, {"myapp"}, true, ""},
        {"flag before", {"show", "--json", "myapp"}, {"myapp"}, true, ""},
        {"argument after flags comes first", {"show", "myapp", "--json", "other"}, {"other", "myapp"}, true, ""},
        {"single dash long name", {"show", "-json", "a"}, {"a"}, true, ""},
        {"string value separate", {"show", "a", "-p", "f.json"}, {"a"}, false, "f.json"},
        {"string value with equals", {"show", "--p=x=y", "a"}, {"a"}, false, "x=y"},
        {"string value that looks like a flag", {"show", "-p", "--json", "a"}, {"a"}, false, "--json"},
        {"empty value with equals", {"show", "--p=", "a"}, {"a"}, false, ""},
        {"explicit boolean", {"show", "--json=false", "a"}, {"a"}, false, ""},
        {"lone dash is an argument", {"show", "-", "--json"}, {"-"}, true, ""},
        // The value of a trailing string flag is taken from the arguments moved behind it.
        {"positional moved behind a trailing string flag", {"show", "a", "-p"}, {}, false, "a"},
        {"no flags", {"show", "a", "b"}, {"a", "b"}, false, ""},
        {"percent in argument", {"show", "100%s"}, {"100%s"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Seen> seen;
        auto app = testApp(seen);
        std::ostringstream out, err;
        // Run expects the program name in args[0], so the rows list just what follows it.
        std::vector<std::string> argv{"tool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(app.Run(argv, out, err), 0);
        // Ends the test when the action did not run, because the lines below dereference the
        // optional; the parser's output then tells the reason.
        ASSERT_TRUE(seen.has_value()) << out.str();
        EXPECT_EQ(seen->args, c.wantArgs);
        EXPECT_EQ(seen->json, c.wantJSON);
        EXPECT_EQ(seen->p, c.wantP);
        // The action prints nothing, so any text here would come from the parser.
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
    }
}

// Usage errors give status 1 and go to `out` together with the help, while an unknown topic gives
// 3 and a line on `err`. The expected help comes from AppHelp and CommandHelp, so the rows check
// which text is chosen and not its layout.
TEST(Parser, OutcomesThatDoNotRunTheCommand) {
    std::optional<Seen> probe;
    const std::string appHelp = testApp(probe).AppHelp();
    const std::string showHelp = testApp(probe).CommandHelp(testApp(probe).commands[0]);
    // testApp adds only "show", so Find has to know "help" by itself. The temporary applications
    // live to the end of the statement, which keeps the pointer usable during the call.
    const std::string helpHelp = testApp(probe).CommandHelp(*testApp(probe).Find("help"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"nothing", {}, 0, appHelp, ""},
        {"help", {"help"}, 0, appHelp, ""},
        {"h", {"h"}, 0, appHelp, ""},
        {"--help", {"--help"}, 0, appHelp, ""},
        {"-h", {"-h"}, 0, appHelp, ""},
        {"help topic", {"help", "show"}, 0, showHelp, ""},
        {"h topic", {"h", "show"}, 0, showHelp, ""},
        {"version", {"--version"}, 0, "tool version 1.0.0\n", ""},
        {"short version", {"-v"}, 0, "tool version 1.0.0\n", ""},
        {"command help flag", {"show", "a", "--help"}, 0, showHelp, ""},
        {"command short help flag", {"show", "-h"}, 0, showHelp, ""},
        {"unknown command", {"nope", "a"}, 3, "", "No help topic for 'nope'\n"},
        {"unknown help topic", {"help", "nope"}, 3, "", "No help topic for 'nope'\n"},
        {"undefined flag", {"show", "a", "--bogus"}, 1,
         "Incorrect Usage: flag provided but not defined: -bogus\n\n" + showHelp, ""},
        {"string flag without value", {"show", "-p"}, 1,
         "Incorrect Usage: flag needs an argument: -p\n\n" + showHelp, ""},
        {"bad boolean", {"show", "--json=maybe"}, 1,
         "Incorrect Usage: invalid boolean value \"maybe\" for -json: parse error\n\n" + showHelp, ""},
        {"bad flag syntax", {"show", "---x"}, 1, "Incorrect Usage: bad flag syntax: ---x\n\n" + showHelp, ""},
        {"undefined global flag", {"--bogus"}, 1, "Incorrect Usage. flag provided but not defined: -bogus\n\n" + appHelp, ""},
        {"undefined flag of help", {"help", "--bogus"}, 1,
         "Incorrect Usage: flag provided but not defined: -bogus\n\n" + helpHelp, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Seen> seen;
        auto app = testApp(seen);
        std::ostringstream out, err;
        std::vector<std::string> argv{"tool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(app.Run(argv, out, err), c.status);
        EXPECT_FALSE(seen.has_value());
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// The command's exit status is what Run returns.
TEST(Parser, TheCommandsStatusIsTheRunsStatus) {
    std::optional<Seen> seen;
    auto app = testApp(seen);
    // Status 5 differs from the 0, 1 and 3 that the parser gives in the table above, so it can
    // only come from this action.
    app.commands[0].action = [](cli::Context& c) { return c.Args().empty() ? 5 : 0; };
    std::ostringstream out, err;
    EXPECT_EQ(app.Run({"tool", "show"}, out, err), 5);
    EXPECT_EQ(app.Run({"tool", "show", "--json", "a"}, out, err), 0);
    EXPECT_EQ(app.Run({"tool", "--help"}, out, err), 0);
}

// A line without a tab ends a block. In the first, "  long" is 6 wide, so its second column starts
// at 8; in the next, "  b" is 3 wide and the column starts at 5.
TEST(Parser, AlignTabsPadsEachBlockToItsWidestCellPlusTwo) {
    EXPECT_EQ(cli::AlignTabs("A:\n  a\tx\n  long\ty\nB:\n  b\tz\n"), "A:\n  a     x\n  long  y\nB:\n  b  z\n");
    EXPECT_EQ(cli::AlignTabs("no tabs"), "no tabs");
}

}  // namespace
