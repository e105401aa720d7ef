#include <gtest/gtest.h>

#include "sdk/common/system/system.h"
#include "testing/system_calls.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    system_env::KeepBytesUnchanged();  // as the plugin's own start does
    testsupport::IgnoreBrokenPipes();
    // In-process HTTP goes to loopback servers; the machine's proxy settings must not
    // send it elsewhere. Tests of proxies set their own.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        testsupport::SetEnv(name, std::nullopt);
    return RUN_ALL_TESTS();
}
