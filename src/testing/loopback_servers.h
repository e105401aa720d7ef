#pragma once
// Test support for code that crosses a real socket: loopback HTTP and HTTPS
// servers (cpp-httplib), certificates made on the fly, a real HTTP proxy
// (tinyproxy) started on a free loopback port, a small proxy that asks for Digest
// authentication, and a TCP relay that counts the connections made through it.
// Only tests include this header.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/helpers.h"

namespace testsupport {

// 127.0.0.1:`port` (0: any free port, for bind).
inline sockaddr_in LoopbackAddress(int port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress();
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool CanConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct CertFiles {
    std::string cert;  // PEM certificate path
    std::string key;   // PEM private key path
};

// A self-signed certificate for `names` (DNS names or IP addresses), written into
// `dir`. `expired` makes one whose validity ended yesterday.
inline CertFiles MakeCert(const std::string& dir, const std::string& stem, const std::vector<std::string>& names,
                          bool expired = false) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::hash<std::string>{}(stem) & 0x7fffffff));
    if (expired) {
        X509_gmtime_adj(X509_getm_notBefore(x), -2 * 86400);
        X509_gmtime_adj(X509_getm_notAfter(x), -86400);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    }
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names.front().c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    std::string san;
    for (const auto& n : names) {
        if (!san.empty()) san += ",";
        bool ip = n.find_first_not_of("0123456789.") == std::string::npos;
        san += (ip ? "IP:" : "DNS:") + n;
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                              {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    CertFiles f{dir + "/" + stem + ".crt", dir + "/" + stem + ".key"};
    FILE* c = std::fopen(f.cert.c_str(), "w");
    PEM_write_X509(c, x);
    std::fclose(c);
    FILE* k = std::fopen(f.key.c_str(), "w");
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(key);
    return f;
}

// A cpp-httplib server on 127.0.0.1 and a free port, served by its own thread.
// Register handlers on server() before Start().
class Server {
public:
    Server() : server_(std::make_unique<httplib::Server>()) {}
    Server(const CertFiles& cert) : server_(std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str())) {}
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    httplib::Server& server() { return *server_; }

    void Start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        for (int i = 0; i < 500 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void Stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// tinyproxy in the foreground on a free loopback port, logging to a file in `dir`;
// with `basicAuth` ("user password"), asking for those Basic credentials.
class TinyProxy {
public:
    static constexpr const char* kBinary = "/usr/bin/tinyproxy";
    static bool Available() { return ::access(kBinary, X_OK) == 0; }

    explicit TinyProxy(const std::string& dir, const std::string& basicAuth = {}) : log_(dir + "/tinyproxy.log") {
        port_ = FreePort();
        std::string conf = dir + "/tinyproxy.conf";
        testsupport::WriteFile(conf, "Port " + std::to_string(port_) +
                                             "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
                                             "LogLevel Info\nLogFile \"" + log_ + "\"\n" +
                                             (basicAuth.empty() ? std::string() : "BasicAuth " + basicAuth + "\n"));
        std::vector<std::string> args{kBinary, "-d", "-c", conf};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        if (::posix_spawn(&pid_, kBinary, nullptr, nullptr, argv.data(), envp) != 0) pid_ = -1;
        for (int i = 0; i < 500 && pid_ > 0 && !CanConnect(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TinyProxy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool running() const { return pid_ > 0 && CanConnect(port_); }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return testsupport::ReadFile(log_); }

private:
    std::string log_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A TCP relay from a free loopback port to 127.0.0.1:`target`: another host in
// front of a server (same server, another host:port for the client), and a count
// of the connections a client opened, taken when they are accepted, before a byte
// is read. `closeFirst` connections are closed at once after being accepted (a
// peer that dropped an idle connection).
class Relay {
public:
    explicit Relay(int target, int closeFirst = 0) : target_(target), closeFirst_(closeFirst) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = LoopbackAddress();
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 16);
        if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Relay() {
        (void)!::write(stop_[1], "x", 1);
        acceptor_.join();
        for (auto& t : pumps_) t.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    int accepted() const {
        std::lock_guard<std::mutex> l(mu_);
        return accepted_;
    }
    // True once `n` connections were accepted; false when `limit` passed first.
    bool waitForAccepted(int n, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, limit, [&] { return accepted_ >= n; });
    }

private:
    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            bool close = false;
            {
                std::lock_guard<std::mutex> l(mu_);
                close = accepted_ < closeFirst_;
                ++accepted_;
            }
            cv_.notify_all();
            if (close) {
                ::close(client);
                continue;
            }
            pumps_.emplace_back([this, client] { pump(client); });
        }
    }

    // Copies both ways until both sides are done or the relay stops.
    void pump(int client) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = LoopbackAddress(target_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        bool open[2] = {true, true};  // client->server, server->client
        int from[2] = {client, server}, to[2] = {server, client};
        char buffer[16384];
        while (open[0] || open[1]) {
            pollfd p[3] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0 && errno != EINTR) break;
            if (p[2].revents) break;
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || !p[i].revents) continue;
                ssize_t n = ::read(from[i], buffer, sizeof buffer);
                if (n <= 0 || !sendAll(to[i], buffer, static_cast<size_t>(n))) {
                    open[i] = false;
                    ::shutdown(to[i], SHUT_WR);
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    // send, not write: a peer gone away must not raise SIGPIPE in a test program.
    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int target_;
    int closeFirst_;
    int port_ = 0;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;  // touched by the acceptor thread only, until it ends
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    int accepted_ = 0;
};

// An HTTP proxy on a free loopback port that lets a request through only with
// Digest credentials (RFC 7616, MD5, qop "auth") for `user` and `password`; any
// other request gets 407 with the challenge. CONNECT opens a tunnel; a request in
// absolute form is forwarded to its server with "Connection: close", which ends
// the connection after the answer. Records every Proxy-Authorization it received.
class DigestProxy {
public:
    DigestProxy(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = LoopbackAddress();
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 16);
        if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~DigestProxy() {
        (void)!::write(stop_[1], "x", 1);
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    DigestProxy(const DigestProxy&) = delete;
    DigestProxy& operator=(const DigestProxy&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // "user:password@" put into the proxy URL.
    std::string url(const std::string& userinfo) const {
        return "http://" + userinfo + "@127.0.0.1:" + std::to_string(port_);
    }
    // Every Proxy-Authorization value received, in order ("" for a request without).
    std::vector<std::string> credentials() const {
        std::lock_guard<std::mutex> l(mu_);
        return credentials_;
    }
    // Requests let through (tunnels opened or requests forwarded).
    int admitted() const {
        std::lock_guard<std::mutex> l(mu_);
        return admitted_;
    }

    static std::string MD5Hex(const std::string& s) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(s.data(), s.size(), digest, &n, EVP_md5(), nullptr);
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out.push_back(hex[digest[i] >> 4]);
            out.push_back(hex[digest[i] & 15]);
        }
        return out;
    }

private:
    static constexpr const char* kRealm = "loopback";
    static constexpr const char* kNonce = "5f2a9c0d1e";

    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) connections_.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads up to the end of a request head; false when the peer or the proxy stops
    // first. Bytes read past the head stay in `buffer`.
    bool readHead(int fd, std::string& buffer, std::string& head) {
        for (;;) {
            if (size_t end = buffer.find("\r\n\r\n"); end != std::string::npos) {
                head = buffer.substr(0, end + 4);
                buffer.erase(0, end + 4);
                return true;
            }
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return false;
            if (p[1].revents) return false;
            char chunk[4096];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    static std::string field(const std::string& head, const std::string& name) {
        std::string lowerHead = head;
        for (auto& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string key = "\r\n" + name + ":";
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = lowerHead.find(key);
        if (at == std::string::npos) return {};
        size_t start = head.find_first_not_of(' ', at + key.size());
        size_t end = head.find("\r\n", start);
        return head.substr(start, end - start);
    }

    // The parameters of a Digest credential: name=value or name="value", by commas.
    static std::map<std::string, std::string> digestParams(std::string_view v) {
        std::map<std::string, std::string> out;
        size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && (v[i] == ' ' || v[i] == ',')) ++i;
            size_t eq = v.find('=', i);
            if (eq == std::string_view::npos) break;
            std::string name(v.substr(i, eq - i));
            i = eq + 1;
            std::string value;
            if (i < v.size() && v[i] == '"') {
                size_t close = v.find('"', i + 1);
                if (close == std::string_view::npos) break;
                value = std::string(v.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                size_t comma = v.find(',', i);
                if (comma == std::string_view::npos) comma = v.size();
                value = std::string(v.substr(i, comma - i));
                i = comma;
            }
            out[name] = value;
        }
        return out;
    }

    bool authorised(const std::string& method, const std::string& credential) const {
        if (!credential.starts_with("Digest ")) return false;
        auto p = digestParams(std::string_view(credential).substr(7));
        if (p["username"] != user_ || p["realm"] != kRealm || p["nonce"] != kNonce || p["qop"] != "auth") return false;
        const std::string ha1 = MD5Hex(user_ + ":" + kRealm + ":" + password_);
        const std::string ha2 = MD5Hex(method + ":" + p["uri"]);
        return p["response"] == MD5Hex(ha1 + ":" + kNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    }

    void serve(int client) {
        std::string buffer, head;
        while (readHead(client, buffer, head)) {
            const std::string line = head.substr(0, head.find("\r\n"));
            const std::string method = line.substr(0, line.find(' '));
            const std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
            const std::string credential = field(head, "Proxy-Authorization");
            const size_t bodyLength = static_cast<size_t>(std::atoll(field(head, "Content-Length").c_str()));
            bool ok = authorised(method, credential);
            {
                std::lock_guard<std::mutex> l(mu_);
                credentials_.push_back(credential);
                if (ok) ++admitted_;
            }
            if (!ok) {
                // The body of a refused request is read and dropped; the connection stays.
                while (buffer.size() < bodyLength) {
                    char chunk[4096];
                    ssize_t n = ::read(client, chunk, sizeof chunk);
                    if (n <= 0) break;
                    buffer.append(chunk, static_cast<size_t>(n));
                }
                buffer.erase(0, std::min(bodyLength, buffer.size()));
                const std::string refusal = std::string("HTTP/1.1 407 Proxy Authentication Required\r\n") +
                                            "Proxy-Authenticate: Digest realm=\"" + kRealm + "\", qop=\"auth\", nonce=\"" +
                                            kNonce + "\", algorithm=MD5\r\nContent-Length: 0\r\n\r\n";
                if (!sendAll(client, refusal.data(), refusal.size())) break;
                continue;
            }
            tunnel(client, method, target, head, buffer);
            break;
        }
        ::close(client);
    }

    // Connects to the server the request names and copies both ways until both ends
    // are done.
    void tunnel(int client, const std::string& method, const std::string& target, const std::string& head,
                const std::string& pending) {
        std::string authority = target, forward;
        if (method == "CONNECT") {
            const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
            if (!sendAll(client, ok.data(), ok.size())) return;
        } else {
            // http://host:port/path -> /path, with the proxy's own fields left out.
            authority = target.substr(target.find("://") + 3);
            std::string path = authority.find('/') == std::string::npos ? "/" : authority.substr(authority.find('/'));
            authority = authority.substr(0, authority.find('/'));
            forward = method + " " + path + " HTTP/1.1\r\n";
            size_t at = head.find("\r\n") + 2;
            while (at < head.size() - 2) {
                size_t end = head.find("\r\n", at);
                std::string line = head.substr(at, end - at);
                std::string name = line.substr(0, line.find(':'));
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name != "proxy-authorization" && name != "proxy-connection" && name != "connection")
                    forward += line + "\r\n";
                at = end + 2;
            }
            forward += "Connection: close\r\n\r\n" + pending;
        }
        const size_t colon = authority.rfind(':');
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = LoopbackAddress(std::atoi(authority.substr(colon + 1).c_str()));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            !sendAll(server, forward.data(), forward.size())) {
            ::close(server);
            return;
        }
        if (method == "CONNECT" && !pending.empty()) sendAll(server, pending.data(), pending.size());
        bool open[2] = {true, true};  // client->server, server->client
        int from[2] = {client, server}, to[2] = {server, client};
        char chunk[16384];
        while (open[0] || open[1]) {
            pollfd p[3] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0 && errno != EINTR) break;
            if (p[2].revents) break;
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || !p[i].revents) continue;
                ssize_t n = ::read(from[i], chunk, sizeof chunk);
                if (n <= 0 || !sendAll(to[i], chunk, static_cast<size_t>(n))) {
                    open[i] = false;
                    ::shutdown(to[i], SHUT_WR);
                }
            }
            // A forwarded request ends with its answer: the server closes.
            if (method != "CONNECT" && !open[1]) break;
        }
        ::close(server);
    }

    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::string user_, password_;
    int port_ = 0;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor thread only, until it ends
    mutable std::mutex mu_;
    std::vector<std::string> credentials_;
    int admitted_ = 0;
};

}  // namespace testsupport
