#pragma once
// Test support (header only): files and links as another local user would leave
// them, for the files the plugin writes for the user. Giving an entry to another
// user needs root; tests skip the rows that need it elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace testsupport {

struct OtherUserFiles {
    static constexpr uid_t kOther = 65534;  // nobody

    OtherUserFiles() {
        ::mkdir(shared.c_str(), 0700);
        ::chmod(shared.c_str(), 01777);  // sticky and world-writable, as /tmp is
        ::mkdir(mine.c_str(), 0700);
        WriteFile(myFile, "my file");
        WriteFile(theirFile, "their file");
        ::chmod(theirFile.c_str(), 0666);  // writable: only the owner check stops a write
        if (CanGiveAway()) {
            EXPECT_EQ(::chown(theirFile.c_str(), kOther, kOther), 0);
        }
    }

    static bool CanGiveAway() { return ::geteuid() == 0; }

    // A symbolic link at `at` to `to`, owned by `owner`.
    static void Link(const std::string& at, const std::string& to, uid_t owner) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
    }

    ScopedTempDir dir;
    const std::string shared = dir.file("shared");  // where anyone may plant a link
    const std::string mine = dir.file("mine");      // a folder only this user may change
    const std::string myFile = dir.file("mine/my-file");
    const std::string theirFile = dir.file("their-file");
};

}  // namespace testsupport
