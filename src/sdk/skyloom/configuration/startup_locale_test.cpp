/*
 * Runs the start-up locale lookup against a temporary configuration home holding a good file, one
 * with a badly typed setting, and a directory in the file's place.
 */
#include "sdk/skyloom/configuration/startup_locale.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

TEST(StartupLocaleTest, ReadsTheMainFileAndIgnoresEveryError) {
    ScopedTempDir tmp;
    ScopedEnv home("NUVRACLOUD_CONFIG_HOME", tmp.path());
    WriteFile(tmp.file("config.json"), R"({"Locale": "de_DE", "Unknown": 1})");
    EXPECT_EQ(configuration::StartupLocale(), "de_DE");
    // Looking up the locale must not rewrite the file, not even to reformat it.
    EXPECT_EQ(testsupport::ReadFile(tmp.file("config.json")), R"({"Locale": "de_DE", "Unknown": 1})");

    // The mistyped timeout must not cost the locale beside it.
    WriteFile(tmp.file("config.json"), R"({"Locale": "fr_FR", "HTTPTimeout": "x"})");
    EXPECT_EQ(configuration::StartupLocale(), "fr_FR");

    ::unlink(tmp.file("config.json").c_str());
    std::filesystem::create_directory(tmp.file("config.json"));  // unreadable: no locale, no abort
    EXPECT_EQ(configuration::StartupLocale(), "");
}

}  // namespace
