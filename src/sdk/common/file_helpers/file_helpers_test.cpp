// The files interface as every system has it; file_helpers_posix_test.cpp and
// file_helpers_windows_test.cpp test what is particular to one.
#include "sdk/common/file_helpers/file_helpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/common/file_helpers/file_helpers_test_support.h"
#include "testing/helpers.h"

namespace file_helpers_shared_test {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

fs::path native(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

int countEntries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(native(dir))) ++n;
    return n;
}

TEST(FileHelpersTest, FailedSaveLeavesNothingBehind) {
    ScopedTempDir tmp;
    fs::create_directory(native(tmp.file("config.json")));  // a directory where the file should be
    auto st = file_helpers::WriteFileAtomic(tmp.file("config.json"), "x");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find(tmp.file("config.json")), std::string::npos);
    EXPECT_EQ(countEntries(tmp.path()), 1);

    auto missingDir = file_helpers::WriteFileAtomic(tmp.file("no/such/dir/f"), "x");
    ASSERT_FALSE(missingDir);
}

TEST(FileHelpersTest, ErrorsCarryTheirKind) {
    ScopedTempDir tmp;
    auto missing = file_helpers::ReadFile(tmp.file("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(file_helpers::kNotExist));
    EXPECT_EQ(missing.error().message, "open " + tmp.file("missing") + ": no such file or directory");

    fs::create_directory(native(tmp.file("dir")));
    auto dir = file_helpers::ReadFile(tmp.file("dir"));
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message, "read " + tmp.file("dir") + ": is a directory");
}

TEST(FileHelpersTest, MkdirAllCreatesParentsAndKeepsWhatExists) {
    ScopedTempDir tmp;
    ASSERT_TRUE(file_helpers::MkdirAll(tmp.file("a/b/c")));
    EXPECT_TRUE(fs::is_directory(native(tmp.file("a/b/c"))));
    EXPECT_TRUE(file_helpers::MkdirAll(tmp.file("a/b/c")));  // existing: fine
    WriteFile(tmp.file("file"), "");
    EXPECT_FALSE(file_helpers::MkdirAll(tmp.file("file/sub")));
    EXPECT_FALSE(file_helpers::MkdirAll(tmp.file("file")));
}

TEST(FileHelpersTest, PathParts) {
    EXPECT_EQ(file_helpers::Join("/a/", "b"), "/a/b");
    EXPECT_EQ(file_helpers::Join("/", "b"), "/b");
    EXPECT_EQ(file_helpers::Join("", ".skyloom"), ".skyloom");
    EXPECT_EQ(file_helpers::Join("a", "/b"), "a/b");
    EXPECT_EQ(file_helpers::Dir("/a/b/config.json"), "/a/b");
    EXPECT_EQ(file_helpers::Dir("/a//config.json"), "/a");
    EXPECT_EQ(file_helpers::Dir("/config.json"), "/");
    EXPECT_EQ(file_helpers::Dir("config.json"), ".");
    EXPECT_EQ(file_helpers::Base("/a/b/config.json"), "config.json");
    EXPECT_EQ(file_helpers::Base("config.json"), "config.json");
}

TEST(FileHelpersTest, ReadRefusesFilesAboveTheLimit) {
    ScopedTempDir tmp;
    WriteFile(tmp.file("big"), std::string(2 << 20, 'x'));
    auto r = file_helpers::ReadFile(tmp.file("big"), 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(file_helpers::kTooLarge));
    EXPECT_EQ(r.error().message, "read " + tmp.file("big") + ": larger than 1 MiB");
    auto fits = file_helpers::ReadFile(tmp.file("big"), 2 << 20);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), std::size_t{2} << 20);
}

TEST(FileHelpersTest, CreateOnlyNeverReplacesAnExistingFile) {
    ScopedTempDir tmp;
    auto path = tmp.file("config.json");
    ASSERT_TRUE(file_helpers::WriteFileAtomic(path, "first", {.createOnly = true}));
    auto again = file_helpers::WriteFileAtomic(path, "second", {.createOnly = true});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().Is(file_helpers::kExists));
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(countEntries(tmp.path()), 1);
}

// The check at Prepare cannot see a file that another process creates while the data
// is written: the final step itself must refuse to replace it.
TEST(FileHelpersTest, CreateOnlyLosesToAFileThatAppearedMeanwhile) {
    ScopedTempDir tmp;
    auto path = tmp.file("config.json");
    auto save = file_helpers::PreparedSave::Prepare(path, {.createOnly = true});
    ASSERT_TRUE(save) << save.error().message;
    WriteFile(path, "the other process's");
    auto st = save->Commit("ours");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(file_helpers::kExists)) << st.error().message;
    EXPECT_EQ(ReadFile(path), "the other process's");
    EXPECT_EQ(countEntries(tmp.path()), 1) << "the temporary file is removed";
}

