#include "sdk/common/system/system.h"

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "sdk/common/system/utf16.h"

namespace system_env {

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(system_text::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::optional<std::string> Get(const std::string& name) {
    const std::wstring wname = system_text::Widen(name);
    if (wname.empty()) return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return system_text::Narrow(value);
        }
        value.resize(n);  // n counts the terminating null when the buffer was short
    }
}

std::string AccountHome() {
    PWSTR path = nullptr;
    std::string out;
    if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path) == S_OK && path != nullptr) {
        out = system_text::Narrow(path);
    }
    ::CoTaskMemFree(path);
    return out;
}

std::string UserLocaleTag() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return {};
    return system_text::Narrow(name);
}

void KeepBytesUnchanged() {
    _fmode = _O_BINARY;  // the default of open() and fopen()
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace system_env
