#include <gtest/gtest.h>

#include <csignal>

#include "sdk/skyloom/terminal/color.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test run
    terminal::SetColorSwitch(false);
    return RUN_ALL_TESTS();
}
