#include <gtest/gtest.h>

#include <stdlib.h>

#include <csignal>


int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test run
    // In-process HTTP goes to loopback servers; the machine's proxy settings must not
    // send it elsewhere. Tests of proxies set their own.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    return RUN_ALL_TESTS();
}