// Temporary copies left by a save that was killed hold tokens: the next save removes
// ours once they are over a minute old, and leaves young ones (a save in progress in
// another process) and other files alone.
TEST(FileHelpersTest, SaveRemovesStaleTemporaryFiles) {
    ScopedTempDir tmp;
    auto age = [](const std::string& path, int seconds) {
        fs::last_write_time(native(path), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };
    WriteFile(tmp.file(".config.json.tmp-AbC123"), "old tokens");
    age(tmp.file(".config.json.tmp-AbC123"), 120);
    WriteFile(tmp.file(".config.json.tmp-young1"), "in progress");
    WriteFile(tmp.file(".config.json.tmp-toolong"), "not ours");
    age(tmp.file(".config.json.tmp-toolong"), 120);
    WriteFile(tmp.file(".other.json.tmp-AbC123"), "another file's");
    age(tmp.file(".other.json.tmp-AbC123"), 120);

    ASSERT_TRUE(file_helpers::WriteFileAtomic(tmp.file("config.json"), "{}"));
    EXPECT_FALSE(fs::exists(native(tmp.file(".config.json.tmp-AbC123"))));
    EXPECT_TRUE(fs::exists(native(tmp.file(".config.json.tmp-young1"))));
    EXPECT_TRUE(fs::exists(native(tmp.file(".config.json.tmp-toolong"))));
    EXPECT_TRUE(fs::exists(native(tmp.file(".other.json.tmp-AbC123"))));
}

// Names beyond ASCII reach the system as they are (on Windows through UTF-16): the
// directory made, the file saved, read back and locked are the ones named, and the
// bytes come back as they went in (no line-end translation).
TEST(FileHelpersTest, NamesBeyondAsciiRoundTrip) {
    ScopedTempDir tmp;
    const std::string dir = tmp.file("\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC");  // Ünïcødé-日本
    const std::string file = file_helpers::Join(dir, "\xE8\xA8\xAD\xE5\xAE\x9A.json");                   // 設定.json
    ASSERT_TRUE(file_helpers::MkdirAll(dir));
    const std::string contents = "{\"a\":\"\xC3\xA9\"}\r\n\n";
    ASSERT_TRUE(file_helpers::WriteFileAtomic(file, contents));
    auto back = file_helpers::ReadFile(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, contents);

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(native(tmp.path()))) {
        const std::u8string name = e.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    EXPECT_EQ(names, std::vector<std::string>{"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC"});
    EXPECT_TRUE(fs::is_regular_file(native(dir) / u8"設定.json"));
    auto info = file_helpers::StatFile(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, contents.size());

    const std::string lockPath = file_helpers::Join(dir, ".\xE8\xA8\xAD\xE5\xAE\x9A.json.lock");
    auto lock = file_helpers::FileLock::Acquire(lockPath, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock);
    EXPECT_TRUE(fs::exists(native(dir) / u8".設定.json.lock"));
    EXPECT_FALSE(file_helpers::FileLock::Acquire(lockPath, std::chrono::milliseconds(0)));
}

TEST(FileHelpersTest, FileLockIsExclusiveAndWaitsOnlySoLong) {
    ScopedTempDir tmp;
    auto first = file_helpers::FileLock::Acquire(tmp.file(".lock"), std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_FALSE(file_helpers::FileLock::Acquire(tmp.file(".lock"), std::chrono::milliseconds(30)));
    first.reset();
    EXPECT_TRUE(file_helpers::FileLock::Acquire(tmp.file(".lock"), std::chrono::milliseconds(0)));
    EXPECT_FALSE(file_helpers::FileLock::Acquire(tmp.file("missing/.lock"), std::chrono::milliseconds(0)))
        << "no lock file can be made: the caller goes on unlocked";
}

// The lock is the system's: one taken by another party with the system's own call
// keeps FileLock out, and a FileLock that waits gets it once that one is released,
// never before.
TEST(FileHelpersTest, FileLockWaitsForALockTakenWithTheSystemsCall) {
    ScopedTempDir tmp;
    const std::string path = tmp.file(".config.json.lock");
    WriteFile(path, "");
    file_helpers_test::ForeignLock foreign(path);
    ASSERT_TRUE(foreign.held());
    EXPECT_FALSE(file_helpers::FileLock::Acquire(path, std::chrono::milliseconds(0)));

    std::atomic<bool> released{false}, starting{false};
    bool acquired = false, releasedFirst = false;
    std::thread waiter([&] {
        starting = true;
        auto lock = file_helpers::FileLock::Acquire(path, std::chrono::minutes(1));
        releasedFirst = released.load();
        acquired = lock.has_value();
    });
    while (!starting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // gives the waiter time to poll; not asserted
    released = true;
    foreign.Release();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(releasedFirst) << "the lock was taken while another party held it";
}

// A reader that has the file open (another thread, another run, a scanner) does not
// make a save fail: on Windows an open file cannot be replaced, and the save waits
// for the reader to let go.
TEST(FileHelpersTest, SaveReplacesAFileThatAReaderHoldsOpen) {
    ScopedTempDir tmp;
    const std::string path = tmp.file("config.json");
    WriteFile(path, "old");
    auto reader = std::make_unique<std::ifstream>(native(path), std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    std::atomic<bool> starting{false};
    types::Status saved;
    std::thread saver([&] {
        starting = true;
        saved = file_helpers::WriteFileAtomic(path, "new");
    });
    while (!starting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // gives the save time to meet the reader; not asserted
    reader.reset();
    saver.join();
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(countEntries(tmp.path()), 1);
}

// ---------------------------------------------------------------------------
// The durable save's system calls, seen through the seam.

// Records each call with the path its descriptor names; `failSyncWith` makes the
// flush of the temporary file fail.
class RecordedCalls : public file_helpers::SaveCalls {
public:
    std::vector<std::string> calls;
    int failSyncWith = 0;

    int Reserve(int fd, off_t size) override {
        calls.push_back("reserve " + file_helpers_test::PathOf(fd));
        return SaveCalls::Reserve(fd, size);
    }
    int Write(int fd, std::string_view data) override {
        calls.push_back("write " + file_helpers_test::PathOf(fd));
        return SaveCalls::Write(fd, data);
    }
    int Sync(int fd) override {
        const std::string path = file_helpers_test::PathOf(fd);
        calls.push_back("sync " + path);
        if (failSyncWith != 0 && path.find(".tmp-") != std::string::npos) return failSyncWith;
        return SaveCalls::Sync(fd);
    }
    int Rename(const char* from, const char* to) override {
        calls.push_back(std::string("rename ") + from + " " + to);
        return SaveCalls::Rename(from, to);
    }
};

std::vector<std::string> temporariesIn(const std::string& dir, const std::string& base) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(native(dir))) {
        const auto name = e.path().filename().u8string();
        const std::string utf8(name.begin(), name.end());
        if (utf8.starts_with("." + base + ".tmp-")) out.push_back(dir + "/" + utf8);
    }
    return out;
}

// The data reaches the disk before the name does: write the temporary file, flush
// it, rename it over the target. A missing flush cannot be seen by killing processes
// (the kernel still has the data), only here. (On POSIX the directory is flushed
// after the rename: file_helpers_posix_test.cpp.)
TEST(DurableSave, WritesFlushesThenRenamesOverTheTarget) {
    ScopedTempDir tmp;
    const std::string dir = file_helpers_test::Canonical(tmp.path());
    const std::string target = dir + "/config.json";
    WriteFile(target, "old");
    RecordedCalls recorded;
    ASSERT_TRUE(file_helpers::WriteFileAtomic(target, "new", {.calls = &recorded}));
    EXPECT_EQ(ReadFile(target), "new");

    ASSERT_GE(recorded.calls.size(), 4u) << ::testing::PrintToString(recorded.calls);
    const std::string reserve = recorded.calls[0];
    ASSERT_TRUE(reserve.starts_with("reserve " + dir + "/.config.json.tmp-")) << reserve;
    const std::string temp = reserve.substr(std::string("reserve ").size());
    EXPECT_EQ(recorded.calls[1], "write " + temp);
    EXPECT_EQ(recorded.calls[2], "sync " + temp);
    EXPECT_EQ(recorded.calls[3], "rename " + temp + " " + target);
    for (std::size_t i = 4; i < recorded.calls.size(); ++i) {
        EXPECT_EQ(recorded.calls[i], "sync " + dir) << "after the rename only the directory may be flushed";
    }
    EXPECT_TRUE(temporariesIn(tmp.path(), "config.json").empty());
}

TEST(DurableSave, AFailingFlushLeavesTheTargetUntouched) {
    ScopedTempDir tmp;
    const std::string target = tmp.file("config.json");
    WriteFile(target, "old");
    RecordedCalls recorded;
    recorded.failSyncWith = EIO;
    auto st = file_helpers::WriteFileAtomic(target, "new", {.calls = &recorded});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "sync " + target + ": input/output error");
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_TRUE(temporariesIn(tmp.path(), "config.json").empty());
    ASSERT_FALSE(recorded.calls.empty());
    for (const auto& call : recorded.calls) EXPECT_FALSE(call.starts_with("rename ")) << call;
}

}  // namespace file_helpers_shared_test
