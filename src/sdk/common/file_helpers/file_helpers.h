#pragma once
// File access for the host's configuration files. Saves are atomic: a reader (or a
// crash at any moment) sees either the old contents or the new, never a torn file.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// True when the path can be queried (any kind of entry).
bool FileExists(const std::string& path);

// Reads a regular file whole. Opening never blocks (a FIFO in place of the file is
// refused, not waited on), and devices, directories and files above `limit` are
// refused without being read.
types::Result<std::string> ReadFile(const std::string& path, std::size_t limit = kMaxFileSize);

// Creates the directory and its missing parents with `mode`; an existing directory is
// fine and left as it is.
types::Status MkdirAll(const std::string& path, mode_t mode = 0700);

struct WriteOptions {
    mode_t newMode = 0600;
    // Drop group and other bits of an existing file (for files holding credentials);
    // bits are only ever taken away.
    bool ownerOnly = false;
    // Create the file only when it does not exist: an existing one, even one that
    // appeared while the data was being written, is left as it is (kExists).
    bool createOnly = false;
};
inline constexpr std::string_view kExists = "file.exists";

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

// An advisory lock (flock) on a lock file, held until destruction. Lock files are
// never removed: removing one would let two processes hold "the" lock at once.
class FileLock {
public:
    // Waits at most `wait` for the lock. Nothing when the lock file cannot be opened
    // (a read-only directory, say) or the wait ran out: the caller goes on unlocked.
    static std::optional<FileLock> Acquire(const std::string& path, std::chrono::milliseconds wait);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

std::string Dir(const std::string& path);
// Joins two path parts with one "/" between them.
std::string Join(std::string_view a, std::string_view b);

}  // namespace file_helpers
