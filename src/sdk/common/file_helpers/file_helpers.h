#pragma once
// File access for the host's configuration files. Saves are atomic: a reader (or a
// crash at any moment) sees either the old contents or the new, never a torn file.
// Paths are UTF-8 on every system. Descriptors are the C library's (on Windows the
// C runtime's, each over a handle of the system's own).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/common/types/error.h"

namespace file_helpers {

// Error kinds, so callers can tell a missing file or a refused access from others.
inline constexpr std::string_view kNotExist = "file.not-exist";
inline constexpr std::string_view kPermission = "file.permission";
inline constexpr std::string_view kNotRegular = "file.not-regular";
inline constexpr std::string_view kTooLarge = "file.too-large";
inline constexpr std::string_view kUnsafe = "file.unsafe";

// Far above any real configuration file; a larger one is refused before it is read.
inline constexpr std::size_t kMaxFileSize = std::size_t{64} << 20;

// A file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and holds `fd` instead; errno is kept
    // when there was nothing to close.
    void reset(int fd = -1);
    // Closes now: 0, or the errno of a failing close. The descriptor is given up
    // either way.
    int Close();

private:
    int fd_ = -1;
};

// Writes all of `data`, going on after partial writes and interruptions: 0, or
// the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

// Appends everything read from `fd` up to its end to `out`, going on after
// interruptions: 0, or the errno of the read that failed, or EFBIG (which read
// itself never gives) once `out` would grow beyond `limit`.
int ReadAll(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Sets the size of the file open as `fd` (cutting it or extending it with zeros):
// 0 or an errno.
int Truncate(int fd, std::uint64_t size);

// True when the path can be queried (any kind of entry).
bool FileExists(const std::string& path);

// What a save or a reader asks of an entry (a link followed). Nothing when the path
// cannot be queried.
struct FileInfo {
    std::uint64_t size = 0;
    std::time_t modified = 0;
};
std::optional<FileInfo> StatFile(const std::string& path);

// Removes a file (not a directory): 0 or an errno.
int RemoveFile(const std::string& path);

// Reads a regular file whole. Opening never blocks (a FIFO in place of the file is
// refused, not waited on), and devices, directories and files above `limit` are
// refused without being read.
types::Result<std::string> ReadFile(const std::string& path, std::size_t limit = kMaxFileSize);

// Creates the directory and its missing parents with `mode`; an existing directory is
// fine and left as it is. On Windows a new directory takes its access from its parent,
// as every folder of the user's profile does; `mode` is not used there.
types::Status MkdirAll(const std::string& path, mode_t mode = 0700);

class SaveCalls;

// On Windows, where access is an ACL and not mode bits: a new file with a `newMode`
// that grants group and others nothing gets a protected ACL granting the user alone
// (else the directory's inherited one); an existing file keeps its ACL, and
// `ownerOnly` gives it the user-alone one.
struct WriteOptions {
    mode_t newMode = 0600;
    // Drop group and other bits of an existing file (for files holding credentials);
    // bits are only ever taken away.
    bool ownerOnly = false;
    // Create the file only when it does not exist: an existing one, even one that
    // appeared while the data was being written, is left as it is (kExists).
    bool createOnly = false;
    // The system calls that make the save durable; none: the system's own.
    SaveCalls* calls = nullptr;
};
inline constexpr std::string_view kExists = "file.exists";

// The system calls that make a save durable, in the order a save makes them: room
// reserved in the temporary file, the data written into it, the file flushed,
// renamed over the target, the directory flushed (POSIX only: Windows has no
// directory flush, its rename is written through instead). Each returns 0 or an
// errno. Tests pass their own (WriteOptions::calls) to see the order or to make one
// fail.
class SaveCalls {
public:
    virtual ~SaveCalls() = default;
    virtual int Reserve(int fd, off_t size);
    virtual int Write(int fd, std::string_view data);
    virtual int Sync(int fd);
    virtual int Rename(const char* from, const char* to);
};

// A save made ready before its data is known: every check is done and the temporary
// file beside the target exists with room for `room` bytes, so that Commit fails
// only for reasons that were not there at Prepare (a refresh token is spent only
// when its answer can be kept). Dropping an uncommitted save removes the file.
class PreparedSave {
public:
    static types::Result<PreparedSave> Prepare(const std::string& path, const WriteOptions& options,
                                               std::size_t room = 0);
    PreparedSave(PreparedSave&& other) noexcept;
    PreparedSave& operator=(PreparedSave&&) = delete;
    PreparedSave(const PreparedSave&) = delete;
    PreparedSave& operator=(const PreparedSave&) = delete;
    ~PreparedSave();

    // Writes `data` into the temporary file, flushes it, puts it in the target's
    // place and flushes the directory. Once only.
    types::Status Commit(std::string_view data);

private:
    PreparedSave() = default;
    void discard();

    std::string target_;
    std::string dir_;
    std::string tmp_;
    Fd fd_;
    WriteOptions options_;
    bool exists_ = false;
    mode_t mode_ = 0600;  // given to the file at Commit (POSIX)
};

// Replaces `path` by `data`: a temporary file in the same directory is written,
// flushed to disk and renamed over the old file. An existing file keeps its
// permission bits (and owner, when the process may set it); a new one gets
// `newMode`. A symbolic link is followed, so the link stays in place, unless its
// target belongs to another user. A directory that every user may write is refused,
// since another user could swap the file or the link under the save. Temporary
// files of earlier saves that were killed (older than a minute) are removed.
types::Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& options);
inline types::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t newMode = 0600) {
    return WriteFileAtomic(path, data, WriteOptions{.newMode = newMode});
}

// Opens a file that the user named, for writing (`flags` as for open; O_TRUNC is
// applied only once the file passed the checks), refusing what another user may
// have planted: a symbolic link owned by another user in a directory that others
// can write, and a link that leads to a regular file of another user. With
// `ownFileOnly`, a regular file of another user is refused even when named directly.
// On Windows the flags are the C runtime's O_RDONLY, O_WRONLY, O_RDWR, O_CREAT,
// O_EXCL, O_TRUNC and O_APPEND (appends are the system's, safe between processes),
// and a created file whose `mode` grants group and others nothing is the user's alone.
struct OpenFailure {
    int err = 0;          // the system's reason, when the open itself failed
    std::string refusal;  // else why the file was refused, naming it
};
std::expected<Fd, OpenFailure> OpenUserFile(const std::string& path, int flags, mode_t mode,
                                            bool ownFileOnly = false);

// An exclusive lock on a lock file (flock; on Windows LockFileEx), held until
// destruction. Lock files are never removed: removing one would let two processes
// hold "the" lock at once.
class FileLock {
public:
    // Waits at most `wait` for the lock. Nothing when the lock file cannot be opened
    // (a read-only directory, say) or the wait ran out: the caller goes on unlocked.
    static std::optional<FileLock> Acquire(const std::string& path, std::chrono::milliseconds wait);
    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// The parts of a path. On Windows a backslash separates as "/" does, and a drive
// ("C:" and a separator) or a share (two separators, host, share) is a root as "/" is.
std::string Dir(const std::string& path);
// The last part (the whole path when it has no separator).
std::string Base(const std::string& path);
// Joins two path parts with one "/" between them.
std::string Join(std::string_view a, std::string_view b);

}  // namespace file_helpers
