// The files interface on POSIX: modes, owners, links, FIFOs and descriptors of
// pipes; and the system calls the shared tests see through file_helpers_test_support.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/file_helpers/file_helpers_test_support.h"
#include "testing/helpers.h"

namespace file_helpers_test {

// Asks the kernel which file an open descriptor refers to, by reading its link under /proc. The
// name comes back absolute with symbolic links resolved, so tests must compare it with a canonical
// path. A descriptor that is not open has no link there and gives "?".
std::string PathOf(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink puts no terminating null after the name, so the string is built from the returned
    // length.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? "?" : std::string(buf, static_cast<size_t>(n));
}

// Gives a path the form PathOf reports, so the two can be compared as text. The path must exist:
// canonical throws otherwise.
std::string Canonical(const std::string& path) { return std::filesystem::canonical(path); }

// Plays the other party that holds the lock. A flock belongs to the open file description, so this
// separate open conflicts with another lock on the file even inside one process. The file must
// exist already, since there is no O_CREAT, and LOCK_NB makes a taken lock show as held_ being
// false instead of a wait.
ForeignLock::ForeignLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    // Kept before the lock is tried, so that Release closes the descriptor even when the lock was
    // refused.
    handle_ = fd;
    held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Closing the descriptor is what drops the lock, as no duplicate of it is made here. Setting
// handle_ to -1 makes a second call do nothing, so a number reused since then is not closed by
// mistake.
void ForeignLock::Release() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    held_ = false;
}

}  // namespace file_helpers_test

namespace file_helpers_posix_test {

using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

// Masks off the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
// stat follows links, so a link reports its target's mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Counts hidden names too, so a leftover such as .config.json.tmp-AbC123 raises the result.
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
    // Longer than what is saved next, so overwriting in place without truncating would leave a
    // visible tail.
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
    // lstat looks at the link itself; stat would follow it and could not tell a kept link from a
    // regular file put in its place.
    ASSERT_EQ(::lstat(tmp.file("link.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(tmp.file("real/config.json")), "new");
}

TEST(FileHelpersTest, MkdirAllCreatesPrivateParents) {
    ScopedTempDir tmp;
    ASSERT_TRUE(file_helpers::MkdirAll(tmp.file("a/b/c")));
    EXPECT_EQ(modeOf(tmp.file("a")), 0700u);
    EXPECT_EQ(modeOf(tmp.file("a/b/c")) & 0077u, 0u);
}

// Files that are not plain files are refused at once: reading a FIFO would wait for a
// writer for ever, a device could be endless.
TEST(FileHelpersTest, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    ScopedTempDir tmp;
    ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    // The refusal has to judge what the link leads to, here a device that never ends.
    ASSERT_EQ(::symlink("/dev/zero", tmp.file("zero").c_str()), 0);
    for (const char* name : {"fifo", "zero"}) {
        SCOPED_TRACE(name);
        auto r = file_helpers::ReadFile(tmp.file(name));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().Is(file_helpers::kNotRegular));
        EXPECT_EQ(r.error().message, "read " + tmp.file(name) + ": not a regular file");
    }
}

TEST(FileHelpersTest, OwnerOnlySaveTightensButNeverLoosens) {
    ScopedTempDir tmp;
    const struct {
        // The expected mode is before & 0600: 0644 gives 0600, while 0400 stays 0400 because the
        // missing owner write bit is not added.
        mode_t before, after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0600, 0600}, {0400, 0400}};
    for (const auto& c : cases) {
        // The trace prints the mode in decimal, so 0644 shows as 420.
        SCOPED_TRACE(c.before);
        auto path = tmp.file("tokens.json");
        WriteFile(path, "old");
        ::chmod(path.c_str(), c.before);
        ASSERT_TRUE(file_helpers::WriteFileAtomic(path, "new", {.ownerOnly = true}));
        EXPECT_EQ(modeOf(path), c.after);
        ::unlink(path.c_str());
    }
}

TEST(FileHelpersTest, SaveRefusesPlacesAnotherUserControls) {
    ScopedTempDir tmp;
    // A directory every user may write: another user could swap the file under us.
    ::mkdir(tmp.file("open").c_str(), 0700);
    ::chmod(tmp.file("open").c_str(), 0777);
    auto open = file_helpers::WriteFileAtomic(tmp.file("open/config.json"), "{}");
    ASSERT_FALSE(open);
    EXPECT_TRUE(open.error().Is(file_helpers::kUnsafe));
    EXPECT_EQ(open.error().message, "refusing to save " + tmp.file("open/config.json") + ": its directory " +
                                        tmp.file("open") + " is writable by every user");
    // Neither the target nor a temporary file may remain after the refusal.
    EXPECT_EQ(entriesIn(tmp.file("open")), 0);

    // Group-writable is normal with user-private groups.
    ::mkdir(tmp.file("group").c_str(), 0770);
    ::chmod(tmp.file("group").c_str(), 0770);
    EXPECT_TRUE(file_helpers::WriteFileAtomic(tmp.file("group/config.json"), "{}"));

    // A link to a file of another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // Only root gets this far, since GTEST_SKIP returns from the test; the checks above have run
    // by then either way.
    WriteFile(tmp.file("theirs.json"), "their file");
    ASSERT_EQ(::chown(tmp.file("theirs.json").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(tmp.file("theirs.json").c_str(), tmp.file("link.json").c_str()), 0);
    auto link = file_helpers::WriteFileAtomic(tmp.file("link.json"), "tokens");
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().Is(file_helpers::kUnsafe));
    EXPECT_EQ(link.error().message, "refusing to save " + tmp.file("link.json") + ": it is a symbolic link to " +
                                        tmp.file("theirs.json") + ", which belongs to another user");
    EXPECT_EQ(ReadFile(tmp.file("theirs.json")), "their file");
}

// F_GETFD changes nothing and fails on a closed number. The answer is only meaningful while no new
// descriptor has taken that number over.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileHelpersTest, FdClosesOnceWhateverItsOwnerDoes) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    file_helpers::Fd reader(p[0]);
    {
        file_helpers::Fd writer(p[1]);
        // The move must leave writer empty. Both objects are destroyed at the end of this block,
        // and two owners would close the same number twice.
        file_helpers::Fd moved(std::move(writer));
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(moved.get(), p[1]);
        EXPECT_TRUE(isOpen(p[1]));
    }
    EXPECT_FALSE(isOpen(p[1]));  // closed by the one that held it last
    file_helpers::Fd other;
    other = std::move(reader);
    EXPECT_TRUE(isOpen(p[0]));
    EXPECT_EQ(other.Close(), 0);
    EXPECT_FALSE(isOpen(p[0]));
    EXPECT_FALSE(other.valid());
    EXPECT_EQ(other.Close(), 0);  // nothing left to close

