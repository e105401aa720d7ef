// The files interface on Windows. Every path goes to the system as UTF-16 through
// the W functions; descriptors are the C runtime's, each over a handle made here
// (_open_osfhandle), so that the descriptor-based half of the interface is the same
// as on POSIX. Win32 error codes are reported as the errno values nearest to them.
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/file_helpers/file_helpers_internal.h"
#include "sdk/common/system/utf16.h"

namespace file_helpers {

using detail::OsError;
using system_text::Widen;

namespace detail {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t RootLength(std::string_view path) {
    // "\\host\share\" (and "\\?\C:\", which names the drive through the same syntax).
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < path.size() && !IsSeparator(path[i])) ++i;
            if (i < path.size()) ++i;
        }
        return i;
    }
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive) return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace detail

namespace {

int errnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

int lastErrno() { return errnoOf(::GetLastError()); }

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    void reset() {
        if (valid()) ::CloseHandle(release());
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The descriptor over `h`, which it owns from then on; -1 (and `h` closed) when the
// C runtime has no descriptor left.
int descriptorOf(Handle h, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), flags | _O_BINARY);
    if (fd < 0) return -1;
    h.release();
    return fd;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The user this process runs as.
PSID currentUser() {
    static const std::vector<unsigned char> tokenUser = [] {
        std::vector<unsigned char> buf;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return buf;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        buf.resize(size);
        if (size == 0 || !::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) buf.clear();
        ::CloseHandle(token);
        return buf;
    }();
    if (tokenUser.empty()) return nullptr;
    return reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;
}

// An ACL with one entry: full access for the current user. A file that holds it,
// protected from inheriting its directory's entries, is the user's alone, as a
// 0600 file is on POSIX.
class OwnerOnlyAcl {
public:
    OwnerOnlyAcl() {
        PSID user = currentUser();
        if (user == nullptr) return;
        const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
        buf_.resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        if (!::InitializeAcl(get(), size, ACL_REVISION) ||
            !::AddAccessAllowedAceEx(get(), ACL_REVISION, 0, FILE_ALL_ACCESS, user)) {
            buf_.clear();
            return;
        }
        ::InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
        ::SetSecurityDescriptorDacl(&sd_, TRUE, get(), FALSE);
        ::SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        sa_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &sd_, FALSE};
    }
    OwnerOnlyAcl(const OwnerOnlyAcl&) = delete;
    OwnerOnlyAcl& operator=(const OwnerOnlyAcl&) = delete;

    bool valid() const { return !buf_.empty(); }
    PACL get() { return reinterpret_cast<PACL>(buf_.data()); }
    // For CreateFileW: the file is created with this ACL alone.
    SECURITY_ATTRIBUTES* attributes() { return valid() ? &sa_ : nullptr; }

private:
    std::vector<DWORD> buf_;  // DWORD-aligned, as an ACL must be
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
};

// The ACL of `from` given to the file open as `to`, inherited entries and
// protection as they are: an existing file's access survives its replacement.
int copyAcl(const std::string& from, HANDLE to) {
    // Opened sharing everything, so that a save of another thread may replace it meanwhile.
    Handle source(::CreateFileW(Widen(from).c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!source.valid()) return lastErrno();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = ::GetSecurityInfo(source.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                 nullptr, &sd);
    if (rc != ERROR_SUCCESS) return errnoOf(rc);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
    rc = ::SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return rc == ERROR_SUCCESS ? 0 : errnoOf(rc);
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    DWORD buf[SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1];
    DWORD size = sizeof buf;
    return ::CreateWellKnownSid(type, nullptr, buf, &size) && ::EqualSid(sid, buf);
}

// Whose the file open as `h` is: this user's, the system's or the administrators'
// (the equivalents of root), another user's; or unknown, on a file system that keeps
// no owners (FAT, exFAT), where every file counts as the user's as it does on POSIX
// mounts of those.
enum class Owner { Me, System, Other, Unknown };
Owner ownerOf(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS) {
        return Owner::Unknown;
    }
    Owner out = Owner::Other;
    if (owner == nullptr) {
        out = Owner::Unknown;
    } else if (PSID me = currentUser(); me != nullptr && ::EqualSid(owner, me)) {
        out = Owner::Me;
    } else if (isWellKnown(owner, WinLocalSystemSid) || isWellKnown(owner, WinBuiltinAdministratorsSid)) {
        out = Owner::System;
    }
    ::LocalFree(sd);
    return out;
}

