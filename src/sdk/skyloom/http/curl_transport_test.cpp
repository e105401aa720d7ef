// The libcurl transport against servers on loopback: what goes on the wire, what
// comes back, certificate checks, proxies, connection reuse and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>

#include "sdk/skyloom/http/http.h"
#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;

// Clears every proxy variable for the scope, so that the machine's settings do
// not send loopback requests elsewhere.
using testsupport::NoProxyEnv;

// What the server's handlers saw of the requests. Handlers run on the server's threads while the
// test waits in RoundTrip, so writes go through the mutex. record() overwrites every field but
// remotePorts, so after several requests the single fields describe the last one recorded.
struct Seen {
    std::mutex mu;
    std::string method, target, body;
    httplib::Headers headers;
    int remotePort = 0;
    // One entry per recorded request, in order of arrival. Two requests with the same client port
    // came over the same TCP connection, which is how connection reuse is shown.
    std::vector<int> remotePorts;

    void record(const httplib::Request& r) {
        std::lock_guard<std::mutex> l(mu);
        method = r.method;
        target = r.target;
        body = r.body;
        headers = r.headers;
        remotePort = r.remote_port;
        remotePorts.push_back(r.remote_port);
    }
    // httplib compares field names without regard to case, so this also finds a field sent in
    // another spelling. It takes the mutex, which is not recursive: a caller must not hold it
    // already.
    bool has(const std::string& name) {
        std::lock_guard<std::mutex> l(mu);
        return headers.count(name) > 0;
    }
    std::string get(const std::string& name) {
        std::lock_guard<std::mutex> l(mu);
        auto it = headers.find(name);
        return it == headers.end() ? "<none>" : it->second;
    }
};

// The URL is dereferenced unchecked, so it has to be one that ParseURL accepts. No header fields
// are set here: whatever else a server sees was added by the test or on the way.
http::Request makeRequest(const std::string& method, const std::string& url) {
    http::Request r;
    r.method = method;
    r.url = *http::ParseURL(url);
    return r;
}

// One loopback server whose /echo answers differ by method (200 for GET, 201 with the request's
// body for POST, PUT and PATCH, 204 for DELETE), so that the status alone shows which handler was
// reached.
class CurlTransport : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server.server();
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 200;
            res.set_header("X-Reply", "yes");
            res.set_content("hello body", "text/plain");
        });
        // Sending the request's body back lets one exchange check both directions: what the server
        // received and what the transport read.
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 201;
            res.set_content(req.body, "application/json");
        };
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Patch("/echo", echo);
        s.Delete("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 204;
        });
        s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 404;
            res.set_content(R"({"error":"no such thing"})", "application/json");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider again and again with the number of bytes written so far.
            // Offsets 0, 4000 and 8000 give 4000 times 'a', 'b' and 'c' ('a' + 8000 / 4000 is
            // 'c'); at 12000 it ends the body.
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 3 * 4000) {
                    sink.done();
                    return true;
                }
                std::string part(4000, static_cast<char>('a' + offset / 4000));
                sink.write(part.data(), part.size());
                return true;
            });
        });
        server.Start();
    }

    // Declared first, so the proxy variables are already cleared when the server is set up and
    // stay cleared until it is gone.
    NoProxyEnv env;
    testsupport::Server server;
    Seen seen;
};

