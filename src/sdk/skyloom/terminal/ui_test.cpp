#include "sdk/skyloom/terminal/ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/skyloom/terminal/color.h"

namespace terminal {
namespace {

struct Streams {
    std::istringstream in;
    std::ostringstream out, err;
    terminalUI ui{in, out, err};
};

TEST(TerminalUITest, TextIsWrittenUnchangedUnlessValuesAreGiven) {
    Streams s;
    s.ui.Say("50% done");
    s.ui.Sayf("100%s {{.X}}");
    s.ui.Sayf("[%d] %s", 1, "x");
    s.ui.Sayf("%s", "50% of {{.X}}");
    EXPECT_EQ(s.out.str(), "50% done\n100%s {{.X}}\n[1] x\n50% of {{.X}}\n");
    EXPECT_EQ(s.err.str(), "");
}

TEST(TerminalUITest, WarnExpandsItsFormatAndSurvivesAStrayPercent) {
    Streams s;
    s.ui.Warn("50%% done");
    s.ui.Warn("50% done");
    s.ui.Warn("100%");
    EXPECT_EQ(s.out.str(), "50% done\n50% done\n100%\n");
}

TEST(TerminalUITest, FailedBlockGoesToTheErrorStream) {
    Streams s;
    s.ui.Failed("boom 100%");
    s.ui.Failedf("code %d", 7);
    EXPECT_EQ(s.err.str(), "FAILED\nboom 100%\n\nFAILED\ncode 7\n\n");
    EXPECT_EQ(s.out.str(), "");
}

TEST(TerminalUITest, OkInSuccessColour) {
    bool old = ColorSwitch();
    Streams s;
    SetColorSwitch(true);
    s.ui.Ok();
    SetColorSwitch(false);
    s.ui.Ok();
    SetColorSwitch(old);
    EXPECT_EQ(s.out.str(), "\x1b[32;1mOK\x1b[0m\nOK\n");
}

}  // namespace
}  // namespace terminal
