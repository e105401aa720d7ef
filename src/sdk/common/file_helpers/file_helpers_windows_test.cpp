// The files interface on Windows: access lists in place of modes, the C runtime's
// open flags, drive and backslash paths; and the system calls the shared tests see
// through file_helpers_test_support.h.
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/file_helpers/file_helpers_test_support.h"
#include "sdk/common/system/utf16.h"
#include "testing/helpers.h"

namespace file_helpers_test {

namespace {

std::string finalPathOf(HANDLE h) {
    wchar_t buf[4096];
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 4096) return "?";
    std::wstring_view path(buf, n);
    if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
    std::string out = system_text::Narrow(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace

std::string PathOf(int fd) { return finalPathOf(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))); }

std::string Canonical(const std::string& path) {
    HANDLE h = ::CreateFileW(system_text::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "?";
    std::string out = finalPathOf(h);
    ::CloseHandle(h);
    return out;
}

ForeignLock::ForeignLock(const std::string& path) {
    HANDLE h = ::CreateFileW(system_text::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    OVERLAPPED whole{};
    held_ = ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
}

void ForeignLock::Release() {
    if (handle_ == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    if (held_) ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(h);
    handle_ = -1;
    held_ = false;
}

}  // namespace file_helpers_test

namespace file_helpers_windows_test {

using system_text::Widen;
using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    std::string out = system_text::Narrow(text);
    ::LocalFree(text);
    return out;
}

std::string currentUser() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buf.data(), size, &size));
    ::CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

// A file's access list as the system reports it: whether it is protected from
// its directory's, and its entries ("allow S-1-5-21-..." and so on).
struct Access {
    bool isProtected = false;
    std::vector<std::string> entries;
};

Access accessOf(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    Access out;
    const DWORD rc = ::GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &sd);
    EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << path;
    if (rc != ERROR_SUCCESS) return out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    out.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ::GetAce(dacl, i, &ace);
        const auto* header = static_cast<ACE_HEADER*>(ace);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const char* kind = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow "
                           : header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny "
                                                                        : "other ";
        out.entries.push_back(kind + sidText(const_cast<DWORD*>(&allowed->SidStart)));
    }
    ::LocalFree(sd);
    return out;
}

// Gives `path` a protected access list written in the system's descriptor language.
void setAccess(const std::string& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring wide = Widen(path);
    const DWORD rc = ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, dacl, nullptr);
    ::LocalFree(sd);
    ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << path;
}

