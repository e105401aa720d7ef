// The trace transport: the records it writes for an exchange, over a fake inner
// transport and over the real one on loopback.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include <re2/re2.h>

#include "testing/loopback_servers.h"
#include "sdk/skyloom/http/trace_transport.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/trace/trace.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace {

using testsupport::ScopedEnv;

// Keeps each Print call as a separate record, so the tests can check how many were written and in
// what order. Text given to Println arrives here as well, with its newline, as the multipart test
// shows.
struct CapturePrinter : trace::Printer {
    std::vector<std::string> records;
    void Print(std::string_view t) override { records.emplace_back(t); }
    bool WritesToConsole() const override { return false; }
};

// Stands in for the network: it notes the request it is handed and returns a prepared answer. A
// test must set answer before the exchange, because the optional is dereferenced unchecked.
class FakeInner : public http::RoundTripper {
public:
    std::optional<types::Result<http::Response>> answer;
    std::vector<http::Request> seen;
    types::Result<http::Response> RoundTrip(http::Request& r) override {
        // The copy is taken when the request arrives, after the tracing transport has dumped it,
        // so it shows what would really be sent.
        seen.push_back(r);
        return *answer;
    }
};

class TraceTransport : public ::testing::Test {
protected:
    // The fixture keeps its own pointers to the printer and the inner transport, so a test can set
    // the answer and read the records after the transport is built. The default palette leaves the
    // titles uncoloured, which the plain-text patterns below rely on.
    void SetUp() override {
        printer = std::make_shared<CapturePrinter>();
        inner = std::make_shared<FakeInner>();
        transport = http::NewTraceLoggingTransport(inner, printer, terminal::Palette{}, testsupport::HostEnglish());
    }
    // The parse result is dereferenced unchecked, so the URL passed in has to be a valid one.
    static http::Request request(const std::string& method, const std::string& url) {
        http::Request r;
        r.method = method;
        r.url = *http::ParseURL(url);
        return r;
    }
    // The length is taken from the body after the move into the response, so the dump's
    // Content-Length agrees with the body's real size.
    static http::Response response(int code, std::string body) {
        http::Response r;
        r.statusCode = code;
        r.reason = http::StatusText(code);
        r.body = std::move(body);
        r.contentLength = static_cast<std::int64_t>(r.body.size());
        return r;
    }

    std::shared_ptr<CapturePrinter> printer;
    std::shared_ptr<FakeInner> inner;
    std::shared_ptr<http::TraceLoggingTransport> transport;
};

// Accepts "Z" as well as a numeric offset, because the time zone of the machine running the tests
// isn't fixed.
const char* kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))";

TEST_F(TraceTransport, WritesOneRequestAndOneResponseRecordWithCredentialsMasked) {
    auto rsp = response(200, R"({"access_token": "secret","token_type":"bearer"})");
    http::HeaderSet(rsp.header, "Content-Type", "application/json");
    http::HeaderSet(rsp.header, "X-Auth-Token", "tok");
    inner->answer = rsp;
    // The password parameter is followed by another one, so the test also shows that masking a
    // query value stops at the "&".
    auto req = request("POST", "https://api.example.com:8443/v1/apps?password=pw&name=a%20b");
    http::HeaderSet(req.header, "Authorization", "bearer xyz");
    http::HeaderSet(req.header, "Accept", "application/json");
    http::HeaderSet(req.header, "Content-Type", "application/json");
    req.body = R"({"name":"n"})";
    auto r = transport->RoundTrip(req);
    ASSERT_TRUE(r);
    // Masking works on the dump's text and must leave the response itself as it was.
    EXPECT_EQ(r->body, rsp.body) << "the caller gets the whole body after the dump";
    ASSERT_EQ(printer->records.size(), 2u);

    std::string reqPattern = std::string(R"(\nREQUEST: \[)") + kStamp + R"(\]\n)";
    std::string stamp;
    const std::string& rec = printer->records[0];
    ASSERT_TRUE(RE2::PartialMatch(rec, "^" + reqPattern)) << rec;
    // The fields come out in the header map's order, not in the order they were set: Accept
    // precedes Authorization here. The masked Authorization line ends in a bare LF, because its CR
    // is replaced together with the value.
    EXPECT_TRUE(rec.ends_with(
        "POST /v1/apps?password=[PRIVATE DATA HIDDEN]&name=a%20b HTTP/1.1\r\n"
        "Host: api.example.com:8443\r\n"
        "Accept: application/json\r\n"
        "Authorization: [PRIVATE DATA HIDDEN]\n"
        "Content-Type: application/json\r\n"
        "\r\n"
        "{\"name\":\"n\"}\n"))
        << rec;

    const std::string& res = printer->records[1];
    std::string resPattern = std::string(R"(^\nRESPONSE: \[)") + kStamp + R"(\] Elapsed: \d+ms\n)";
    ASSERT_TRUE(RE2::PartialMatch(res, resPattern)) << res;
    // The length is that of the 48-byte body received, not of the masked text printed below it.
    // Masking also drops the space that followed the colon after access_token.
    EXPECT_TRUE(res.ends_with("HTTP/1.1 200 OK\r\n"
                              "Content-Length: 48\r\n"
                              "Content-Type: application/json\r\n"
                              "X-Auth-Token: [PRIVATE DATA HIDDEN]\n"
                              "\r\n"
                              "{\"access_token\":\"[PRIVATE DATA HIDDEN]\",\"token_type\":\"bearer\"}\n"))
        << res;
}

