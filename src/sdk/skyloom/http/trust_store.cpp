// Where the trusted authorities are. A static executable's TLS library knows only
// the build machine's paths, and a whole bundle file costs a parse of every
// certificate in it on every run, so the store is chosen here, for every build.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "sdk/skyloom/http/internal.h"

namespace http::detail {
namespace {

bool isFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory holding at least one certificate named by subject hash ("5ad8a5d6.0").
bool isHashedDir(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool found = false;
    while (!found) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string_view name = e->d_name;
        if (name.size() < 10 || name[8] != '.') continue;
        found = name.substr(0, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos &&
                name.substr(9).find_first_not_of("0123456789") == std::string_view::npos;
    }
    ::closedir(d);
    return found;
}

TrustStore systemStore(const std::string& root) {
    for (const char* dir : {"/etc/ssl/certs", "/etc/pki/ca-trust/extracted/pem/directory-hash"}) {
        if (isHashedDir(root + dir)) return {"", root + dir, "trust store " + root + dir};
    }
    for (const char* file : {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem",
                             "/etc/ssl/certs/ca-certificates.crt"}) {
        if (isFile(root + file)) return {root + file, "", "trust store " + root + file};
    }
    return {"", "", "no trust store found"};
}

}  // namespace

TrustStore ChooseTrustStore(const std::string& caFile, const std::function<std::string(const char*)>& getenv,
                            const std::string& root) {
    if (!caFile.empty()) return {caFile, "", "trust store " + caFile};
    auto env = [&](const char* name) -> std::string {
        if (getenv) return getenv(name);
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    const std::string file = env("SSL_CERT_FILE"), dir = env("SSL_CERT_DIR");
    if (!file.empty() || !dir.empty()) {
        std::string what = "trust store ";
        if (!file.empty()) what += file + " from SSL_CERT_FILE";
        if (!file.empty() && !dir.empty()) what += " and ";
        if (!dir.empty()) what += dir + " from SSL_CERT_DIR";
        return {file, dir, what};
    }
    if (!root.empty()) return systemStore(root);
    static const TrustStore machine = systemStore("");
    return machine;
}

}  // namespace http::detail
