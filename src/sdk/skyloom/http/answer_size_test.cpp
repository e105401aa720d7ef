// The size limit of answers: a server that announces or streams more than the
// limit is refused while reading, long before memory runs out.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

#include "sdk/skyloom/http/http.h"
#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;

using testsupport::NoProxyEnv;

constexpr std::int64_t kLimit = 1 << 20;  // 1 MiB for the tests

// A raw server on loopback that answers every connection with `head` and then
// writes `filler` over and over until the client goes away.
class EndlessServer {
public:
    EndlessServer(std::string head, std::string filler) : head_(std::move(head)), filler_(std::move(filler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big"; }
    std::int64_t sent() const { return sent_; }

private:
    void serve() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        bool ok = ::send(c, head_.data(), head_.size(), MSG_NOSIGNAL) > 0;
        // Stops on its own far beyond any limit under test, should the client never stop.
        while (ok && !stop_ && sent_ < (std::int64_t{1} << 32)) {
            ssize_t n = ::send(c, filler_.data(), filler_.size(), MSG_NOSIGNAL);
            ok = n > 0;
            if (ok) sent_ += n;
        }
        ::close(c);
    }
    std::string head_, filler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> sent_{0};
    std::thread thread_;
};

long maxResidentKiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

types::Result<http::Response> get(const std::string& url, std::int64_t limit = kLimit) {
    http::Request r;
    r.url = *http::ParseURL(url);
    return http::NewCurlTransport({.maxResponseBytes = limit})->RoundTrip(r);
}

TEST(AnswerSize, AnswersAboveTheLimitAreRefusedWhileReading) {
    NoProxyEnv env;
    const std::string chunk(64 * 1024, 'x');
    struct Case {
        const char* name;
        std::string head;
        std::string filler;
        std::int64_t limit = kLimit;
        const char* error = "response too large: more than 1 MiB";
    } cases[] = {
        {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "10000\r\n" + chunk + "\r\n"},
        {"endless body delimited by the connection's end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", chunk},
        {"length above the limit announced", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", chunk},
        {"length far beyond memory announced", "HTTP/1.1 500 Oops\r\nContent-Length: 99999999999999\r\n\r\n", chunk},
        // Below the cap libcurl itself may put on header fields.
        {"endless header lines", "HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'h') + "\r\n", 100000,
         "response too large: more than 100000 bytes"},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", std::string(64 * 1024, 'h'), kLimit,
         "response header too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessServer server(c.head, c.filler);
        auto r = get(server.url(), c.limit);
        ASSERT_FALSE(r) << "status " << r->statusCode << ", " << r->body.size() << " bytes";
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().kind, http::kind::Other);
        EXPECT_LT(server.sent(), 64 * kLimit) << "reading stopped near the limit";
    }
}

TEST(AnswerSize, AnAnswerOfExactlyTheLimitPasses) {
    NoProxyEnv env;
    testsupport::Server server;
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kLimit, 'y'), "text/plain");
    });
    server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= static_cast<size_t>(kLimit)) {
                sink.done();
                return true;
            }
            std::string part(kLimit / 4, 'z');
            sink.write(part.data(), part.size());
            return true;
        });
    });
    server.Start();
    for (const char* path : {"/big", "/chunked"}) {
        SCOPED_TRACE(path);
        // The headers count too: the limit here leaves them room.
        auto r = get(server.url() + path, kLimit + 4096);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body.size(), static_cast<size_t>(kLimit));
    }
}

// A body of unknown length grows as it arrives, but never past what the limit
// still allows: at the limit there is no doubling into a second, larger copy.
TEST(AnswerSize, BodyOfUnknownLengthIsNotGrownPastTheLimit) {
    NoProxyEnv env;
    constexpr std::int64_t kBody = kLimit + 16 * 1024;  // just past a doubling step
    testsupport::Server server;
    server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= static_cast<size_t>(kBody)) {
                sink.done();
                return true;
            }
            std::string part(std::min<size_t>(16 * 1024, static_cast<size_t>(kBody) - offset), 'z');
            sink.write(part.data(), part.size());
            return true;
        });
    });
    server.Start();
    const std::int64_t limit = kBody + 4096;  // room for the header fields
    auto r = get(server.url() + "/chunked", limit);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body.size(), static_cast<size_t>(kBody));
    EXPECT_LE(r->body.capacity(), static_cast<size_t>(limit));
}

TEST(AnswerSize, ProductLimitStopsAnEndlessBodyAt256MiB) {
    NoProxyEnv env;
    EndlessServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                         "100000\r\n" + std::string(1 << 20, 'e') + "\r\n");
    http::Client client(http::NewCurlTransport());
    http::Request req;
    req.url = *http::ParseURL(server.url());
    auto r = client.Do(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Get \"" + server.url() + "\": response too large: more than 256 MiB");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory aside for a while: only a rough bound there.
    EXPECT_LT(maxResidentKiB(), 1024 * 1024) << "peak memory stays within a few times the limit";
#else
    EXPECT_LT(maxResidentKiB(), (256 + 64) * 1024) << "peak memory stays within the limit and a little";
#endif
}

}  // namespace
