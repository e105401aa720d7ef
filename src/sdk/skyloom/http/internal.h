#pragma once
// Text helpers shared by the parts of the HTTP layer; not part of its interface.
#include <string>
#include <string_view>

namespace http::detail {

inline constexpr char kHex[] = "0123456789ABCDEF";

// Quotes a text for an error message: double quotes around it, with quote,
// backslash and control bytes escaped.
std::string quote(std::string_view s);

// `s` with every byte that `keep` refuses written as %XX.
template <class Keep>
std::string percentEscape(std::string_view s, Keep keep) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string lower(std::string_view s);

}  // namespace http::detail

#include <functional>

namespace http::detail {

// The trusted authorities TLS connections are checked against: a file of PEM
// certificates and/or a directory of certificates named by subject hash (OpenSSL
// then reads only the ones a chain needs). `what` names it for error messages:
// "trust store /etc/ssl/certs", or "no trust store found".
struct TrustStore {
    std::string file, dir, what;
};

// The store for a transport: `caFile` when given; else SSL_CERT_FILE and/or
// SSL_CERT_DIR from the environment; else the system's, looked for under `root`
// ("" for the machine's own, searched once per process): a hashed directory
// (/etc/ssl/certs, /etc/pki/ca-trust/extracted/pem/directory-hash) first, a bundle
// file (/etc/pki/tls/certs/ca-bundle.crt, /etc/ssl/ca-bundle.pem, /etc/ssl/cert.pem,
// /etc/ssl/certs/ca-certificates.crt) only where no hashed directory exists.
TrustStore ChooseTrustStore(const std::string& caFile,
                            const std::function<std::string(const char*)>& getenv = {},
                            const std::string& root = "");

// The system's own store under `root`, as ChooseTrustStore describes. On Windows none
// is searched: Schannel checks servers against the system's certificate store.
TrustStore SystemTrustStore(const std::string& root);

}  // namespace http::detail