TEST_F(CurlTransport, SendsExactlyTheRequestHeadersAndReadsTheWholeAnswer) {
    auto t = http::NewCurlTransport();
    // The escaped colon has to reach the server as written: the target checked below still holds
    // %3A, neither decoded nor escaped a second time.
    auto req = makeRequest("GET", server.url() + "/echo?q=name%3Aapp");
    http::HeaderSet(req.header, "Authorization", "bearer abc");
    http::HeaderAdd(req.header, "X-Multi", "one");
    http::HeaderAdd(req.header, "X-Multi", "two");
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->statusCode, 200);
    EXPECT_EQ(r->reason, "OK");
    EXPECT_EQ(r->protoMajor, 1);
    EXPECT_EQ(r->protoMinor, 1);
    EXPECT_EQ(r->body, "hello body");
    // "hello body" is 10 bytes. The transport takes the length out of the header map and stores it
    // in contentLength, so the field itself is no longer found below.
    EXPECT_EQ(r->contentLength, 10);
    EXPECT_FALSE(r->chunked);
    // The server sent "X-Reply"; the lookup in lower case shows that the case of a name does not
    // matter to HeaderGet.
    EXPECT_EQ(http::HeaderGet(r->header, "x-reply"), "yes");
    EXPECT_FALSE(http::HeaderHas(r->header, "Content-Length")) << "framing fields are kept apart";

    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/echo?q=name%3Aapp");
    EXPECT_EQ(seen.get("Authorization"), "bearer abc");
    // Nothing the request did not ask for: no Accept, no compression, no Expect.
    EXPECT_FALSE(seen.has("Accept"));
    EXPECT_FALSE(seen.has("Accept-Encoding"));
    EXPECT_FALSE(seen.has("Expect"));
    EXPECT_FALSE(seen.has("Content-Type"));
    // Locked only now because has() and get() above take the same mutex; holding it earlier would
    // make them block on their own thread.
    std::lock_guard<std::mutex> l(seen.mu);
    auto range = seen.headers.equal_range("X-Multi");
    std::vector<std::string> multi;
    for (auto it = range.first; it != range.second; ++it) multi.push_back(it->second);
    // Each value travels as a header line of its own, in the order it was added, and is not joined
    // into "one, two".
    EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
}

TEST_F(CurlTransport, MethodsAndBodies) {
    // One transport serves all cases, so options of one request must not reach the next. PATCH
    // sets a custom method name and the POST after it sets none: without the reset at the start of
    // RoundTrip it would go out as PATCH.
    auto t = http::NewCurlTransport();
    struct Case {
        const char* method;
        std::optional<std::string> body;
        // Whether the body goes in as bodyStream, whose length is unknown to the transport,
        // instead of as a string.
        bool stream;
        int status;
        const char* contentLength;  // as the server saw it
    };
    const std::string big(300000, 'x');  // large enough for libcurl to want "Expect: 100-continue"
    for (const Case& c : {Case{"POST", std::string(R"({"a":1})"), false, 201, "7"},
                          Case{"PUT", std::string("put body"), false, 201, "8"},
                          Case{"PATCH", std::string("p"), false, 201, "1"},
                          Case{"POST", std::nullopt, false, 201, "0"},
                          Case{"POST", big, false, 201, "300000"},
                          Case{"DELETE", std::nullopt, false, 204, "<none>"},
                          Case{"POST", std::string("streamed bytes"), true, 201, "<none>"}}) {
        SCOPED_TRACE(std::string(c.method) + (c.stream ? " stream" : ""));
        auto req = makeRequest(c.method, server.url() + "/echo");
        http::HeaderSet(req.header, "Content-Type", "application/json");
        if (c.body && c.stream) req.bodyStream = std::make_shared<std::istringstream>(*c.body);
        else if (c.body) req.body = *c.body;
        auto r = t->RoundTrip(req);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->statusCode, c.status);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body.value_or(""));
        EXPECT_EQ(seen.get("Content-Length"), c.contentLength);
        EXPECT_EQ(seen.get("Content-Type"), "application/json");
        // With the size given as -1, libcurl sends the stream in chunks over HTTP/1.1, which takes
        // the place of Content-Length.
        if (c.stream) {
            EXPECT_EQ(seen.get("Transfer-Encoding"), "chunked");
        }
        // The 204 of DELETE carries no body, so only the echoing handlers are compared.
        if (c.status == 201) {
            EXPECT_EQ(r->body, c.body.value_or(""));
        }
    }
}

// For a chunked answer the transport sets the flag, drops the Transfer-Encoding field and leaves
// contentLength at -1, since the total was not announced. The body is 12000 bytes, free of chunk
// framing.
TEST_F(CurlTransport, ChunkedAnswerIsReadToItsEnd) {
    auto t = http::NewCurlTransport();
    auto req = makeRequest("GET", server.url() + "/chunked");
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->chunked);
    EXPECT_EQ(r->contentLength, -1);
    EXPECT_EQ(r->body, std::string(4000, 'a') + std::string(4000, 'b') + std::string(4000, 'c'));
    EXPECT_FALSE(http::HeaderHas(r->header, "Transfer-Encoding"));
}

