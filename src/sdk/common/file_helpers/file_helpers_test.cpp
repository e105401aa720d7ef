#include "sdk/common/file_helpers/file_helpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace {

using testing_helpers::ReadFile;
using testing_helpers::ScopedTempDir;
using testing_helpers::WriteFile;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

int entriesIn(const std::string& dir) {
    int n = 0;
    DIR* d = ::opendir(dir.c_str());
    while (auto* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") ++n;
    }
    ::closedir(d);
    return n;
}

TEST(FileHelpersTest, NewFilesArePrivateAndExistingFilesKeepTheirMode) {
    ScopedTempDir tmp;
    auto fresh = tmp.file("fresh.json");
    ASSERT_TRUE(file_helpers::WriteFileAtomic(fresh, "{}"));
    EXPECT_EQ(ReadFile(fresh), "{}");
    EXPECT_EQ(modeOf(fresh), 0600u);

    auto shared = tmp.file("shared.json");
    WriteFile(shared, "old contents that are longer");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(file_helpers::WriteFileAtomic(shared, "new"));
    EXPECT_EQ(ReadFile(shared), "new");
    EXPECT_EQ(modeOf(shared), 0640u);
    EXPECT_EQ(entriesIn(tmp.path()), 2) << "no temporary file may be left behind";
}

TEST(FileHelpersTest, SaveThroughASymlinkKeepsTheLink) {
    ScopedTempDir tmp;
    WriteFile(tmp.file("real/config.json"), "old");
    ASSERT_EQ(::symlink(tmp.file("real/config.json").c_str(), tmp.file("link.json").c_str()), 0);
    ASSERT_TRUE(file_helpers::WriteFileAtomic(tmp.file("link.json"), "new"));
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.file("link.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(tmp.file("real/config.json")), "new");
}

TEST(FileHelpersTest, FailedSaveLeavesNothingBehind) {
    ScopedTempDir tmp;
    ::mkdir(tmp.file("config.json").c_str(), 0700);  // a directory where the file should be
    auto st = file_helpers::WriteFileAtomic(tmp.file("config.json"), "x");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find(tmp.file("config.json")), std::string::npos);
    EXPECT_EQ(entriesIn(tmp.path()), 1);

    auto missingDir = file_helpers::WriteFileAtomic(tmp.file("no/such/dir/f"), "x");
    ASSERT_FALSE(missingDir);
}

TEST(FileHelpersTest, ErrorsCarryTheirKind) {
    ScopedTempDir tmp;
    auto missing = file_helpers::ReadFile(tmp.file("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(file_helpers::kNotExist));
    EXPECT_EQ(missing.error().message, "open " + tmp.file("missing") + ": no such file or directory");

    ::mkdir(tmp.file("dir").c_str(), 0700);
    auto dir = file_helpers::ReadFile(tmp.file("dir"));
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message, "read " + tmp.file("dir") + ": is a directory");
}

TEST(FileHelpersTest, MkdirAllCreatesPrivateParents) {
    ScopedTempDir tmp;
    ASSERT_TRUE(file_helpers::MkdirAll(tmp.file("a/b/c")));
    EXPECT_EQ(modeOf(tmp.file("a")), 0700u);
    EXPECT_EQ(modeOf(tmp.file("a/b/c")) & 0077u, 0u);
    EXPECT_TRUE(file_helpers::MkdirAll(tmp.file("a/b/c")));  // existing: fine
    WriteFile(tmp.file("file"), "");
    EXPECT_FALSE(file_helpers::MkdirAll(tmp.file("file/sub")));
}

TEST(FileHelpersTest, PathParts) {
    EXPECT_EQ(file_helpers::Join("/a/", "b"), "/a/b");
    EXPECT_EQ(file_helpers::Join("/", "b"), "/b");
    EXPECT_EQ(file_helpers::Join("", ".skyloom"), ".skyloom");
    EXPECT_EQ(file_helpers::Dir("/a/b/config.json"), "/a/b");
    EXPECT_EQ(file_helpers::Dir("/config.json"), "/");
    EXPECT_EQ(file_helpers::Dir("config.json"), ".");
}

}  // namespace
