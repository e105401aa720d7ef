// The system's trust store on POSIX systems: where each distribution keeps it.
#include <dirent.h>
#include <sys/stat.h>

#include "sdk/skyloom/http/internal.h"

namespace http::detail {
namespace {

// stat follows symbolic links, so a link to a regular file counts as one.
bool isFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory holding at least one certificate named by subject hash ("5ad8a5d6.0").
bool isHashedDir(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool found = false;
    // Stops at the first fitting name, so a large directory isn't read to its end.
    while (!found) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string_view name = e->d_name;
        // The shortest fitting name has eight hex digits, a dot and one digit, ten characters in
        // all. The size is tested first, so reading name[8] stays in range.
        if (name.size() < 10 || name[8] != '.') continue;
        found = name.substr(0, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos &&
                name.substr(9).find_first_not_of("0123456789") == std::string_view::npos;
    }
    ::closedir(d);
    return found;
}

}  // namespace

// Both hashed directories are tried before any bundle, so a large file isn't parsed where a
// directory will do. The prefix root lets tests use a tree of their own.
TrustStore SystemTrustStore(const std::string& root) {
    for (const char* dir : {"/etc/ssl/certs", "/etc/pki/ca-trust/extracted/pem/directory-hash"}) {
        if (isHashedDir(root + dir)) return {"", root + dir, "trust store " + root + dir};
    }
    for (const char* file : {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem",
                             "/etc/ssl/certs/ca-certificates.crt"}) {
        if (isFile(root + file)) return {root + file, "", "trust store " + root + file};
    }
    return {"", "", "no trust store found"};
}

}  // namespace http::detail