// A traced answer reaches the terminal like any other server text: its control
// characters are written visibly, while the message's own CR LF line ends stay.
TEST_F(TraceTransport, ControlCharactersOfAnAnswerAreEscapedButLineEndsStay) {
    // Holds a lone CR as well as a CR LF pair, since the two are treated differently.
    auto rsp = response(500, "ENABLED\x1b]0;title\x07\x1b[2J\rOK\r\nnext");
    http::HeaderSet(rsp.header, "X-Note", "a\x1b[31mb");
    inner->answer = rsp;
    auto req = request("GET", "https://api.example.com/v1/x");
    ASSERT_TRUE(transport->RoundTrip(req));
    ASSERT_EQ(printer->records.size(), 2u);
    // The lone CR before OK turns into a visible escape, while the CR LF after it stays. The
    // length of 30 counts the bytes received; the escapes make the printed text longer.
    EXPECT_TRUE(printer->records[1].ends_with("HTTP/1.1 500 Internal Server Error\r\n"
                                              "Content-Length: 30\r\n"
                                              "X-Note: a\\u001b[31mb\r\n"
                                              "\r\n"
                                              "ENABLED\\u001b]0;title\\u0007\\u001b[2J\\u000dOK\r\nnext\n"))
        << printer->records[1];
}

TEST_F(TraceTransport, LabelsAreBoldWhenColourIsOn) {
    // Replaces the fixture's transport with one that colours its titles. It shares the same
    // printer and inner transport, so the records and the answer are reached as before.
    transport = http::NewTraceLoggingTransport(inner, printer, terminal::Palette(true), testsupport::HostEnglish());
    inner->answer = response(204, "");
    auto req = request("GET", "http://h/");
    ASSERT_TRUE(transport->RoundTrip(req));
    ASSERT_EQ(printer->records.size(), 2u);
    // The colour codes arrive as real escape bytes, because control characters are escaped in the
    // dump only and not in the title line.
    EXPECT_TRUE(printer->records[0].starts_with("\n\x1b[1mREQUEST:\x1b[0m [")) << printer->records[0];
    EXPECT_NE(printer->records[1].find("\x1b[1mRESPONSE:\x1b[0m ["), std::string::npos);
    EXPECT_NE(printer->records[1].find("] \x1b[1mElapsed:\x1b[0m "), std::string::npos);
    // A known empty body still shows its framing field.
    EXPECT_TRUE(printer->records[1].ends_with("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n\n"));
}

TEST_F(TraceTransport, MultipartBodyIsHidden) {
    inner->answer = response(200, "ok");
    auto req = request("POST", "https://h/upload");
    http::HeaderSet(req.header, "Content-Type", "multipart/form-data; boundary=xyz");
    req.body = "--xyz\r\nsecret file\r\n--xyz--\r\n";
    ASSERT_TRUE(transport->RoundTrip(req));
    // One record for the request's head, one for the note that the content is hidden, and one for
    // the response.
    ASSERT_EQ(printer->records.size(), 3u);
    // The last three line ends are the one closing the Content-Type line, the blank line after the
    // header and the newline that closes the record.
    EXPECT_TRUE(printer->records[0].ends_with("Content-Type: multipart/form-data; boundary=xyz\r\n\r\n\n"));
    EXPECT_EQ(printer->records[0].find("secret"), std::string::npos);
    EXPECT_EQ(printer->records[1], "[MULTIPART/FORM-DATA CONTENT HIDDEN]\n");
    // Hiding concerns the dump alone; the inner transport must still get the full body.
    EXPECT_EQ(inner->seen[0].body, req.body) << "the body is still sent";
}

