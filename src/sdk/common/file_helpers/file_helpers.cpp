#include "sdk/common/file_helpers/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace file_helpers {

namespace {

std::unexpected<types::Error> osError(std::string_view op, const std::string& path, int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    std::string kind;
    if (err == ENOENT) kind = kNotExist;
    if (err == EACCES || err == EPERM) kind = kPermission;
    return types::Fail(std::string(op) + " " + path + ": " + text, kind);
}

// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

types::Status writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError("write", path, errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// The file a save must replace: the target of a symbolic link, else the path itself.
std::string saveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

types::Result<std::string> ReadFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return osError("open", path, errno);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError("read", path, errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

types::Status MkdirAll(const std::string& path, mode_t mode) {
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return osError("mkdir", path, ENOTDIR);
    }
    std::string parent = Dir(path);
    if (parent != path && parent != "." && parent != "/") {
        if (auto r = MkdirAll(parent, mode); !r) return r;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        int err = errno;
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return osError("mkdir", path, err);
    }
    return {};
}

types::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t newMode) {
    const std::string target = saveTarget(path);
    const std::string dir = Dir(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);  // npos + 1 == 0

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return osError("open", target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

    std::string tmpl = Join(dir, "." + base + ".tmp-XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));  // created with 0600
    if (fd.get() < 0) return osError("open", target, errno);
    const std::string tmp = name.data();
    auto fail = [&](types::Status st) {
        fd.reset();
        ::unlink(tmp.c_str());
        return st;
    };
    if (auto w = writeAll(fd.get(), data, target); !w) return fail(w);
    mode_t mode = exists ? (old.st_mode & 07777) : newMode;
    if (::fchmod(fd.get(), mode) != 0) return fail(osError("chmod", target, errno));
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keep the owner when a privileged process saves a user's file; an
        // unprivileged one cannot and keeps its own.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) { /* keeps this process's owner */
        }
    }
    if (::fsync(fd.get()) != 0) return fail(osError("sync", target, errno));
    if (::close(fd.release()) != 0) return fail(osError("close", target, errno));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(osError("rename", target, errno));
    // Make the rename itself durable.
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return {};
}

std::string Dir(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    while (slash > 0 && path[slash - 1] == '/') --slash;
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    std::string out(a);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out != "/") out.push_back('/');
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    out.append(b);
    return out;
}

}  // namespace file_helpers