// RoundTrip fails on transport errors, an answer past the size limit or a proxy's 407. Any other
// status is handed to the caller with its body, which may explain the error.
TEST_F(CurlTransport, ErrorStatusIsAnAnswerNotAFailure) {
    auto t = http::NewCurlTransport();
    auto req = makeRequest("GET", server.url() + "/missing");
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 404);
    EXPECT_EQ(r->reason, "Not Found");
    EXPECT_EQ(r->body, R"({"error":"no such thing"})");
}

// The transport resets its handle before each request, and curl_easy_reset keeps open connections.
// Three equal client ports show that the second and third request reused the first one's
// connection.
TEST_F(CurlTransport, KeepsTheConnectionOpenBetweenRequests) {
    auto t = http::NewCurlTransport();
    for (int i = 0; i < 3; ++i) {
        auto req = makeRequest("GET", server.url() + "/echo");
        ASSERT_TRUE(t->RoundTrip(req));
    }
    // Checked with ASSERT because the lines below index the vector.
    ASSERT_EQ(seen.remotePorts.size(), 3u);
    EXPECT_EQ(seen.remotePorts[0], seen.remotePorts[1]);
    EXPECT_EQ(seen.remotePorts[1], seen.remotePorts[2]);
}

// A stream normally swallows an exception of its buffer and only sets badbit. The transport's read
// callback turns on exceptions for badbit, so the original one comes through; its text is kept,
// the transfer aborted, and mapError returns that text instead of libcurl's message.
TEST_F(CurlTransport, UnreadableStreamedBodyFailsTheRequest) {
    struct FailingBuf : std::streambuf {
        int_type underflow() override { throw std::runtime_error("disk gone"); }
    };
    struct FailingStream : std::istream {
        FailingBuf buf;
        // The base is constructed before buf, so it starts with no buffer. A null buffer leaves
        // badbit set; rdbuf() installs the real one and clears the state, without which the read
        // would fail before reaching underflow().
        FailingStream() : std::istream(nullptr) { rdbuf(&buf); }
    };
    auto t = http::NewCurlTransport();
    auto req = makeRequest("POST", server.url() + "/echo");
    req.bodyStream = std::make_shared<FailingStream>();
    auto r = t->RoundTrip(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::Other);
    EXPECT_EQ(r.error().message, "error reading request body: disk gone");
}

TEST(CurlTransportErrors, ConnectionFailuresCarryTheirKindAndText) {
    NoProxyEnv env;
    auto t = http::NewCurlTransport();
    // The case rests on nothing listening on this port, so that the connect is refused at once.
    const int port = testsupport::FreePort();
    auto req = makeRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/x");
    auto r = t->RoundTrip(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::DialRefused);
    EXPECT_EQ(r.error().message, "connect to 127.0.0.1:" + std::to_string(port) + ": connection refused");
    EXPECT_TRUE(http::IsDialError(r.error()));

    // A host name that no resolver can look up: a label longer than 63 bytes is
    // refused before any query is sent.
    const std::string host = std::string(70, 'a') + ".invalid";
    auto req2 = makeRequest("GET", "http://" + host + "/");
    auto r2 = t->RoundTrip(req2);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().kind, http::kind::DialResolve);
    EXPECT_EQ(r2.error().message, "could not resolve host: " + host);

    // The scheme is checked before libcurl is touched, so the text is the transport's own and the
    // kind is Other, not a dial error.
    auto req3 = makeRequest("GET", "ftp://127.0.0.1/x");
    auto r3 = t->RoundTrip(req3);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().message, "unsupported protocol scheme \"ftp\"");
    EXPECT_EQ(r3.error().kind, http::kind::Other);
}

// The client adds the method, written "Post", and the quoted URL before the transport's message.
// The kind passes through unchanged, so callers can still tell a refused connection by it.
TEST(CurlTransportErrors, ClientPutsMethodAndURLInFront) {
    NoProxyEnv env;
    const int port = testsupport::FreePort();
    http::Client client(http::NewCurlTransport());
    auto req = makeRequest("POST", "http://127.0.0.1:" + std::to_string(port) + "/v2/apps?q=name%3Aapp");
    req.body = "{}";
    auto r = client.Do(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Post \"http://127.0.0.1:" + std::to_string(port) +
                                     "/v2/apps?q=name%3Aapp\": connect to 127.0.0.1:" + std::to_string(port) +
                                     ": connection refused");
    EXPECT_EQ(r.error().kind, http::kind::DialRefused);
}