    // A failing close reports its errno and gives the descriptor up all the same.
    file_helpers::Fd stale(p[0]);
    // The number was closed through other above and nothing has been opened since, so close finds
    // it unused.
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.valid());
}

TEST(FileHelpersTest, WriteAllAndReadAllMoveEveryByteThroughAPipe) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    file_helpers::Fd reader(p[0]), writer(p[1]);
    // Far more than a pipe holds, so the writes are partial and the reads many.
    std::string data(3 << 20, '\0');
    // The i * 7 part repeats every 256 bytes, so alone it would hide lost or swapped blocks. i /
    // 65536 shifts each 64 KiB block by one: byte 0 is 0 and byte 65536 is 1. The 48 blocks in 3
    // MiB therefore all differ.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 65536);
    int writeErr = -1;
    // Writing needs its own thread: once the pipe is full the writer blocks until somebody reads.
    std::thread sender([&] {
        writeErr = file_helpers::WriteAll(writer.get(), data);
        // Closes the only write end. Without this ReadAll would never see the end of the data and
        // the join would not be reached.
        writer.reset();
    });
    // ReadAll appends to what the string holds, so these 5 bytes must still be in front
    // afterwards.
    std::string got = "kept:";
    const int readErr = file_helpers::ReadAll(reader.get(), got);
    sender.join();
    EXPECT_EQ(writeErr, 0);
    EXPECT_EQ(readErr, 0);
    ASSERT_EQ(got.size(), data.size() + 5);
    EXPECT_TRUE(got.starts_with("kept:"));
    EXPECT_TRUE(got.substr(5) == data);
}

TEST(FileHelpersTest, ReadAllAndWriteAllReportTheFailingCall) {
    ScopedTempDir tmp;
    auto path = tmp.file("f");
    WriteFile(path, "0123456789");
    file_helpers::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(file_helpers::WriteAll(fd.get(), "x"), EBADF);  // opened for reading only
    EXPECT_EQ(file_helpers::WriteAll(fd.get(), ""), 0);      // nothing to write: no call

    std::string out;
    // The file has 10 bytes, one more than allowed; the limit of 10 further down is accepted, so
    // it is inclusive.
    EXPECT_EQ(file_helpers::ReadAll(fd.get(), out, 9), EFBIG);
    EXPECT_EQ(out, "");  // the read that would pass the limit is not kept
    // The refused read has already moved the file offset, so the next one must start again from
    // the beginning.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(file_helpers::ReadAll(fd.get(), out, 10), 0);
    EXPECT_EQ(out, "0123456789");

    file_helpers::Fd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid());
    EXPECT_EQ(file_helpers::ReadAll(dir.get(), out), EISDIR);
}

