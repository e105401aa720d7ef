#pragma once
// The certificate of the sandbox when it serves HTTPS: one given by the user, or a
// self-signed one it makes (and keeps beside its state, so that a client that trusts
// it once keeps trusting it across restarts).
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "sdk/common/types/error.h"

namespace sandbox {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

struct TlsMaterial {
    std::unique_ptr<X509, X509Free> cert;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

// Reads a PEM certificate and private key.
types::Result<TlsMaterial> LoadTlsMaterial(const std::string& certPath, const std::string& keyPath);

// A new self-signed certificate for localhost, 127.0.0.1 and ::1 (P-256 key, valid
// for a year from an hour ago).
types::Result<TlsMaterial> MakeSelfSigned();

// Writes the certificate and key in PEM form (the key readable by the owner only).
types::Status SaveTlsMaterial(const TlsMaterial& m, const std::string& certPath, const std::string& keyPath);

// Loads both files when both exist; otherwise makes a self-signed pair and saves it.
types::Result<TlsMaterial> LoadOrMakeTlsMaterial(const std::string& certPath, const std::string& keyPath);

}  // namespace sandbox