// ---------------------------------------------------------------------------
// TLS

class CurlTLS : public ::testing::Test {
protected:
    // The server takes its certificate when constructed, so each test makes the certificate first
    // and starts the server with it.
    void start(const testsupport::CertFiles& cert) {
        server = std::make_unique<testsupport::Server>(cert);
        server->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure hello", "text/plain");
        });
        server->Start();
    }
    // Each call makes a new transport and therefore a new handshake. A shared one could answer
    // from a connection already open, without checking the certificate again. `host` has to lead
    // to this server, since only the port is taken from it.
    types::Result<http::Response> get(http::TransportOptions o, const std::string& host = "127.0.0.1") {
        auto t = http::NewCurlTransport(o);
        auto req = makeRequest("GET", "https://" + host + ":" + std::to_string(server->port()) + "/hello");
        return t->RoundTrip(req);
    }

    NoProxyEnv env;
    ScopedTempDir dir;
    // Declared after dir and so destroyed before it: the server is gone before the directory that
    // holds its certificate files.
    std::unique_ptr<testsupport::Server> server;
};

// Nothing is told to trust the fresh certificate, so verification ends with one of the codes that
// unknownAuthority() lists. The same server then answers with checks off, which shows that the
// certificate was the only obstacle.
TEST_F(CurlTLS, SelfSignedCertificateIsAnUnknownAuthorityUnlessVerificationIsOff) {
    start(testsupport::MakeCert(dir.path(), "self", {"127.0.0.1"}));
    auto r = get({.verifyCertificates = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::UnknownAuthority);
    // Only the start is compared: libcurl's own wording and the name of the trust store follow it.
    EXPECT_TRUE(r.error().message.starts_with("certificate signed by unknown authority")) << r.error().message;

    auto ok = get({.verifyCertificates = false});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->body, "secure hello");
}

TEST_F(CurlTLS, TrustedCertificateForAnotherNameIsAHostNameMismatch) {
    auto cert = testsupport::MakeCert(dir.path(), "other", {"other.example"});
    start(cert);
    // The certificate is its own trusted authority here, so the chain passes and only the name is
    // left to fail: it was issued for other.example, while the request goes to 127.0.0.1.
    auto r = get({.verifyCertificates = true, .caFile = cert.cert});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::HostnameMismatch) << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with("certificate is not valid for 127.0.0.1")) << r.error().message;

    EXPECT_TRUE(get({.verifyCertificates = false}));
}

TEST_F(CurlTLS, TrustedCertificateForTheHostPasses) {
    auto cert = testsupport::MakeCert(dir.path(), "good", {"localhost", "127.0.0.1"});
    start(cert);
    auto r = get({.verifyCertificates = true, .caFile = cert.cert});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "secure hello");

    // The environment's SSL_CERT_FILE is honoured when no file is given.
    ScopedEnv trust("SSL_CERT_FILE", cert.cert);
    // No caFile this time. The transport chooses its trust store during each RoundTrip, so it sees
    // the variable set just above.
    auto viaEnv = get({.verifyCertificates = true});
    ASSERT_TRUE(viaEnv) << viaEnv.error().message;
}

// Trusted and issued for the right address, so the date is the only fault. OpenSSL reports 10 for
// an expired certificate, which is neither an unknown authority nor a name mismatch, and mapError
// falls through to the general Certificate kind.
TEST_F(CurlTLS, ExpiredCertificateIsAnotherCertificateFault) {
    auto cert = testsupport::MakeCert(dir.path(), "old", {"127.0.0.1"}, /*expired=*/true);
    start(cert);
    auto r = get({.verifyCertificates = true, .caFile = cert.cert});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::Certificate) << r.error().message;
    EXPECT_TRUE(http::IsCertificateError(r.error()));
    EXPECT_TRUE(get({.verifyCertificates = false}));
}

// ---------------------------------------------------------------------------
// Proxy

