// The files interface on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/file_helpers/file_helpers_internal.h"

namespace file_helpers {

using detail::OsError;

namespace detail {

bool IsSeparator(char c) { return c == '/'; }
std::size_t RootLength(std::string_view path) { return path.starts_with('/') ? 1 : 0; }

}  // namespace detail

namespace {

// The file a save must replace: the target of a symbolic link, else the path itself.
std::string saveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // With a null buffer realpath allocates the result, which has to be freed here. When the link
    // cannot be resolved, the path itself is used.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// Temporary files of saves that were killed before their rename hold whole copies of
// the file (tokens included): remove ours once they are clearly abandoned.
void removeStaleTemporaries(const std::string& dir, const std::string& base) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    // A younger temporary file may belong to a save still running in another process, so it is
    // left alone for a minute.
    const std::time_t cutoff = std::time(nullptr) - 60;
    while (auto* e = ::readdir(d)) {
        if (!detail::IsTemporaryOf(e->d_name, base)) continue;
        struct stat st {};
        // The entry itself is examined and not what it links to, so a symbolic link with a
        // matching name fails the regular-file test below and stays.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime > cutoff) continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int Fd::Close() {
    if (fd_ < 0) return 0;
    // The descriptor is given up before the result is known, so the destructor cannot close the
    // same number again after the system has handed it to another open.
    const int rc = ::close(release());
    return rc == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After a partial write the loop goes on with the rest: 4 of 10 bytes written leaves 6 for
        // the next call.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int ReadAll(int fd, std::string& out, std::size_t limit) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // Checked before appending, and counting what `out` held on entry, so `out` never passes
        // the limit through this call. With a limit of 10 and 8 bytes held, a read of 4 returns
        // EFBIG and leaves the 8.
        if (out.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

int Truncate(int fd, std::uint64_t size) {
    // A larger value would not fit off_t, and the cast below would change it.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is missing counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<FileInfo> StatFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileInfo{.size = static_cast<std::uint64_t>(st.st_size), .modified = st.st_mtime};
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

types::Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. The type and size checks then use the open descriptor, so they
    // hold for the file being read even if the path is replaced meanwhile.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return OsError("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return OsError("read", path, errno);
    if (S_ISDIR(st.st_mode)) return OsError("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return types::Fail("read " + path + ": not a regular file", std::string(kNotRegular));
    if (static_cast<std::size_t>(st.st_size) > limit) return detail::TooLarge(path, limit);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    // The file may grow while it is read.
    if (int err = ReadAll(fd.get(), out, limit); err == EFBIG) {
        return detail::TooLarge(path, limit);
    } else if (err != 0) {
        return OsError("read", path, err);
    }
    return out;
}

// Works up the path until it meets a directory that exists, then creates the missing ones on the
// way back. With only "a" present, "a/b/c" creates "a/b" first and "a/b/c" after it.
types::Status MkdirAll(const std::string& path, mode_t mode) {
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return OsError("mkdir", path, ENOTDIR);
    }
    std::string parent = Dir(path);
    if (parent != path && parent != "." && parent != "/") {
        if (auto r = MkdirAll(parent, mode); !r) return r;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        int err = errno;
        // Another process may have created the directory since the first stat, which is as good as
        // creating it here.
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return OsError("mkdir", path, err);
    }
    return {};
}

// posix_fallocate returns its error number instead of setting errno, and it rejects a length of 0,
// so a save without reserved room skips it.
int SaveCalls::Reserve(int fd, off_t size) { return size > 0 ? ::posix_fallocate(fd, 0, size) : 0; }
int SaveCalls::Write(int fd, std::string_view data) { return WriteAll(fd, data); }
int SaveCalls::Sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }
int SaveCalls::Rename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

// The checks come before the temporary file is created, so a refused save leaves nothing behind.
// Once the file exists, its name in `tmp_` makes the destructor remove it unless Commit has
// finished. `options.calls` is kept as a pointer and used again by Commit, so that object must
// live until then.
types::Result<PreparedSave> PreparedSave::Prepare(const std::string& path, const WriteOptions& options,
                                                  std::size_t room) {
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    PreparedSave save;
    save.options_ = options;
    save.target_ = saveTarget(path);
    save.dir_ = Dir(save.target_);
    const std::string base = Base(save.target_);
    const std::string& target = save.target_;

    struct stat old {};
    save.exists_ = ::stat(target.c_str(), &old) == 0;
    if (save.exists_ && options.createOnly) return types::Fail("create " + target + ": file exists", std::string(kExists));
    if (save.exists_ && !S_ISREG(old.st_mode)) return OsError("open", target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    if (isLink && save.exists_ && old.st_uid != ::geteuid()) {
        return types::Fail("refusing to save " + path + ": it is a symbolic link to " + target +
                               ", which belongs to another user",
                           std::string(kUnsafe));
    }
    struct stat dirSt {};
    // Only the write bit for others is tested, so a sticky directory of mode 1777 is refused too,
    // while a group-writable one is accepted.
    if (::stat(save.dir_.c_str(), &dirSt) == 0 && (dirSt.st_mode & S_IWOTH) != 0) {
        return types::Fail("refusing to save " + target + ": its directory " + save.dir_ +
                               " is writable by every user",
                           std::string(kUnsafe));
    }
    removeStaleTemporaries(save.dir_, base);

    // The file has to be in the target's directory, since a rename works only within one file
    // system. For "a.json" the name is ".a.json.tmp-" and six characters that mkostemp fills in,
    // the form IsTemporaryOf looks for; the buffer must be writable and end in a null.
    std::string tmpl = Join(save.dir_, detail::TempPrefix(base) + std::string(detail::kTempRandomLength, 'X'));
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    save.fd_.reset(::mkostemp(name.data(), O_CLOEXEC));  // created with 0600
    if (!save.fd_.valid()) return OsError("open", target, errno);
    // Set only after the file was created, so discard cannot remove a name that this save did not
    // make.
    save.tmp_ = name.data();
    SaveCalls system;
    SaveCalls& calls = options.calls ? *options.calls : system;
    if (int err = calls.Reserve(save.fd_.get(), static_cast<off_t>(room)); err != 0) {
        save.discard();
        return OsError("write", target, err);
    }
    // The bits are applied in Commit; until then the file keeps the 0600 it was created with. With
    // ownerOnly an old 0644 becomes 0600 and an old 0400 stays 0400.
    save.mode_ = save.exists_ ? (old.st_mode & 07777) : options.newMode;
    if (save.exists_ && options.ownerOnly) save.mode_ &= 0600;
    // Keep the owner when a privileged process saves a user's file; an unprivileged
    // one cannot and keeps its own. Done while the file is empty, before its mode is
    // set (a change of owner would clear set-id bits).
    if (save.exists_ && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(save.fd_.get(), old.st_uid, old.st_gid) != 0) { /* keeps this process's owner */
        }
    }
    return save;
}

// An empty `tmp_` means there is nothing to remove, so repeated calls do no harm, and the
// destructor leaves a committed target in place.
void PreparedSave::discard() {
    fd_.reset();
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

types::Status PreparedSave::Commit(std::string_view data) {
    // `tmp_` is empty after a commit, whether it succeeded or failed, so a second call ends here
    // before touching the closed descriptor.
    if (tmp_.empty()) return types::Fail("save " + target_ + ": already done");
    // The error passed in is built before discard runs, so closing and unlinking cannot overwrite
    // the errno it reports.
    auto fail = [&](types::Status st) {
        discard();
        return st;
    };
    SaveCalls system;
    SaveCalls& calls = options_.calls ? *options_.calls : system;
    const std::string& target = target_;
    if (int err = calls.Write(fd_.get(), data); err != 0) return fail(OsError("write", target, err));
    // What the reservation held beyond the data.
    if (int err = Truncate(fd_.get(), data.size()); err != 0) return fail(OsError("write", target, err));
    // fchmod is not subject to the umask, so the file gets exactly these bits. It follows the
    // change of owner and the write, since both may clear set-id bits.
    if (::fchmod(fd_.get(), mode_) != 0) return fail(OsError("chmod", target, errno));
    // The data has to be on disk before the rename; otherwise a crash could leave the target's
    // name on a file with missing contents.
    if (int err = calls.Sync(fd_.get()); err != 0) return fail(OsError("sync", target, err));
    // Some file systems report a failed write only at close, so this result is checked while the
    // old file is still in place.
    if (int err = fd_.Close(); err != 0) return fail(OsError("close", target, err));
    if (options_.createOnly) {
        // link() never replaces: a file that appeared meanwhile wins.
        if (::link(tmp_.c_str(), target.c_str()) != 0) {
            int err = errno;
            discard();
            if (err == EEXIST) return types::Fail("create " + target + ": file exists", std::string(kExists));
            return OsError("create", target, err);
        }
        // After link the file has two names, and this removes the temporary one.
        discard();
    } else if (int err = calls.Rename(tmp_.c_str(), target.c_str()); err != 0) {
        return fail(OsError("rename", target, err));
    } else {
        tmp_.clear();  // it is the target now
    }
    // Make the rename itself durable.
    Fd dirFd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The target already holds the new data, so a failed directory flush does not fail the save.
    // It goes through the same Sync as the file, which a test's own calls therefore see twice.
    if (dirFd.valid()) calls.Sync(dirFd.get());
    return {};
}

namespace {

// A link of this user or of root, or one in a directory that only this user (and
// root) may change: not one another user could have planted there. Group-writable
// directories count as private, as they do for saves (user-private groups).
bool trustedLink(const std::string& path, const struct stat& link) {
    // Links owned by root pass wherever they are; for other owners the directory decides, and one
    // that cannot be queried counts against the link.
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return true;
    struct stat dir {};
    if (::stat(Dir(path).c_str(), &dir) != 0) return false;
    return (dir.st_uid == ::geteuid() || dir.st_uid == 0) && (dir.st_mode & S_IWOTH) == 0;
}

}  // namespace

// Each round looks at the path, opens it, and then checks the file that was really opened. If the
// path changed in between, the round is repeated, up to four in all, and `fd` closes itself before
// the next one.
std::expected<Fd, OpenFailure> OpenUserFile(const std::string& path, int flags, mode_t mode, bool ownFileOnly) {
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_TRUNC is held back because open would empty the file before its owner is known.
    flags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NOCTTY;
    auto refuse = [&](std::string_view why) {
        return std::unexpected(OpenFailure{0, "refusing to write to " + path + ": " + std::string(why)});
    };
    for (int attempt = 0;; ++attempt) {
        struct stat link {};
        const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (isLink && !trustedLink(path, link)) {
            return refuse("it is a symbolic link of another user in a directory that other users can write");
        }
        // A link that appears after the check is not followed unchecked.
        Fd fd(::open(path.c_str(), flags | (isLink ? 0 : O_NOFOLLOW), mode));
        if (!fd.valid()) {
            // With O_NOFOLLOW, ELOOP here can mean that a link took the path's place after lstat;
            // the next round sees the link and checks it.
            if (errno == ELOOP && !isLink && attempt < 3) continue;
            return std::unexpected(OpenFailure{errno, {}});
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return std::unexpected(OpenFailure{errno, {}});
        // Only regular files are tested for their owner, so a device such as /dev/null can be
        // opened although root owns it.
        if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
            if (isLink) return refuse("it is a symbolic link to a file of another user");
            if (ownFileOnly) return refuse("the file belongs to another user");
        }
        if (isLink) {
            // The link followed is the one checked.
            struct stat again {};
            // Inode and device together identify the link, so a difference means that the one
            // followed may not be the one checked.
            if (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev) {
                if (attempt < 3) continue;
                return refuse("the symbolic link keeps changing");
            }
        }
        if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) {
            return std::unexpected(OpenFailure{errno, {}});
        }
        return fd;
    }
}

std::optional<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link, and the caller then
    // gets no lock.
    Fd opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!opened.valid()) return std::nullopt;
    const int fd = opened.get();
    // The lock object owns the descriptor before the lock is held, so every early return below
    // closes it; `fd` is just its number.
    FileLock lock(std::move(opened));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // flock has no time limit of its own, so the loop polls without blocking. The first try
        // comes before the deadline test, so a wait of 0 still takes a free lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        // The pauses grow as 1, 2, 4, 8, 16 and then stay at 20 ms. The time left is not
        // considered, so the wait can run over by about one pause.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Closing the descriptor releases the lock.
FileLock::~FileLock() = default;

}  // namespace file_helpers
