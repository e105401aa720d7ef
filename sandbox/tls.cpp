/*
 * Loads, creates and stores the certificate and private key with which the sandbox serves HTTPS.
 * LoadOrMakeTlsMaterial ties the rest together: it reads a complete pair through LoadTlsMaterial
 * or, when neither file is found, builds one with MakeSelfSigned and writes it with
 * SaveTlsMaterial. Certificates, keys and BIOs sit in owning pointers, so an early return frees
 * them.
 */
#include "tls.h"

#include <filesystem>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "sdk/common/file_helpers/file_helpers.h"
#include "util.h"

namespace sandbox {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Reports the oldest error in OpenSSL's queue and clears the rest, so that a later failure on this
// thread does not pick up a stale reason. With an empty queue the text ends in "unknown error".
std::string sslError(const std::string& what) {
    unsigned long e = ERR_get_error();
    char buf[256] = "unknown error";
    if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return what + ": " + buf;
}

// Runs `write` against a memory BIO and copies the bytes out, because `data` points into a buffer
// that is freed with the BIO. An empty string means failure.
std::string pem(const auto& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get())) return {};
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

types::Result<TlsMaterial> LoadTlsMaterial(const std::string& certPath, const std::string& keyPath) {
    TlsMaterial m;
    Bio cb(BIO_new_file(certPath.c_str(), "r"));
    if (!cb) return types::Fail(sslError("cannot read the certificate " + certPath));
    m.cert.reset(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    if (!m.cert) return types::Fail(sslError("no PEM certificate in " + certPath));
    Bio kb(BIO_new_file(keyPath.c_str(), "r"));
    if (!kb) return types::Fail(sslError("cannot read the private key " + keyPath));
    m.key.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!m.key) return types::Fail(sslError("no PEM private key in " + keyPath));
    // Both files can parse and still come from different pairs, so the public halves are compared.
    if (X509_check_private_key(m.cert.get(), m.key.get()) != 1) {
        return types::Fail(sslError("the private key " + keyPath + " does not belong to the certificate " + certPath));
    }
    return m;
}

types::Result<TlsMaterial> MakeSelfSigned() {
    TlsMaterial m;
    m.key.reset(EVP_EC_gen("P-256"));
    if (!m.key) return types::Fail(sslError("cannot make a key"));
    m.cert.reset(X509_new());
    X509* x = m.cert.get();
    // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(x, 2);
    const std::string serial = RandomHex(16);
    BIGNUM* bn = nullptr;
    // BN_hex2bn allocates the number because `bn` starts null; the serial takes a copy, so `bn` is
    // freed here.
    BN_hex2bn(&bn, serial.c_str());
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_set_pubkey(x, m.key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("as-sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer equals the subject, as self-signing requires. The name is copied, so its entries
    // must be complete by now.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_ext_key_usage, "serverAuth"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) return types::Fail(sslError("cannot make a certificate extension"));
        // The certificate stores its own copy, so `ext` is still ours to free.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(x, m.key.get(), EVP_sha256()) == 0) return types::Fail(sslError("cannot sign the certificate"));
    return m;
}

types::Status SaveTlsMaterial(const TlsMaterial& m, const std::string& certPath, const std::string& keyPath) {
    // No cipher is passed, so the key is written unencrypted and relies on the file's 0600 mode.
    std::string key = pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, m.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    std::string cert = pem([&](BIO* b) { return PEM_write_bio_X509(b, m.cert.get()) == 1; });
    // Both texts are ready before either file is written, so an encoding failure leaves the disk
    // untouched.
    if (key.empty() || cert.empty()) return types::Fail(sslError("cannot encode the certificate"));
    if (auto st = file_helpers::WriteFileAtomic(keyPath, key, 0600); !st) return st;
    return file_helpers::WriteFileAtomic(certPath, cert, 0644);
}

types::Result<TlsMaterial> LoadOrMakeTlsMaterial(const std::string& certPath, const std::string& keyPath) {
    std::error_code ec;
    // With `ec` a failed lookup counts as a missing file instead of throwing.
    const bool haveCert = std::filesystem::exists(certPath, ec), haveKey = std::filesystem::exists(keyPath, ec);
    if (haveCert && haveKey) return LoadTlsMaterial(certPath, keyPath);
    if (haveCert || haveKey) {  // never overwrite half of someone's pair
        return types::Fail("found only one of " + certPath + " and " + keyPath + "; give both or neither");
    }
    auto m = MakeSelfSigned();
    if (!m) return m;
    if (auto st = SaveTlsMaterial(*m, certPath, keyPath); !st) return types::Fail(st.error().Text());
    return m;
}

}  // namespace sandbox