TEST(WindowsFiles, PathPartsTakeBackslashesAndDrives) {
    const struct {
        const char* path;
        const char* dir;
        const char* base;
    } cases[] = {
        {"C:\\Users\\me/.skyloom", "C:\\Users\\me", ".skyloom"},
        {"C:\\Users\\me\\.skyloom\\config.json", "C:\\Users\\me\\.skyloom", "config.json"},
        {"C:/Users/me/config.json", "C:/Users/me", "config.json"},
        {"C:\\config.json", "C:\\", "config.json"},
        {"C:config.json", "C:", "config.json"},
        {"\\\\host\\share\\config.json", "\\\\host\\share\\", "config.json"},
        {"\\\\host\\share\\dir\\\\config.json", "\\\\host\\share\\dir", "config.json"},
        {"\\config.json", "\\", "config.json"},
        {"dir\\config.json", "dir", "config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_helpers::Dir(c.path), c.dir);
        EXPECT_EQ(file_helpers::Base(c.path), c.base);
    }
    EXPECT_EQ(file_helpers::Join("C:\\Users\\me\\", ".skyloom"), "C:\\Users\\me/.skyloom");
    EXPECT_EQ(file_helpers::Join("C:\\Users\\me", "\\.skyloom"), "C:\\Users\\me/.skyloom");
    EXPECT_EQ(file_helpers::Join("C:\\", "config.json"), "C:\\config.json");
    EXPECT_EQ(file_helpers::Join("\\\\host\\share\\", "config.json"), "\\\\host\\share\\config.json");
}

// Wine keeps no access lists: it turns the one it is given into the file's unix mode
// and reads back one made from that mode (the system account and the owner with full
// access, everyone with what the "other" bits allow), never protected. Under Wine the
// checks below see what that mapping keeps, which is whether anyone but the user may
// read the file.
bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// What a file that is the user's alone reads back as.
void expectUsersAlone(const Access& access) {
    const std::string me = "allow " + currentUser();
    if (underWine()) {
        EXPECT_EQ(access.entries, (std::vector<std::string>{"allow S-1-5-18", me}));
    } else {
        EXPECT_TRUE(access.isProtected);
        EXPECT_EQ(access.entries, std::vector<std::string>{me});
    }
}

// Credentials are the user's alone: a protected access list with one entry, the
// user's. An existing file that is not marked for credentials keeps the list it had.
TEST(WindowsFiles, FilesForCredentialsAreTheUsersAlone) {
    // The user, and everyone with read access.
    const std::wstring shared = L"D:P(A;;FA;;;" + Widen(currentUser()) + L")(A;;FR;;;WD)";
    const struct {
        const char* name;
        bool existing;
        file_helpers::WriteOptions options;
        bool usersAlone;  // else the list it had
    } cases[] = {
        {"a new file of mode 0600", false, {.newMode = 0600}, true},
        {"a new file for credentials", false, {.newMode = 0600, .ownerOnly = true}, true},
        {"an existing file for credentials", true, {.ownerOnly = true}, true},
        {"an existing file keeps its list", true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir tmp;
        const std::string path = tmp.file("tokens.json");
        Access before;
        if (c.existing) {
            WriteFile(path, "old");
            setAccess(path, shared);
            before = accessOf(path);
            ASSERT_NE(std::find(before.entries.begin(), before.entries.end(), "allow S-1-1-0"), before.entries.end());
        }
        ASSERT_TRUE(file_helpers::WriteFileAtomic(path, "new", c.options));
        EXPECT_EQ(ReadFile(path), "new");
        const Access after = accessOf(path);
        if (c.usersAlone) {
            expectUsersAlone(after);
        } else {
            EXPECT_EQ(after.entries, before.entries);
            EXPECT_EQ(after.isProtected, before.isProtected);
        }
    }
}

// While the data goes in, the temporary file beside the target is already the
// user's alone, whatever the target will have.
TEST(WindowsFiles, TheTemporaryFileIsTheUsersAloneFromTheStart) {
    ScopedTempDir tmp;
    const std::string path = tmp.file("config.json");
    WriteFile(path, "old");
    setAccess(path, L"D:P(A;;FA;;;" + Widen(currentUser()) + L")(A;;FR;;;WD)");
    const Access before = accessOf(path);
    auto save = file_helpers::PreparedSave::Prepare(path, {}, 4096);
    ASSERT_TRUE(save) << save.error().message;
    std::vector<std::string> temps;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(Widen(tmp.file(".config.json.tmp-*")).c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do temps.push_back(tmp.file(system_text::Narrow(found.cFileName)));
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    ASSERT_EQ(temps.size(), 1u);
    expectUsersAlone(accessOf(temps[0]));
    ASSERT_TRUE(save->Commit("new"));
    EXPECT_EQ(accessOf(path).entries, before.entries);
}

// Another user could swap the file in a directory that every user may add files to.
TEST(WindowsFiles, SaveRefusesADirectoryEveryUserMayWrite) {
    ScopedTempDir tmp;
    const std::string dir = tmp.file("open");
    ASSERT_TRUE(file_helpers::MkdirAll(dir));
    const std::wstring me = Widen(currentUser());
    const struct {
        const char* name;
        std::wstring sddl;
        bool refused;
    } cases[] = {
        {"everyone", L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FA;;;WD)", true},
        {"signed-in users", L"D:P(A;OICI;FA;;;" + me + L")(A;;0x2;;;AU)", true},
        {"the users group", L"D:P(A;OICI;FA;;;" + me + L")(A;;FA;;;BU)", true},
        {"everyone may read only", L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FR;;;WD)", false},
        {"the user alone", L"D:P(A;OICI;FA;;;" + me + L")", false},
    };
    std::vector<std::string> notKept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAccess(dir, c.sddl);
        // Wine keeps only what the unix mode can hold (see underWine).
        if (underWine() && (c.sddl.find(L";AU)") != std::wstring::npos || c.sddl.find(L";BU)") != std::wstring::npos)) {
            notKept.push_back(c.name);
            continue;
        }
        auto st = file_helpers::WriteFileAtomic(file_helpers::Join(dir, "config.json"), "{}");
        if (c.refused) {
            ASSERT_FALSE(st);
            EXPECT_TRUE(st.error().Is(file_helpers::kUnsafe));
            EXPECT_EQ(st.error().message, "refusing to save " + dir + "/config.json: its directory " + dir +
                                              " is writable by every user");
        } else {
            EXPECT_TRUE(st) << st.error().message;
        }
    }
    if (!notKept.empty()) std::printf("not checked under Wine: %s\n", ::testing::PrintToString(notKept).c_str());
}

// Devices are refused before anything is read: NUL would read as empty for ever, CON
// would wait for the keyboard.
TEST(WindowsFiles, ReadRefusesDevices) {
    auto r = file_helpers::ReadFile("NUL");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(file_helpers::kNotRegular));
    EXPECT_EQ(r.error().message, "read NUL: not a regular file");
}

// The trace file is opened O_CREAT | O_APPEND with mode 0600 from several places of
// a run (and by other runs): each write lands at the end, and a new file is the
// user's alone. O_EXCL and O_TRUNC mean what they mean on POSIX.
TEST(WindowsFiles, OpenUserFileTakesTheCRuntimesFlags) {
    ScopedTempDir tmp;
    const std::string path = tmp.file("trace.log");
    auto first = file_helpers::OpenUserFile(path, O_RDWR | O_CREAT | O_APPEND, 0600, true);
    ASSERT_TRUE(first) << first.error().err << first.error().refusal;
    auto second = file_helpers::OpenUserFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(file_helpers::WriteAll(first->get(), "one\n"), 0);
    EXPECT_EQ(file_helpers::WriteAll(second->get(), "two\n"), 0);
    EXPECT_EQ(file_helpers::WriteAll(first->get(), "three\n"), 0);
    first->reset();
    second->reset();
    EXPECT_EQ(ReadFile(path), "one\ntwo\nthree\n");
    expectUsersAlone(accessOf(path));

    auto exclusive = file_helpers::OpenUserFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_FALSE(exclusive);
    EXPECT_EQ(exclusive.error().err, EEXIST);
    auto truncated = file_helpers::OpenUserFile(path, O_WRONLY | O_TRUNC, 0);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(file_helpers::WriteAll(truncated->get(), "x"), 0);
    truncated->reset();
    EXPECT_EQ(ReadFile(path), "x");

    auto missing = file_helpers::OpenUserFile(tmp.file("missing"), O_WRONLY, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().err, ENOENT);
    auto dir = file_helpers::OpenUserFile(tmp.path(), O_WRONLY, 0);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().err, EISDIR);
}