TEST_F(TraceTransport, StreamedBodyIsDumpedAndTheSameBytesAreSent) {
    inner->answer = response(200, "");
    auto req = request("PUT", "https://h/x");
    // Only the stream is set and the body stays empty, which is the case where the dump has to
    // read the stream first.
    req.bodyStream = std::make_shared<std::istringstream>("streamed");
    ASSERT_TRUE(transport->RoundTrip(req));
    EXPECT_TRUE(printer->records[0].ends_with("\r\n\r\nstreamed\n"));
    ASSERT_EQ(inner->seen.size(), 1u);
    // Reading the stream for the dump uses it up, so the bytes have to reach the inner transport
    // as a body in memory.
    EXPECT_EQ(inner->seen[0].body, std::optional<std::string>("streamed"));
    // The drained stream must be gone, or the inner transport could try to send from it.
    EXPECT_EQ(inner->seen[0].bodyStream, nullptr);
}

TEST_F(TraceTransport, UnreadableBodyGivesTheDumpFailureRecordAndTheExchangeGoesOn) {
    // Throws on the first read, so the stream fails before it has delivered a byte. The percent
    // sign in the text would show up garbled if the message were ever used as a format string.
    struct FailingBuf : std::streambuf {
        int_type underflow() override { throw std::runtime_error("disk 100% gone"); }
    };
    struct FailingStream : std::istream {
        FailingBuf buf;
        // The base class is constructed before buf, so it starts without a buffer. Attaching the
        // buffer with rdbuf also clears the error state that the null one set.
        FailingStream() : std::istream(nullptr) { rdbuf(&buf); }
    };
    inner->answer = response(200, "x");
    auto req = request("POST", "https://h/x");
    req.bodyStream = std::make_shared<FailingStream>();
    ASSERT_TRUE(transport->RoundTrip(req));
    ASSERT_EQ(printer->records.size(), 2u);
    // The failure record replaces the request record and has neither a title nor a time stamp.
    EXPECT_EQ(printer->records[0],
              "An error occurred while dumping request:\nerror reading request body: disk 100% gone\n");
    EXPECT_EQ(inner->seen.size(), 1u);
    EXPECT_TRUE(printer->records[1].starts_with("\nRESPONSE: ["));
}

TEST_F(TraceTransport, FailedExchangeLeavesOnlyTheRequestRecord) {
    // Wrapped in a Result explicitly, so that answer holds a failed exchange rather than being
    // empty.
    inner->answer = types::Result<http::Response>(types::Fail("could not resolve host: h", http::kind::DialResolve));
    auto req = request("GET", "https://h/x");
    auto r = transport->RoundTrip(req);
    ASSERT_FALSE(r);
    // Message and kind must pass through the tracing layer unchanged, since callers see the inner
    // transport's error through it.
    EXPECT_EQ(r.error().message, "could not resolve host: h");
    EXPECT_EQ(r.error().kind, http::kind::DialResolve);
    // The request was printed before the send, so its record stays; without a response there is
    // nothing more to dump.
    ASSERT_EQ(printer->records.size(), 1u);
    EXPECT_TRUE(printer->records[0].starts_with("\nREQUEST: ["));
}

// With no "&" after the token, the mask runs on to the end of the dump: the protocol version and
// the Accept line vanish with it. Compare the first test, where a further parameter ends the mask.
TEST_F(TraceTransport, QueryTokenAtTheEndMasksTheRestOfTheDump) {
    inner->answer = response(200, "");
    auto req = request("GET", "https://h/x?a=1&token=abc");
    http::HeaderSet(req.header, "Accept", "application/json");
    ASSERT_TRUE(transport->RoundTrip(req));
    EXPECT_TRUE(printer->records[0].ends_with("GET /x?a=1&token=[PRIVATE DATA HIDDEN]\n")) << printer->records[0];
}