// An http and an https server on loopback that the proxy tests reach through a
// proxy: each answers GET /via ("plain", "tunnelled") and records the request.
class ServersBehindAProxy : public ::testing::Test {
protected:
    // Not a SetUp of its own, so that a derived fixture can first decide whether to skip. The
    // certificate it makes is also what the tests pass as caFile.
    void startServers() {
        plain.server().Get("/via", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content("plain", "text/plain");
        });
        plain.Start();
        cert = testsupport::MakeCert(dir.path(), "tls", {"127.0.0.1"});
        tls = std::make_unique<testsupport::Server>(cert);
        tls->server().Get("/via", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content("tunnelled", "text/plain");
        });
        tls->Start();
    }

    // Clears the proxy variables first; a test then sets only the one it is about, and no other
    // setting can decide the route.
    NoProxyEnv env;
    ScopedTempDir dir;
    testsupport::Server plain;
    std::unique_ptr<testsupport::Server> tls;
    testsupport::CertFiles cert;
    Seen seen;
};

class CurlProxy : public ServersBehindAProxy {
protected:
    void SetUp() override {
        // A skip returns from SetUp and keeps the test's body from running, so the tests can use
        // `proxy` without a null check.
        if (!testsupport::TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed (/usr/bin/tinyproxy)";
        proxy = std::make_unique<testsupport::TinyProxy>(dir.path());
        if (!proxy->running()) GTEST_SKIP() << "tinyproxy did not start; log: " << proxy->log();
        startServers();
    }

    std::unique_ptr<testsupport::TinyProxy> proxy;
};

TEST_F(CurlProxy, PlainRequestGoesThroughHttpProxy) {
    ScopedEnv p("http_proxy", proxy->url());
    auto t = http::NewCurlTransport();
    auto req = makeRequest("GET", plain.url() + "/via");
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "plain");
    // A proxy adds Via to what it forwards, so the field proves the route; the body alone would be
    // the same on a direct connection.
    EXPECT_NE(seen.get("Via").find("tinyproxy"), std::string::npos) << "the proxy forwarded the request";
}

TEST_F(CurlProxy, HttpsRequestIsTunnelledThroughHttpsProxyInEitherCase) {
    for (const char* var : {"https_proxy", "HTTPS_PROXY"}) {
        SCOPED_TRACE(var);
        // Lives for one pass of the loop, so the lower-case variable is gone before the upper-case
        // one is tried.
        ScopedEnv p(var, "127.0.0.1:" + std::to_string(proxy->port()));  // no scheme: http:// is assumed
        auto t = http::NewCurlTransport({.verifyCertificates = true, .caFile = cert.cert});
        auto req = makeRequest("GET", tls->url("https") + "/via");
        auto r = t->RoundTrip(req);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "tunnelled");
        EXPECT_EQ(r->statusCode, 200) << "the proxy's own CONNECT answer is not taken for the server's";
    }
    // Inside the tunnel the proxy cannot add a Via field, so its log has to show that it was used.
    EXPECT_NE(proxy->log().find("CONNECT"), std::string::npos) << proxy->log();
}

TEST_F(CurlProxy, NoProxyListSendsDirectly) {
    ScopedEnv p("http_proxy", proxy->url());
    // The blank after the comma is deliberate: the second entry must match without it.
    ScopedEnv n("NO_PROXY", "example.com, 127.0.0.1");
    auto t = http::NewCurlTransport();
    auto req = makeRequest("GET", plain.url() + "/via");
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(seen.get("Via"), "<none>");
}

// ---------------------------------------------------------------------------
// Proxy authentication: the proxy's scheme is answered, a refusal says why.

class CurlProxyAuth : public ServersBehindAProxy {
protected:
    void SetUp() override { startServers(); }

    // GET /via of the https server through a tunnel, or of the http server, through
    // the proxy at `proxyURL`.
    types::Result<http::Response> get(bool tunnelled, const std::string& proxyURL) {
        // Only the variable for the scheme in use is set, and it must stay set until RoundTrip
        // returns, since the transport looks the proxy up during the call.
        ScopedEnv p(tunnelled ? "https_proxy" : "http_proxy", proxyURL);
        // A new transport each time, so no connection or authentication state from an earlier call
        // can let a request through.
        auto t = http::NewCurlTransport({.verifyCertificates = true, .caFile = cert.cert});
        auto req = makeRequest("GET", (tunnelled ? tls->url("https") : plain.url()) + "/via");
        return t->RoundTrip(req);
    }

    testsupport::DigestProxy proxy{"alice", "s3cret"};
};

