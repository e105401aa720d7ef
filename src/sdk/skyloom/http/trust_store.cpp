// Where the trusted authorities are. A static executable's TLS library knows only
// the build machine's paths, and a whole bundle file costs a parse of every
// certificate in it on every run, so the store is chosen here, for every build.
// Where the system keeps its own: trust_store_posix.cpp, trust_store_windows.cpp.
#include <cstdlib>

#include "sdk/skyloom/http/internal.h"

namespace http::detail {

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
    if (!root.empty()) return SystemTrustStore(root);
    static const TrustStore machine = SystemTrustStore("");
    return machine;
}

}  // namespace http::detail
