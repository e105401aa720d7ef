// Which trust store the transport checks servers against: the caller's file, the
// environment's, or the system's where each distribution keeps it; and that a
// hashed directory alone is enough for libcurl.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"
#include "testing/helpers.h"
#include "testing/loopback_servers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

// A fake root: each entry a file (its content "x"), or with "->" a symbolic link.
void makeRoot(const std::string& root, const std::vector<std::string>& entries) {
    for (const auto& e : entries) {
        // The entry "/a -> /b" makes /a a link to /b. Order matters: an entry that lies below a
        // link must come after it, or its directory would already exist as a real one.
        if (auto arrow = e.find(" -> "); arrow != std::string::npos) {
            const fs::path link = root + e.substr(0, arrow);
            fs::create_directories(link.parent_path());
            // The target gets the root prefix too, so the link stays inside the fake tree. The 4
            // skips the separator, which has two spaces.
            fs::create_directory_symlink(root + e.substr(arrow + 4), link);
        } else {
            WriteFile(root + e, "x");
        }
    }
}

TEST(TrustStore, TheSystemsHashedDirectoryFirstThenABundleFile) {
    // The field system is only a label for failure messages; file and dir are expected paths
    // without the root. The trickier cases are a directory that exists but holds no hashed name,
    // such as one with only a bundle and a README, and "ab.0", which is too short to be a hash
    // name.
    struct Case {
        std::string system;
        std::vector<std::string> entries;
        std::string file, dir;
    } cases[] = {
        {"Debian, Ubuntu, Alpine, SUSE",
         {"/etc/ssl/certs/5ad8a5d6.0", "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"},
         "", "/etc/ssl/certs"},
        {"RHEL 9, Fedora",
         {"/etc/pki/ca-trust/extracted/pem/directory-hash/5ad8a5d6.0", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/ssl/certs -> /etc/pki/tls/certs"},
         "", "/etc/pki/ca-trust/extracted/pem/directory-hash"},
        {"RHEL 8, Amazon Linux 2: /etc/ssl/certs holds only the bundle",
         {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/certs -> /etc/pki/tls/certs", "/etc/ssl/certs/README"},
         "/etc/pki/tls/certs/ca-bundle.crt", ""},
        {"a bundle at the SUSE path", {"/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}, "/etc/ssl/ca-bundle.pem", ""},
        {"a bundle at the BSD path", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
        {"Debian's bundle without its hash links", {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/ab.0"},
         "/etc/ssl/certs/ca-certificates.crt", ""},
        {"no store at all", {"/etc/hosts"}, "", ""},
    };
    // Reports each variable as unset, so SSL_CERT_FILE or SSL_CERT_DIR on the test machine can't
    // decide the result.
    auto noEnv = [](const char*) { return std::string(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        ScopedTempDir dir;
        makeRoot(dir.path(), c.entries);
        // A non-empty root also bypasses the store remembered for the machine, so each case is
        // looked up afresh.
        auto store = http::detail::ChooseTrustStore("", noEnv, dir.path());
        EXPECT_EQ(store.file, c.file.empty() ? "" : dir.path() + c.file);
        EXPECT_EQ(store.dir, c.dir.empty() ? "" : dir.path() + c.dir);
        // At most one of the two is set in each case, so joining them gives the path that the
        // description has to name.
        const std::string named = c.file + c.dir;
        EXPECT_EQ(store.what, named.empty() ? "no trust store found" : "trust store " + dir.path() + named);
    }
}

TEST(TrustStore, TheCallersFileThenTheEnvironmentsBeforeTheSystems) {
    ScopedTempDir dir;
    // A system store is present in all cases, so a result from the file or the environment shows
    // that it really took precedence.
    makeRoot(dir.path(), {"/etc/ssl/certs/5ad8a5d6.0"});
    struct Case {
        std::string caFile;
        std::map<std::string, std::string> env;
        // The paths outside the temporary directory needn't exist, because a given file or
        // variable is taken without looking at the disk. The last case has an empty variable,
        // which counts as unset and falls through to the system's store.
        std::string file, dir, what;
    } cases[] = {
        {"/mine.pem", {{"SSL_CERT_FILE", "/env.pem"}}, "/mine.pem", "", "trust store /mine.pem"},
        {"", {{"SSL_CERT_FILE", "/env.pem"}}, "/env.pem", "", "trust store /env.pem from SSL_CERT_FILE"},
        {"", {{"SSL_CERT_DIR", "/d"}}, "", "/d", "trust store /d from SSL_CERT_DIR"},
        {"",
         {{"SSL_CERT_FILE", "/env.pem"}, {"SSL_CERT_DIR", "/d"}},
         "/env.pem",
         "/d",
         "trust store /env.pem from SSL_CERT_FILE and /d from SSL_CERT_DIR"},
        {"", {{"SSL_CERT_FILE", ""}}, "", dir.path() + "/etc/ssl/certs", "trust store " + dir.path() + "/etc/ssl/certs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto env = [&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        auto store = http::detail::ChooseTrustStore(c.caFile, env, dir.path());
        EXPECT_EQ(store.file, c.file);
        EXPECT_EQ(store.dir, c.dir);
        EXPECT_EQ(store.what, c.what);
    }
}

// A directory of certificates named by subject hash is all libcurl is given (its
// compiled-in bundle is not read): it trusts what the directory holds, and an
// untrusted server's error names the directory.
TEST(TrustStore, AHashedDirectoryAloneIsEnough) {
    testsupport::NoProxyEnv noProxy;
    ScopedTempDir dir;
    // The certificate has to name the address the client connects to, or the check would fail on
    // the host name even with the right directory.
    auto cert = testsupport::MakeCert(dir.path(), "hashed", {"127.0.0.1"});
    testsupport::Server server(cert);
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure hello", "text/plain");
    });
    server.Start();

    const std::string trusted = dir.file("trusted"), empty = dir.file("empty");
    fs::create_directories(trusted);
    fs::create_directories(empty);
    FILE* f = std::fopen(cert.cert.c_str(), "r");
    ASSERT_NE(f, nullptr);
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    // Closed before the assertion below, which would leave the function with the file still open.
    std::fclose(f);
    ASSERT_NE(x, nullptr);
    char name[16];
    // Eight hex digits, ".0" and the final zero byte take 11 of the 16 characters. The zero
    // padding matters, since a shorter hash would give a name that isn't looked for.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x));
    X509_free(x);
    // OpenSSL finds a certificate in a directory by this name; under its original one the copy
    // would go unnoticed.
    fs::copy_file(cert.cert, trusted + "/" + name);

    // A file set in the environment would be used along with the directory and could hide what the
    // directory alone does.
    ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
    // Builds a new transport for each call, so a choice made under the first SSL_CERT_DIR doesn't
    // carry over to the second.
    auto get = [&] {
        auto t = http::NewCurlTransport();
        http::Request req;
        req.method = "GET";
        req.url = *http::ParseURL(server.url("https") + "/hello");
        return t->RoundTrip(req);
    };
    {
        ScopedEnv d("SSL_CERT_DIR", trusted);
        auto r = get();
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "secure hello");
    }
    {
        // The directory exists but holds nothing, so the same server must now fail as one with an
        // unknown authority.
        ScopedEnv d("SSL_CERT_DIR", empty);
        auto r = get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, http::kind::UnknownAuthority) << r.error().message;
        EXPECT_TRUE(r.error().message.ends_with("; trust store " + empty + " from SSL_CERT_DIR")) << r.error().message;
        // The description at the end of the message can also be had by itself, without the leading
        // separator.
        EXPECT_EQ(http::TrustStoreOf(r.error()), "trust store " + empty + " from SSL_CERT_DIR");
    }
}

}  // namespace