TEST_F(CurlProxyAuth, DigestProxyIsAnsweredWithDigestAndNeverGetsThePassword) {
    for (bool tunnelled : {true, false}) {
        SCOPED_TRACE(tunnelled ? "https through a tunnel" : "http");
        auto r = get(tunnelled, proxy.url("alice:s3cret"));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->statusCode, 200);
        EXPECT_EQ(r->body, tunnelled ? "tunnelled" : "plain");
    }
    // One admitted request per pass of the loop, the tunnel and the plain one.
    EXPECT_EQ(proxy.admitted(), 2);
    for (const auto& c : proxy.credentials()) {
        // Basic would carry the password merely base64-encoded, which the search for its clear
        // text below would miss; so the scheme is checked too.
        EXPECT_FALSE(c.starts_with("Basic")) << c;
        EXPECT_EQ(c.find("s3cret"), std::string::npos) << c;
    }
}

// The two routes reach the same text differently. A refused tunnel makes the transfer itself fail,
// and mapError finds the 407 in the CONNECT code; for plain http the 407 arrives as an ordinary
// answer, and RoundTrip turns it into an error. Both call proxyRefusal, which picks the wording by
// whether the proxy URL holds credentials.
TEST_F(CurlProxyAuth, RefusalNamesTheProxyAndTheSchemesItOffers) {
    const std::string where = "proxy 127.0.0.1:" + std::to_string(proxy.port());
    const std::string refused = where + " refused the credentials (407 Proxy Authentication Required); it offers Digest";
    const std::string asks = where + " asks for credentials (407 Proxy Authentication Required); it offers Digest";
    struct Case {
        const char* name;
        bool tunnelled;
        std::string proxyURL;
        std::string error;
    } cases[] = {
        {"wrong password, tunnel", true, proxy.url("alice:wrong"), refused},
        {"wrong password, http", false, proxy.url("alice:wrong"), refused},
        {"no credentials, tunnel", true, proxy.url(), asks},
        {"no credentials, http", false, proxy.url(), asks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get(c.tunnelled, c.proxyURL);
        ASSERT_FALSE(r) << "status " << r->statusCode;
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().kind, http::kind::Other);
    }
    EXPECT_EQ(proxy.admitted(), 0);
    // Every HTTP/1.1 request carries Host, so its absence means that no handler recorded anything.
    EXPECT_FALSE(seen.has("Host")) << "no request reached a server";
}

// The transport allows several schemes at once, and libcurl picks from those the proxy offers.
// This guards the simplest one against being lost among them.
TEST(CurlProxyBasicAuth, BasicProxyIsStillAnsweredWithBasic) {
    if (!testsupport::TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed (/usr/bin/tinyproxy)";
    NoProxyEnv env;
    ScopedTempDir dir;
    testsupport::TinyProxy proxy(dir.path(), "alice s3cret");
    if (!proxy.running()) GTEST_SKIP() << "tinyproxy did not start; log: " << proxy.log();
    testsupport::Server plain;
    plain.server().Get("/via", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    plain.Start();
    const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());

    ScopedEnv good("http_proxy", "http://alice:s3cret" + at);
    auto req = makeRequest("GET", plain.url() + "/via");
    auto r = http::NewCurlTransport()->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "plain");

    // Without credentials: the proxy's 407 names its scheme. (tinyproxy answers
    // wrong credentials with 401, not 407.)
    ScopedEnv none("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    // Sent through a new transport, so nothing of the admitted exchange above is reused.
    req = makeRequest("GET", plain.url() + "/via");
    r = http::NewCurlTransport()->RoundTrip(req);
    ASSERT_FALSE(r) << "status " << r->statusCode;
    EXPECT_EQ(r.error().message, "proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                                     " asks for credentials (407 Proxy Authentication Required); it offers Basic");
}

TEST(CurlProxyErrors, UnreachableProxyIsAConnectionFailure) {
    NoProxyEnv env;
    const int port = testsupport::FreePort();
    ScopedEnv p("https_proxy", "http://127.0.0.1:" + std::to_string(port));
    auto t = http::NewCurlTransport();
    // The host is never looked up: with a proxy, libcurl resolves and connects to the proxy only.
    // The test thus needs no name service, and the error has to name the proxy, not
    // service.example.
    auto req = makeRequest("GET", "https://service.example/x");
    auto r = t->RoundTrip(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::kind::DialRefused);
    EXPECT_EQ(r.error().message, "connect to proxy 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

}  // namespace
