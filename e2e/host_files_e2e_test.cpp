// The executable over real host files in a temporary configuration home.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/token_fixtures.h"
#include "testing/helpers.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

// Some tests only check that these texts are absent, which a reworded message would pass
// unnoticed. The exact comparisons in the refusal tests are what keep both constants true to the
// program.
constexpr const char* kLoginRefusal = "Please log in before operating auto-scaling policy.";
constexpr const char* kTargetRefusal = "Please target a space first.";

// Endpoints on a closed loopback port: nothing can leave the machine.
nlohmann::json cfFile(bool token, bool space) {
    // Without a token both token members are still there but empty, while without a space
    // SpaceFields is missing altogether.
    nlohmann::json f{{"ConfigVersion", 3},
                     {"Target", "http://127.0.0.1:9"},
                     {"APIVersion", "3.100.0"},
                     {"AuthorizationEndpoint", "http://127.0.0.1:9"},
                     {"AccessToken", token ? testsupport::Token(R"({"user_name": "ann"})") : ""},
                     {"RefreshToken", token ? "refresh" : ""}};
    if (space) f["SpaceFields"] = {{"GUID", "space-guid"}, {"Name", "dev"}, {"AllowSSH", true}};
    return f;
}

// Gives each test its own configuration home and runs the executable on it. Tests call
// writeHostFiles() before run(), or leave it out to start from an empty home.
class ExecutableContextTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args = {"policy-show", "x"}) {
        RunOptions opts;
        opts.env["NUVRACLOUD_CONFIG_HOME"] = tmp.path();
        opts.env["AS_SERVER"] = "http://127.0.0.1:9";
        return testsupport::Run(args, opts);
    }
    void writeHostFiles(bool token, bool space) {
        // Fixes the locale as well, so the refusals come out in English whatever the system's
        // language.
        WriteFile(tmp.file("config.json"), R"({"SDKVersion": "0.3.0", "Locale": "en_US"})");
        WriteFile(tmp.file(".cf/config.json"), cfFile(token, space).dump(2));
    }
    ScopedTempDir tmp;
};

TEST_F(ExecutableContextTest, LoggedInUserWithASpacePassesTheRefusals) {
    writeHostFiles(true, true);
    // Taken before the run, to compare the file byte for byte afterwards.
    const std::string cfBefore = ReadFile(tmp.file(".cf/config.json"));
    auto r = run();
    // The command itself may fail, since nothing answers at the configured address. Statuses from
    // 128 up conventionally mean death by a signal, and only that is ruled out.
    EXPECT_LT(r.status, 128) << r.err;
    EXPECT_EQ(r.out.find(kLoginRefusal), std::string::npos);
    EXPECT_EQ(r.err.find(kLoginRefusal), std::string::npos);
    EXPECT_EQ(r.err.find(kTargetRefusal), std::string::npos);
    EXPECT_EQ(r.out.find("configuration error"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(tmp.file(".cf/config.json")), cfBefore) << "reading never rewrites the host's file";
}

TEST_F(ExecutableContextTest, WithoutATokenTheLoginRefusal) {
    // The space is present, so the missing token is the only reason left to refuse.
    writeHostFiles(false, true);
    auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("FAILED\n") + kLoginRefusal + "\n\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ExecutableContextTest, WithoutASpaceTheTargetRefusal) {
    writeHostFiles(true, false);
    auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("FAILED\n") + kTargetRefusal + "\n\n");

    // An IAM login alone also counts as logged in.
    WriteFile(tmp.file("config.json"), R"({"IAMToken": "Bearer iam"})");
    // Neither a token nor a space in this file: if the IAM token did not count, the login refusal
    // would appear instead of the target one.
    WriteFile(tmp.file(".cf/config.json"), cfFile(false, false).dump());
    r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("FAILED\n") + kTargetRefusal + "\n\n");
}