// ---------------------------------------------------------------------------
// The durable save's system calls, seen through the seam.

// Records each call with the path its descriptor names.
class RecordedPosixCalls : public file_helpers::SaveCalls {
public:
    // Holds the calls in order. Each entry is added before the real call runs, so a failing call
    // is listed as well.
    std::vector<std::string> calls;

    int Reserve(int fd, off_t size) override {
        calls.push_back("reserve " + file_helpers_test::PathOf(fd));
        return SaveCalls::Reserve(fd, size);
    }
    int Sync(int fd) override {
        calls.push_back("sync " + file_helpers_test::PathOf(fd));
        return SaveCalls::Sync(fd);
    }
    int Rename(const char* from, const char* to) override {
        calls.push_back(std::string("rename ") + from + " " + to);
        return SaveCalls::Rename(from, to);
    }
};

// Returns full paths of names like .config.json.tmp-AbC123, ready to be passed to stat.
std::vector<std::string> temporariesOf(const std::string& dir, const std::string& base) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (auto* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.starts_with("." + base + ".tmp-")) out.push_back(dir + "/" + name);
    }
    ::closedir(d);
    return out;
}

// The rename is made durable too: the directory that holds the new name is flushed
// after it (the order before is checked by DurableSave.WritesFlushesThenRenamesOverTheTarget).
TEST(DurableSave, FlushesTheDirectoryAfterTheRename) {
    ScopedTempDir tmp;
    // PathOf reports resolved names, so a temporary directory reached through a link would not
    // match otherwise.
    const std::string dir = std::filesystem::canonical(tmp.path());
    const std::string target = dir + "/config.json";
    WriteFile(target, "old");
    RecordedPosixCalls recorded;
    ASSERT_TRUE(file_helpers::WriteFileAtomic(target, "new", {.calls = &recorded}));
    // Write is not overridden, so the four entries are reserve, sync of the temporary file, rename
    // and sync of the directory.
    ASSERT_EQ(recorded.calls.size(), 4u) << ::testing::PrintToString(recorded.calls);
    EXPECT_TRUE(recorded.calls[2].starts_with("rename " + dir + "/.config.json.tmp-")) << recorded.calls[2];
    EXPECT_EQ(recorded.calls[3], "sync " + dir);
}

// A save readied ahead holds its room on the disk until it is committed (exactly
// the data then, nothing of the reservation left) or dropped (nothing left at all).
TEST(DurableSave, PreparedSaveHoldsItsRoomUntilCommittedOrDropped) {
    ScopedTempDir tmp;
    const std::string target = tmp.file("config.json");
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        auto save = file_helpers::PreparedSave::Prepare(target, {.newMode = 0600, .ownerOnly = true}, 1 << 20);
        ASSERT_TRUE(save) << save.error().message;
        auto temps = temporariesOf(tmp.path(), "config.json");
        ASSERT_EQ(temps.size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat(temps[0].c_str(), &st), 0);
        // st_blocks counts units of 512 bytes, so 1 MiB needs at least 2048. A file merely
        // extended to that size could have far fewer.
        EXPECT_GE(st.st_blocks * 512, 1 << 20) << "the room is allocated, not a hole";
        EXPECT_EQ(ReadFile(target), "old");
        ASSERT_TRUE(save->Commit("new"));
        EXPECT_EQ(ReadFile(target), "new");
        // The target was 0640; ownerOnly takes the group's read bit away.
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_TRUE(temporariesOf(tmp.path(), "config.json").empty());
        // A prepared save can be committed once; its temporary file has already become the target.
        EXPECT_FALSE(save->Commit("again"));
    }
    {
        auto dropped = file_helpers::PreparedSave::Prepare(target, {}, 4096);
        ASSERT_TRUE(dropped);
        // Leaving this block without a Commit is what drops the save and removes its temporary
        // file.
        EXPECT_EQ(temporariesOf(tmp.path(), "config.json").size(), 1u);
    }
    EXPECT_TRUE(temporariesOf(tmp.path(), "config.json").empty());
    EXPECT_EQ(ReadFile(target), "new");

    // No room: the failure comes at Prepare, and leaves nothing behind.
    struct NoRoom : file_helpers::SaveCalls {
        // The error is handed back as the return value, not through errno.
        int Reserve(int, off_t) override { return ENOSPC; }
    } noRoom;
    auto full = file_helpers::PreparedSave::Prepare(target, {.calls = &noRoom}, 4096);
    ASSERT_FALSE(full);
    // The message names the target the caller asked for, not the temporary file where the room ran
    // out.
    EXPECT_EQ(full.error().message, "write " + target + ": no space left on device");
    EXPECT_TRUE(temporariesOf(tmp.path(), "config.json").empty());
}

}  // namespace file_helpers_posix_test
