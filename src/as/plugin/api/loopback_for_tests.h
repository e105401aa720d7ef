#pragma once
// Test support (header only): loopback HTTP and HTTPS servers run on a thread,
// certificates made for the test, and a port that refuses connections.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/helpers.h"

namespace as::api::testing {

// A server on 127.0.0.1 and a free port; handlers are registered on `server`
// before Start(); stopped and joined on destruction.
class LoopbackServer {
public:
    LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
    LoopbackServer(const std::string& certFile, const std::string& keyFile)
        : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
        if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
    }
    ~LoopbackServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }

    void Start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& host = "127.0.0.1") const {
        return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
inline int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot find a free port");
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Certificates made with the openssl tool in a temporary directory:
// - selfSigned: a self-signed certificate for 127.0.0.1 and localhost;
// - ca: an authority; caSignedOther: a certificate it signed for other.example only;
//   caSignedLocal: one it signed for 127.0.0.1 and localhost.
class TestCertificates {
public:
    TestCertificates() {
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", dir_.file("self.key"), "-out", dir_.file("self.crt")});
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test Authority", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout",
             dir_.file("ca.key"), "-out", dir_.file("ca.crt")});
        leaf("other", "/CN=other.example", "subjectAltName=DNS:other.example");
        leaf("local", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    }
    std::string selfSignedCert() const { return dir_.file("self.crt"); }
    std::string selfSignedKey() const { return dir_.file("self.key"); }
    std::string caCert() const { return dir_.file("ca.crt"); }
    std::string otherCert() const { return dir_.file("other.crt"); }
    std::string otherKey() const { return dir_.file("other.key"); }
    std::string localCert() const { return dir_.file("local.crt"); }
    std::string localKey() const { return dir_.file("local.key"); }

private:
    void leaf(const std::string& name, const std::string& subject, const std::string& san) {
        run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", dir_.file(name + ".key"), "-out",
             dir_.file(name + ".csr")});
        testing_helpers::WriteFile(dir_.file(name + ".ext"), san + "\n");
        run({"x509", "-req", "-in", dir_.file(name + ".csr"), "-CA", dir_.file("ca.crt"), "-CAkey", dir_.file("ca.key"),
             "-CAcreateserial", "-days", "2", "-extfile", dir_.file(name + ".ext"), "-out", dir_.file(name + ".crt")});
    }
    void run(const std::vector<std::string>& args) {
        auto r = testing_helpers::RunProgram("/usr/bin/openssl", args);
        if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
    }
    testing_helpers::ScopedTempDir dir_;
};

}  // namespace as::api::testing