// Not this user's file (st_uid != geteuid() on POSIX): another user's, or the system's.
bool notMine(Owner owner) { return owner == Owner::Other || owner == Owner::System; }

// The equivalent of a directory with the S_IWOTH bit: its ACL lets everyone, every
// signed-in user or the local users group add files to it (a null ACL lets anyone
// do anything). Deny entries are not weighed: a directory that is refused here
// grants that access to one of those groups somewhere in its ACL.
bool writableByEveryUser(const std::string& dir) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(Widen(dir).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return false;
    }
    bool open = dacl == nullptr;
    for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) break;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & (FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL)) == 0) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        open = isWellKnown(sid, WinWorldSid) || isWellKnown(sid, WinAuthenticatedUserSid) ||
               isWellKnown(sid, WinBuiltinUsersSid);
    }
    ::LocalFree(sd);
    return open;
}

struct Entry {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    bool isLink() const {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparseTag == IO_REPARSE_TAG_SYMLINK;
    }
    bool isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

std::optional<Entry> entryOf(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
    return Entry{info.FileAttributes, info.ReparseTag};
}

// Opens the entry itself, a link rather than what it leads to, only to look at it.
Handle openEntry(const std::string& path) {
    return Handle(::CreateFileW(Widen(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<Entry> entryAt(const std::string& path) {
    Handle h = openEntry(path);
    if (!h.valid()) return std::nullopt;
    return entryOf(h.get());
}

// The path of the file open as `h` in its usual form ("C:\..." or "\\host\share\...").
std::optional<std::string> finalPath(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n + 1);
    }
    std::wstring_view path = buf;
    if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + system_text::Narrow(path.substr(8));
    if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
    return system_text::Narrow(path);
}

// The file a save must replace: what a symbolic link leads to (the link stays in
// place, as on POSIX), else the path itself. Other reparse points (a junction is a
// directory's; placeholders of synchronised folders are files) are files here.
std::string saveTarget(const std::string& path, bool& isLink) {
    isLink = false;
    auto entry = entryAt(path);
    if (!entry || !entry->isLink()) return path;
    isLink = true;
    Handle followed(::CreateFileW(Widen(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!followed.valid()) return path;
    return finalPath(followed.get()).value_or(path);
}

std::time_t timeOf(FILETIME ft) {
    const std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    constexpr std::uint64_t kEpoch = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
    return ticks < kEpoch ? 0 : static_cast<std::time_t>((ticks - kEpoch) / 10000000ULL);
}

// Temporary files of saves that were killed before their rename hold whole copies of
// the file (tokens included): remove ours once they are clearly abandoned.
void removeStaleTemporaries(const std::string& dir, const std::string& base) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(Widen(Join(dir, detail::TempPrefix(base) + "*")).c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::time_t cutoff = std::time(nullptr) - 60;
    do {
        const std::string name = system_text::Narrow(found.cFileName);
        if (!detail::IsTemporaryOf(name, base)) continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        if (timeOf(found.ftLastWriteTime) > cutoff) continue;
        const std::string path = Join(dir, name);
        Handle h = openEntry(path);
        if (!h.valid() || notMine(ownerOf(h.get()))) continue;
        h.reset();
        ::DeleteFileW(Widen(path).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::string randomName(std::size_t length) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;  // the system's generator (rand_s)
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(kChars[random() % (sizeof kChars - 1)]);
    return out;
}

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = fd;
}

int Fd::Close() {
    if (fd_ < 0) return 0;
    const int rc = ::_close(release());
    return rc == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
        const int n = ::_write(fd, data.data(), chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int ReadAll(int fd, std::string& out, std::size_t limit) {
    char buf[65536];
    for (;;) {
        const int n = ::_read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (out.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

int Truncate(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(LLONG_MAX)) return EFBIG;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &info, sizeof info) ? 0 : lastErrno();
}

bool FileExists(const std::string& path) { return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<FileInfo> StatFile(const std::string& path) {
    Handle h(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return FileInfo{.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                    .modified = timeOf(info.ftLastWriteTime)};
}

int RemoveFile(const std::string& path) { return ::DeleteFileW(Widen(path).c_str()) ? 0 : lastErrno(); }

types::Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
    // Shared for deleting too, so that a save may replace the file while it is read.
    Handle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return OsError("open", path, lastErrno());
    // Devices (NUL, CON), pipes and directories are refused before anything is read.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
        return types::Fail("read " + path + ": not a regular file", std::string(kNotRegular));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return OsError("read", path, lastErrno());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OsError("read", path, EISDIR);
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) return detail::TooLarge(path, limit);
    Fd fd(descriptorOf(std::move(h), _O_RDONLY));
    if (!fd.valid()) return OsError("open", path, EMFILE);
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    // The file may grow while it is read.
    if (int err = ReadAll(fd.get(), out, limit); err == EFBIG) {
        return detail::TooLarge(path, limit);
    } else if (err != 0) {
        return OsError("read", path, err);
    }
    return out;
}

types::Status MkdirAll(const std::string& path, mode_t mode) {
    if (path.empty()) return {};
    const std::wstring wide = Widen(path);
    if (const DWORD attributes = ::GetFileAttributesW(wide.c_str()); attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return OsError("mkdir", path, ENOTDIR);
    }
    const std::string parent = Dir(path);
    if (parent != path && parent != "." && parent.size() > detail::RootLength(parent)) {
        if (auto r = MkdirAll(parent, mode); !r) return r;
    }
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return OsError("mkdir", path, code == ERROR_ALREADY_EXISTS ? ENOTDIR : errnoOf(code));
    }
    return {};
}

// The room is taken by making the file that long: the disk space a file's length
// covers is allocated (the temporary file is not sparse), and Commit cuts it to the
// data. (FileAllocationInfo would say the same more directly, but not every file
// system, nor Wine, implements it.)
int SaveCalls::Reserve(int fd, off_t size) { return size > 0 ? Truncate(fd, static_cast<std::uint64_t>(size)) : 0; }
int SaveCalls::Write(int fd, std::string_view data) { return WriteAll(fd, data); }
int SaveCalls::Sync(int fd) { return ::FlushFileBuffers(handleOf(fd)) ? 0 : lastErrno(); }
// Write-through: the call returns once the new name is on the disk, which is what
// the directory flush after a rename gives on POSIX. A file that is open cannot be
// replaced, even by a reader that shares deletion: a reader (this process's other
// threads, another run, a virus scanner) holds it for a moment only, so the move is
// tried again for a while as the lock is polled, before the refusal is reported.
int SaveCalls::Rename(const char* from, const char* to) {
    const std::wstring source = Widen(from), target = Widen(to);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        const DWORD code = ::GetLastError();
        const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!held || std::chrono::steady_clock::now() >= deadline) return errnoOf(code);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

types::Result<PreparedSave> PreparedSave::Prepare(const std::string& path, const WriteOptions& options,
                                                  std::size_t room) {
    PreparedSave save;
    save.options_ = options;
    bool isLink = false;
    save.target_ = saveTarget(path, isLink);
    save.dir_ = Dir(save.target_);
    const std::string base = Base(save.target_);
    const std::string& target = save.target_;

    // Whether it exists comes from its directory (as stat needs no access to the file
    // itself); what it is, and whose, from the file where the user may look.
    const DWORD attributes = ::GetFileAttributesW(Widen(target).c_str());
    save.exists_ = attributes != INVALID_FILE_ATTRIBUTES;
    if (save.exists_ && options.createOnly) return types::Fail("create " + target + ": file exists", std::string(kExists));
    if (save.exists_ && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OsError("open", target, EISDIR);
    Handle old(::CreateFileW(Widen(target).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (old.valid() && ::GetFileType(old.get()) != FILE_TYPE_DISK) return OsError("open", target, EINVAL);
    // A link another user made (only an administrator or a developer-mode account
    // can) to a file of theirs.
    if (isLink && old.valid() && notMine(ownerOf(old.get()))) {
        return types::Fail("refusing to save " + path + ": it is a symbolic link to " + target +
                               ", which belongs to another user",
                           std::string(kUnsafe));
    }
    old.reset();
    if (writableByEveryUser(save.dir_)) {
        return types::Fail("refusing to save " + target + ": its directory " + save.dir_ +
                               " is writable by every user",
                           std::string(kUnsafe));
    }
    removeStaleTemporaries(save.dir_, base);

    // The temporary file is the user's alone while the data goes in, as mkostemp's
    // 0600 file is; a new file of a wider mode takes its directory's ACL instead.
    OwnerOnlyAcl ownerOnly;
    const bool privateFile = save.exists_ || (options.newMode & 077) == 0;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
        const std::string name = Join(save.dir_, detail::TempPrefix(base) + randomName(detail::kTempRandomLength));
        Handle h(::CreateFileW(Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, privateFile ? ownerOnly.attributes() : nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            code = ::GetLastError();
            continue;
        }
        code = ERROR_SUCCESS;
        save.fd_.reset(descriptorOf(std::move(h), _O_RDWR));
        if (!save.fd_.valid()) {
            ::DeleteFileW(Widen(name).c_str());
            return OsError("open", target, EMFILE);
        }
        save.tmp_ = name;
    }
    if (code != ERROR_SUCCESS) return OsError("open", target, errnoOf(code));
    SaveCalls system;
    SaveCalls& calls = options.calls ? *options.calls : system;
    if (int err = calls.Reserve(save.fd_.get(), static_cast<off_t>(room)); err != 0) {
        save.discard();
        return OsError("write", target, err);
    }
    save.mode_ = options.newMode;
    return save;
}

void PreparedSave::discard() {
    fd_.reset();
    if (!tmp_.empty()) ::DeleteFileW(Widen(tmp_).c_str());
    tmp_.clear();
}

types::Status PreparedSave::Commit(std::string_view data) {
    if (tmp_.empty()) return types::Fail("save " + target_ + ": already done");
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
    // An existing file keeps its ACL; one that holds credentials becomes the user's
    // alone, which the temporary file has been since it was created.
    if (exists_ && !options_.ownerOnly) {
        if (int err = copyAcl(target, handleOf(fd_.get())); err != 0) return fail(OsError("set access of", target, err));
    }
    if (int err = calls.Sync(fd_.get()); err != 0) return fail(OsError("sync", target, err));
    if (int err = fd_.Close(); err != 0) return fail(OsError("close", target, err));
    if (options_.createOnly) {
        // Without MOVEFILE_REPLACE_EXISTING the move never replaces: a file that
        // appeared meanwhile wins.
        if (!::MoveFileExW(Widen(tmp_).c_str(), Widen(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = ::GetLastError();
            discard();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
                return types::Fail("create " + target + ": file exists", std::string(kExists));
            }
            return OsError("create", target, errnoOf(code));
        }
        tmp_.clear();
    } else if (int err = calls.Rename(tmp_.c_str(), target.c_str()); err != 0) {
        return fail(OsError("rename", target, err));
    } else {
        tmp_.clear();  // it is the target now
    }
    // No directory flush: Windows has none (a directory cannot be opened for
    // FlushFileBuffers), and the write-through move already put the name on disk.
    return {};
}

std::expected<Fd, OpenFailure> OpenUserFile(const std::string& path, int flags, mode_t mode, bool ownFileOnly) {
    const bool truncate = (flags & O_TRUNC) != 0;
    const int accessMode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    DWORD access = accessMode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : accessMode == O_WRONLY ? GENERIC_WRITE : GENERIC_READ;
    if ((flags & O_APPEND) != 0 && !truncate) {
        // Appending only: every write goes to the end, whatever another process wrote.
        access = (access & ~GENERIC_WRITE) | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    }
    access |= READ_CONTROL;
    const DWORD disposition = (flags & O_CREAT) == 0       ? OPEN_EXISTING
                              : (flags & O_EXCL) != 0      ? CREATE_NEW
                                                           : OPEN_ALWAYS;
    OwnerOnlyAcl ownerOnly;
    SECURITY_ATTRIBUTES* created = (mode & 077) == 0 ? ownerOnly.attributes() : nullptr;
    const std::wstring wide = Widen(path);
    auto refuse = [&](std::string_view why) {
        return std::unexpected(OpenFailure{0, "refusing to write to " + path + ": " + std::string(why)});
    };
    for (int attempt = 0;; ++attempt) {
        // What is there now: a symbolic link is looked at before it is followed.
        Handle linkHandle = openEntry(path);
        auto link = linkHandle.valid() ? entryOf(linkHandle.get()) : std::nullopt;
        const bool isLink = link && link->isLink();
        FILE_ID_INFO linkId{};
        if (isLink) {
            const Owner owner = ownerOf(linkHandle.get());
            if (owner == Owner::Other && writableByEveryUser(Dir(path))) {
                return refuse("it is a symbolic link of another user in a directory that other users can write");
            }
            ::GetFileInformationByHandleEx(linkHandle.get(), FileIdInfo, &linkId, sizeof linkId);
        }
        linkHandle.reset();
        // A link that appears after the check is opened as itself, not followed.
        Handle h(::CreateFileW(wide.c_str(), access, kShareAll, created, disposition,
                               FILE_ATTRIBUTE_NORMAL | (isLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
        if (!h.valid()) {
            const DWORD code = ::GetLastError();
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return std::unexpected(OpenFailure{EISDIR, {}});
            }
            return std::unexpected(OpenFailure{errnoOf(code), {}});
        }
        auto entry = entryOf(h.get());
        if (!entry) return std::unexpected(OpenFailure{lastErrno(), {}});
        if (!isLink && entry->isLink()) {
            if (attempt < 3) continue;
            return refuse("the symbolic link keeps changing");
        }
        const bool regular = ::GetFileType(h.get()) == FILE_TYPE_DISK && !entry->isDirectory();
        if (regular && notMine(ownerOf(h.get()))) {
            if (isLink) return refuse("it is a symbolic link to a file of another user");
            if (ownFileOnly) return refuse("the file belongs to another user");
        }
        if (isLink) {
            // The link followed is the one checked.
            Handle again = openEntry(path);
            FILE_ID_INFO againId{};
            if (!again.valid() || !::GetFileInformationByHandleEx(again.get(), FileIdInfo, &againId, sizeof againId) ||
                std::memcmp(&againId, &linkId, sizeof againId) != 0) {
                if (attempt < 3) continue;
                return refuse("the symbolic link keeps changing");
            }
        }
        int crtFlags = accessMode == O_RDONLY ? _O_RDONLY : accessMode == O_WRONLY ? _O_WRONLY : _O_RDWR;
        if ((flags & O_APPEND) != 0) crtFlags |= _O_APPEND;
        Fd fd(descriptorOf(std::move(h), crtFlags));
        if (!fd.valid()) return std::unexpected(OpenFailure{EMFILE, {}});
        if (truncate && regular) {
            if (int err = Truncate(fd.get(), 0); err != 0) return std::unexpected(OpenFailure{err, {}});
        }
        return fd;
    }
}

std::optional<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
    OwnerOnlyAcl ownerOnly;
    Handle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, ownerOnly.attributes(),
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return std::nullopt;
    // A link in the lock file's place is not followed (O_NOFOLLOW on POSIX).
    if (auto entry = entryOf(h.get()); !entry || (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    const HANDLE handle = h.get();
    Fd opened(descriptorOf(std::move(h), _O_RDWR));
    if (!opened.valid()) return std::nullopt;
    FileLock lock(std::move(opened));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            return lock;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Unlocked before the handle is closed: Windows releases the locks of a closed
// handle only when it gets round to it.
FileLock::~FileLock() {
    if (!fd_.valid()) return;
    OVERLAPPED whole{};
    ::UnlockFileEx(handleOf(fd_.get()), 0, MAXDWORD, MAXDWORD, &whole);
}

}  // namespace file_helpers