TEST_F(ExecutableContextTest, FreshConfigurationHomeIsCreatedPrivately) {
    // No host files are written first, so whatever exists afterwards was created by this run.
    auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(kLoginRefusal), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file(".cf").c_str(), &st), 0);
    // No bit for group or others may be set: 0700 passes, while 0750 leaves 050 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(tmp.file(".cf/config.json").c_str(), &st), 0);
    // The wider mask also covers the setuid, setgid and sticky bits, so the mode must be exactly
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(tmp.file("config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ExecutableContextTest, UnreadableFileIsAConfigurationError) {
    writeHostFiles(true, true);
    ::unlink(tmp.file("config.json").c_str());
    ::mkdir(tmp.file("config.json").c_str(), 0700);
    // A directory now stands where the file was. Reading it fails even for root, which removing
    // permissions would not achieve.
    auto r = run();
    EXPECT_EQ(r.status, 1);
    // Configuration errors are expected on standard output, unlike the refusals, which go to
    // standard error.
    EXPECT_EQ(r.out, "configuration error: read " + tmp.file("config.json") + ": is a directory\n");
}

TEST_F(ExecutableContextTest, PermissionDeniedIsAConfigurationError) {
    writeHostFiles(true, true);
    const std::string path = tmp.file("config.json");
    ::chmod(path.c_str(), 0);
    RunOptions opts;
    opts.env["NUVRACLOUD_CONFIG_HOME"] = tmp.path();
    RunResult r;
    if (::geteuid() == 0) {
        // Root reads any file: run the executable as an unprivileged user instead.
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root privileges";
        ::chmod(tmp.path().c_str(), 0755);
        // Dropping the supplementary groups matters too, or root's groups would stay with the
        // process. The temporary directory was opened to 0755 just before so that this user can
        // reach the file and fails on the file itself.
        r = testsupport::RunProgram(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", testsupport::BinaryPath(), "policy-show", "x"},
            opts);
        // 126 and 127 are the usual statuses for a program that cannot be executed or found.
        // Those, or a complaint from setpriv, say something about the machine and not the plugin,
        // so the test is skipped.
        if (r.status == 126 || r.status == 127 || r.err.find("setpriv") != std::string::npos) {
            GTEST_SKIP() << "cannot run the executable as another user here: " << r.err;
        }
    } else {
        r = testsupport::Run({"policy-show", "x"}, opts);
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "configuration error: open " + path + ": permission denied\n");
    ::chmod(path.c_str(), 0600);
    // Readable again after the chmod above. The content must be what writeHostFiles() put there: a
    // file that could not be opened must not be replaced with defaults.
    EXPECT_EQ(ReadFile(path), R"({"SDKVersion": "0.3.0", "Locale": "en_US"})");
}

TEST_F(ExecutableContextTest, BrokenHostFilesNeverCrashNorShrink) {
    // Nesting this deep would overflow the stack of a parser that recurses once per bracket.
    const std::string deep = std::string(100000, '[');
    // Truncated text, wrong top-level types, wrong member types, a number too large for a double,
    // invalid UTF-8, extreme nesting, and a megabyte of blanks before a valid empty object.
    const std::string cases[] = {
        "{",
        "{\"ConfigVersion\": 3, \"AccessToken\": ",
        "[]",
        "null",
        "{\"ConfigVersion\": 3, \"AccessToken\": 7, \"SpaceFields\": \"dev\"}",
        "{\"ConfigVersion\": 3, \"AsyncTimeout\": 1e999999}",
        "{\"ConfigVersion\": 3, \"Target\": \"\xc0\xaf\"}",
        "{\"ConfigVersion\": 3, \"X\": " + deep + "}",
        deep,
        std::string(1 << 20, ' ') + "{}",
    };
    int n = 0;
    for (const auto& content : cases) {
        for (const char* file : {"config.json", ".cf/config.json"}) {
            SCOPED_TRACE("case " + std::to_string(n) + " in " + file);
            // A new home for each pair of content and file, so only one file is broken at a time
            // and nothing an earlier run created is read.
            ScopedTempDir dir;
            WriteFile(dir.file(file), content);
            RunOptions opts;
            opts.env["NUVRACLOUD_CONFIG_HOME"] = dir.path();
            auto r = testsupport::Run({"policy-show", "x"}, opts);
            // Success and an ordinary failure are both accepted, as some of these contents are
            // valid JSON.
            EXPECT_LT(r.status, 2) << "no crash: " << r.out << r.err;
            // Whatever the run made of the file, the user's bytes must still be there.
            EXPECT_EQ(ReadFile(dir.file(file)), content);
        }
        ++n;
    }
}

}  // namespace
