#include "sdk/common/system/system.h"

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;

// Values come back as UTF-8 whatever the system keeps them in; an unset variable
// is told from an empty one where the system can hold an empty one.
TEST(SystemEnv, VariablesReadBackAsUtf8) {
    {
        ScopedEnv v("AS_TEST_VALUE", "C:\\Users\\Ünïcødé\\日本");
        EXPECT_EQ(system_env::Get("AS_TEST_VALUE"), "C:\\Users\\Ünïcødé\\日本");
    }
    EXPECT_EQ(system_env::Get("AS_TEST_VALUE"), std::nullopt);
    ScopedEnv named("AS_TEST_NAMÉ", "x");
    EXPECT_EQ(system_env::Get("AS_TEST_NAMÉ"), "x");
}

}  // namespace
