/*
 * Checks what the terminal UI writes, byte for byte, and when it uses colour. The output tests run
 * a UI on in-memory streams and compare normal and error output separately, so text sent to the
 * wrong stream fails too. The palette test compares exact escape sequences and then strips them
 * again. The last test drives the colour decision through environment variables, overriding them
 * for a scope at a time.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace {

struct Streams {
    explicit Streams(bool colors = false) : ui(in, out, err, terminal::Palette(colors), testsupport::HostEnglish()) {}
    std::istringstream in;
    std::ostringstream out, err;
    // Declared last because members are built in declaration order: the three streams must exist
    // before the UI is constructed from them.
    terminal::terminalUI ui;
};

TEST(TerminalOutput, SayWritesTextsUnchangedAndExpandsOnlyWithValues) {
    Streams s;
    s.ui.Say("50% done");
    s.ui.Sayf("[%d] %s", 1, "x");
    s.ui.Sayf("%s", "100%d");  // a value is never expanded again
    s.ui.Sayf("100%s {{.X}}");  // no values: not a format at all
    s.ui.Failedf("%d%% of %s", 5, "x");
    EXPECT_EQ(s.out.str(), "50% done\n[1] x\n100%d\n100%s {{.X}}\n");
    EXPECT_EQ(s.err.str(), "FAILED\n5% of x\n\n");
}

TEST(TerminalOutput, WarnExpandsItsFormatAndShowsAStrayPercentAsItStands) {
    Streams s;
    s.ui.Warn("50%% done");
    // To printf, "% d" is a complete conversion with a space flag, so this text would be altered
    // if Warn expanded it without values.
    s.ui.Warn("50% done");
    s.ui.Warn("100%");
    EXPECT_EQ(s.out.str(), "50% done\n50% done\n100%\n");
    EXPECT_EQ(s.err.str(), "");
}

TEST(TerminalOutput, FailedAndOkWithAndWithoutColour) {
    {
        Streams s(false);
        s.ui.Failed("boom %s");
        s.ui.Ok();
        EXPECT_EQ(s.err.str(), "FAILED\nboom %s\n\n");
        EXPECT_EQ(s.out.str(), "OK\n");
    }
    {
        // With colour on, a failure colours just its heading, while a warning is coloured whole.
        // The reset comes before the newline in both.
        Streams s(true);
        s.ui.Failed("boom");
        s.ui.Ok();
        s.ui.Warn("careful 100%%");
        EXPECT_EQ(s.err.str(), "\x1b[31;1mFAILED\x1b[0m\nboom\n\n");
        EXPECT_EQ(s.out.str(), "\x1b[32;1mOK\x1b[0m\n\x1b[35;1mcareful 100%\x1b[0m\n");
    }
}

TEST(TerminalOutput, NamedColoursAndDecolorize) {
    const terminal::Palette on(true), off(false);
    EXPECT_EQ(on.HeaderColor("h"), "\x1b[1mh\x1b[0m");
    EXPECT_EQ(on.CommandColor("c"), "\x1b[33;1mc\x1b[0m");
    EXPECT_EQ(on.EntityNameColor("e"), "\x1b[36;1me\x1b[0m");
    EXPECT_EQ(on.PromptColor("p"), "\x1b[36;1mp\x1b[0m");
    EXPECT_EQ(on.TableContentHeaderColor("t"), "\x1b[36;1mt\x1b[0m");
    EXPECT_EQ(on.WarningColor("w"), "\x1b[35;1mw\x1b[0m");

    // Short sequences go, even when they end in something other than m. The last two cases hold a
    // three-digit number and must stay whole.
    struct Case {
        std::string in, want;
    } cases[] = {
        {on.EntityNameColor("myapp"), "myapp"},
        {"\x1b[2Kline", "line"},
        {"\x1b[1|x", "x"},
        {"\x1b[mplain", "plain"},
        {"\x1b[38;5;208mkept", "\x1b[38;5;208mkept"},
        {"\x1b[123mkept", "\x1b[123mkept"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal::Decolorize(c.in), c.want);
    EXPECT_EQ(terminal::Decolorize(off.EntityNameColor("myapp")), "myapp");
    EXPECT_EQ(off.SuccessColor("OK"), "OK");
}

TEST(TerminalOutput, ColourDecisionFromTheEnvironment) {
    // Test binaries run with standard output not on a terminal (ctest captures it).
    if (terminal::isTerminal()) GTEST_SKIP() << "standard output is a terminal here";
    // NUVRACLOUD_COLOR wins when both are set, an empty value counts as unset, and just the exact
    // lower-case "true" turns colour on.
    struct Case {
        std::optional<std::string> nuvra, skyloom;
        bool want;
    } cases[] = {
        {std::nullopt, std::nullopt, false}, {"true", std::nullopt, true}, {"false", "true", false},
        {"", "false", false},               {"", "true", true},           {"TRUE", std::nullopt, false},
        {"1", std::nullopt, false},
    };
    testsupport::ScopedEnv noColor("NO_COLOR", std::nullopt), term("TERM", std::nullopt);
    for (const auto& c : cases) {
        testsupport::ScopedEnv a("NUVRACLOUD_COLOR", c.nuvra), b("SKYLOOM_COLOR", c.skyloom);
        EXPECT_EQ(terminal::ColorsEnabled(), c.want) << c.nuvra.value_or("<unset>") << "/" << c.skyloom.value_or("<unset>");
    }
    // The no-colour conventions give way to an explicit setting.
    testsupport::ScopedEnv off("NO_COLOR", "1"), dumb("TERM", "dumb");
    for (const char* name : {"NUVRACLOUD_COLOR", "SKYLOOM_COLOR"}) {
        // Both names are overridden before one is set on top. Locals are destroyed in reverse
        // order, so the inner override ends first.
        testsupport::ScopedEnv a("NUVRACLOUD_COLOR", std::nullopt), b("SKYLOOM_COLOR", std::nullopt);
        testsupport::ScopedEnv set(name, "true");
        EXPECT_TRUE(terminal::ColorsEnabled()) << name;
    }
}

}  // namespace
