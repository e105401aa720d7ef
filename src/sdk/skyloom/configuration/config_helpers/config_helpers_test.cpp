/*
 * Checks how the configuration directory and the home directory are chosen when several sources
 * compete. Each test first puts the environment into a known state, then adds directories or
 * variables step by step and asks again as it goes. That works because the functions under test
 * look at the environment and the disk afresh at each call.
 */
#include "sdk/skyloom/configuration/config_helpers/config_helpers.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;

// Clears every variable the directory choice reads, then sets the home.
struct HomeEnv {
    // HOME is not touched, so a test that gets that far must set it itself. An empty home leaves
    // NUVRACLOUD_HOME empty, and the lookup moves on.
    explicit HomeEnv(const std::string& home)
        : nuvraHome("NUVRACLOUD_HOME", home),
          skyloomHome("SKYLOOM_HOME", std::nullopt),
          configHome("NUVRACLOUD_CONFIG_HOME", std::nullopt),
          homeDrive("HOMEDRIVE", std::nullopt),
          homePath("HOMEPATH", std::nullopt),
          userProfile("USERPROFILE", std::nullopt) {}
    ScopedEnv nuvraHome, skyloomHome, configHome, homeDrive, homePath, userProfile;
};

TEST(ConfigHelpersTest, ConfigurationDirectoryChoice) {
    ScopedTempDir tmp;
    HomeEnv env(tmp.path());

    // Neither directory exists: .skyloom, whether it exists or not.
    EXPECT_EQ(config_helpers::ConfigDir(), tmp.file(".skyloom"));

    std::filesystem::create_directory(tmp.file(".skyloom"));
    EXPECT_EQ(config_helpers::ConfigDir(), tmp.file(".skyloom"));

    // Both exist: .nuvracloud wins.
    std::filesystem::create_directory(tmp.file(".nuvracloud"));
    EXPECT_EQ(config_helpers::ConfigDir(), tmp.file(".nuvracloud"));
    EXPECT_EQ(config_helpers::ConfigFilePath(), tmp.file(".nuvracloud/config.json"));
    EXPECT_EQ(config_helpers::CFConfigFilePath(), tmp.file(".nuvracloud/.cf/config.json"));
    EXPECT_EQ(config_helpers::PluginDir("auto-scaling"), tmp.file(".nuvracloud/plugins/auto-scaling"));

    // NUVRACLOUD_CONFIG_HOME is used as it is.
    ScopedEnv configHome("NUVRACLOUD_CONFIG_HOME", "/somewhere/else");
    EXPECT_EQ(config_helpers::ConfigDir(), "/somewhere/else");
    EXPECT_EQ(config_helpers::CFConfigDir(), "/somewhere/else/.cf");
}

TEST(ConfigHelpersTest, HomeDirectorySources) {
    HomeEnv env("");
    ScopedEnv home("HOME", "/home/fallback");
    EXPECT_EQ(config_helpers::UserHomeDir(), "/home/fallback");
    {
        // Variables are added from lowest to highest rank and the earlier ones stay set, so each
        // result shows that the newer source wins.
        ScopedEnv profile("USERPROFILE", "C:/Users/p");
        EXPECT_EQ(config_helpers::UserHomeDir(), "C:/Users/p");
        ScopedEnv drive("HOMEDRIVE", "D:");
        ScopedEnv path("HOMEPATH", "/Users/d");
        EXPECT_EQ(config_helpers::UserHomeDir(), "D:/Users/d");
        ScopedEnv sky("SKYLOOM_HOME", "/sky");
        EXPECT_EQ(config_helpers::UserHomeDir(), "/sky");
        ScopedEnv nuvra("NUVRACLOUD_HOME", "/nuvra");
        EXPECT_EQ(config_helpers::UserHomeDir(), "/nuvra");
    }
}

}  // namespace
