#include "sdk/common/system/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace system_env {

std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::optional<std::string> Get(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string AccountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// LANG, LC_ALL and their kin are the locale here; the caller reads them.
std::string UserLocaleTag() { return {}; }

void KeepBytesUnchanged() {}

}  // namespace system_env