TEST(TraceDump, ChunkedResponseIsShownInChunkedForm) {
    http::Response r;
    r.statusCode = 200;
    r.reason = "OK";
    r.chunked = true;
    // 17 bytes, so the chunk size reads 11 in hex; a decimal size would show up as 17.
    r.body = "0123456789abcdefX";
    http::HeaderSet(r.header, "Date", "today");
    EXPECT_EQ(http::DumpResponse(r),
              "HTTP/1.1 200 OK\r\nDate: today\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n0123456789abcdefX\r\n0\r\n\r\n");
    // The same object is reused for a code without a standard text. With an empty reason the
    // status line still keeps the space after the code.
    r.statusCode = 599;
    r.reason.clear();
    r.chunked = false;
    r.body.clear();
    r.contentLength = 0;
    r.header.clear();
    EXPECT_EQ(http::DumpResponse(r), "HTTP/1.1 599 \r\nContent-Length: 0\r\n\r\n");
}

TEST(TraceDump, TimestampsInLocalTime) {
    const auto t = std::chrono::system_clock::from_time_t(1714563909);  // 2024-05-01T11:45:09Z
    // POSIX TZ strings count hours west of Greenwich, so "<+02>-2" is two hours ahead of UTC and
    // "<-0530>5:30" is five and a half hours behind. In the last case 11:45:09 becomes 06:15:09.
    struct {
        const char* tz;
        const char* text;
    } cases[] = {{"UTC0", "2024-05-01T11:45:09Z"},
                 {"<+02>-2", "2024-05-01T13:45:09+02:00"},
                 {"<-0530>5:30", "2024-05-01T06:15:09-05:30"}};
    for (const auto& c : cases) {
        // The C library has to be told to read TZ again, so tzset follows each change. It is
        // called once more after the loop, when the scoped value is gone, so that later tests
        // don't run in the last zone.
        ScopedEnv tz("TZ", c.tz);
        ::tzset();
        EXPECT_EQ(http::FormatRFC3339(t), c.text) << c.tz;
    }
    ::tzset();
}

TEST(TraceOverCurl, RecordsTheRealExchange) {
    // Proxy variables from the environment would send the loopback request elsewhere, so they are
    // unset for the length of the test.
    ScopedEnv p1("http_proxy", std::nullopt), p2("HTTP_PROXY", std::nullopt), p3("all_proxy", std::nullopt),
        p4("ALL_PROXY", std::nullopt);
    testsupport::Server server;
    server.server().Get("/v2/apps", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"resources":[]})", "application/json");
    });
    server.Start();
    auto printer = std::make_shared<CapturePrinter>();
    // The client sits on the tracing transport and that on the curl one, so the records describe
    // an exchange that really went over a socket.
    http::Client client(
        http::NewTraceLoggingTransport(http::NewCurlTransport(), printer, terminal::Palette{}, testsupport::HostEnglish()));
    // The method is left empty, and the dump shows the default GET.
    http::Request req;
    req.url = *http::ParseURL(server.url() + "/v2/apps?q=name%3Aapp");
    http::HeaderSet(req.header, "Authorization", "bearer secret");
    auto r = client.Do(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, R"({"resources":[]})");
    ASSERT_EQ(printer->records.size(), 2u);
    // The escape %3A in the query must appear as it was given, neither decoded nor escaped a
    // second time. The Host line comes from the URL, with the server's port.
    EXPECT_NE(printer->records[0].find("GET /v2/apps?q=name%3Aapp HTTP/1.1\r\nHost: 127.0.0.1:" +
                                       std::to_string(server.port()) +
                                       "\r\nAuthorization: [PRIVATE DATA HIDDEN]\n\r\n"),
              std::string::npos)
        << printer->records[0];
    // A search rather than a match of the whole record, which leaves room for further fields from
    // the server. The body is 16 bytes long.
    EXPECT_NE(printer->records[1].find("HTTP/1.1 200 OK\r\nContent-Length: 16\r\nContent-Type: application/json\r\n"),
              std::string::npos)
        << printer->records[1];
    EXPECT_TRUE(printer->records[1].ends_with("\r\n\r\n{\"resources\":[]}\n"));
    EXPECT_EQ(printer->records[1].find("secret"), std::string::npos);
}

}  // namespace
