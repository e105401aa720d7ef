// Saving the policy file where POSIX decides: the umask, a write cut short by a
// file-size limit, devices, and links another user planted.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "as/plugin/commands/create_dialogue.h"
#include "testing/helpers.h"
#include "testing/other_user_files.h"

namespace as::commands {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedTempDir;

TEST(CreateSave, NewFileModeFollowsTheUmaskAndAnOldFileIsReplaced) {
    ScopedTempDir dir;
    mode_t old = ::umask(022);
    ASSERT_TRUE(writePolicyFile(dir.file("a.json"), "{}"));
    ::umask(0);
    ASSERT_TRUE(writePolicyFile(dir.file("b.json"), "{}"));
    ::umask(old);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(dir.file("a.json").c_str(), &a), 0);
    ASSERT_EQ(::stat(dir.file("b.json").c_str(), &b), 0);
    EXPECT_EQ(a.st_mode & 0777, 0644u);
    EXPECT_EQ(b.st_mode & 0777, 0666u);

    testsupport::WriteFile(dir.file("a.json"), "a much longer previous content");
    ASSERT_TRUE(writePolicyFile(dir.file("a.json"), "{\n}"));
    EXPECT_EQ(ReadFile(dir.file("a.json")), "{\n}");
}

TEST(CreateSave, FailuresCarryTheSystemErrorAndLeaveNoPartialFile) {
    ScopedTempDir dir;
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.file("missing/p.json"), "open " + dir.file("missing/p.json") + ": No such file or directory"},
        {dir.path(), "open " + dir.path() + ": Is a directory"},
        {"/dev/full", "write /dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        auto st = writePolicyFile(c.path, "{}");
        ASSERT_FALSE(st) << c.path;
        EXPECT_EQ(st.error().message, c.error);
    }

    // A write cut short (here by a file-size limit) takes the new file away again.
    const std::string target = dir.file("cut.json");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto st = writePolicyFile(target, std::string(64, 'x'));
        ::_exit(st ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(std::ifstream(target).good());
}

// A save answer that another user turned into a link is not written through: a
// link of another user in a folder anyone may write (/tmp), or any link to a file
// of another user. Nothing is written, the target keeps its contents.
TEST(CreateSave, LinksAnotherUserPlantedAreNotWrittenThrough) {
    if (!testsupport::OtherUserFiles::CanGiveAway()) GTEST_SKIP() << "needs root to plant another user's link";
    using testsupport::OtherUserFiles;
    const uid_t me = ::geteuid();
    struct Case {
        const char* name;
        std::string link;  // in the shared or the private folder
        bool toTheirs;     // else to a file of this user
        uid_t owner;
        bool refused;
    } cases[] = {
        {"their link in a shared folder, to my file", "shared/p.json", false, OtherUserFiles::kOther, true},
        {"their link in a shared folder, to a file not there yet", "shared/new.json", false, OtherUserFiles::kOther,
         true},
        {"my link in my folder, to their file", "mine/p.json", true, me, true},
        {"their link in a shared folder, to their file", "shared/t.json", true, OtherUserFiles::kOther, true},
        {"my link in a shared folder, to my file", "shared/mine.json", false, me, false},
        {"their link in my own folder, to my file", "mine/given.json", false, OtherUserFiles::kOther, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherUserFiles files;
        const std::string link = files.dir.file(c.link);
        std::string target = c.toTheirs ? files.theirFile : files.myFile;
        if (std::string(c.name).find("not there yet") != std::string::npos) target = files.dir.file("mine/absent");
        ASSERT_NO_FATAL_FAILURE(OtherUserFiles::Link(link, target, c.owner));
        const std::string before = ReadFile(target);

        auto st = writePolicyFile(link, "{}");
        if (!c.refused) {
            ASSERT_TRUE(st) << st.error().message;
            EXPECT_EQ(ReadFile(target), "{}");
            continue;
        }
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message,
                  "refusing to write to " + link + ": " +
                      (c.owner == me ? "it is a symbolic link to a file of another user"
                                     : "it is a symbolic link of another user in a directory that other users can "
                                       "write"));
        EXPECT_EQ(ReadFile(target), before);
        EXPECT_EQ(::access(files.dir.file("mine/absent").c_str(), F_OK), -1) << "nothing created through a link";
        struct stat st2 {};
        EXPECT_EQ(::lstat(link.c_str(), &st2), 0);
        EXPECT_TRUE(S_ISLNK(st2.st_mode)) << "the link itself is left alone";
    }
}

}  // namespace
}  // namespace as::commands