// The descriptor half of the interface over the C runtime: a failing call reports
// its errno, a read past the limit keeps nothing, and bytes go through untranslated.
TEST(WindowsFiles, DescriptorsReportTheFailingCall) {
    ScopedTempDir tmp;
    const std::string path = tmp.file("f");
    WriteFile(path, "01234\r\n789");
    file_helpers::Fd fd(::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(file_helpers::WriteAll(fd.get(), "x"), EBADF);  // opened for reading only
    EXPECT_EQ(file_helpers::WriteAll(fd.get(), ""), 0);      // nothing to write: no call

    std::string out;
    EXPECT_EQ(file_helpers::ReadAll(fd.get(), out, 9), EFBIG);
    EXPECT_EQ(out, "");  // the read that would pass the limit is not kept
    ASSERT_EQ(::_lseek(fd.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(file_helpers::ReadAll(fd.get(), out, 10), 0);
    EXPECT_EQ(out, "01234\r\n789");

    file_helpers::Fd writeOnly(::_wopen(Widen(path).c_str(), _O_WRONLY | _O_BINARY));
    ASSERT_TRUE(writeOnly.valid());
    EXPECT_EQ(file_helpers::ReadAll(writeOnly.get(), out), EBADF);
    EXPECT_EQ(out, "01234\r\n789");

    file_helpers::Fd moved(std::move(fd));
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.Close(), 0);
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(moved.Close(), 0);  // nothing left to close
}

// A symbolic link (where this account may make one) stays in place; the file it
// leads to is replaced.
TEST(WindowsFiles, SaveThroughASymbolicLinkKeepsTheLink) {
    ScopedTempDir tmp;
    WriteFile(tmp.file("real/config.json"), "old");
    std::wstring target = Widen(tmp.file("real/config.json"));
    std::replace(target.begin(), target.end(), L'/', L'\\');
    if (!::CreateSymbolicLinkW(Widen(tmp.file("link.json")).c_str(), target.c_str(), 0)) {
        GTEST_SKIP() << "this account may not make symbolic links (error " << ::GetLastError() << ")";
    }
    const DWORD made = ::GetFileAttributesW(Widen(tmp.file("link.json")).c_str());
    if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "the system reported a symbolic link that is not there (Wine's is a stub)";
    }
    ASSERT_TRUE(file_helpers::WriteFileAtomic(tmp.file("link.json"), "new"));
    const DWORD attributes = ::GetFileAttributesW(Widen(tmp.file("link.json")).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(ReadFile(tmp.file("real/config.json")), "new");
}

}  // namespace file_helpers_windows_test
