#include "testing/recording_transport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace testsupport {
namespace {

http::Request request(std::string method, std::string_view url) {
    http::Request r;
    r.method = std::move(method);
    r.url = *http::ParseURL(url);
    return r;
}

TEST(RecordingTransport, AnswersByMethodAndTargetAndRecordsEveryRequest) {
    RecordingTransport t;
    t.Answer("GET", "/v1/a?x=1", 201, "first", {{"Content-Type", {"text/plain"}}});
    t.Answer("PUT", "/v1/a?x=1", 204, "");

    auto get = request("GET", "https://one.test/v1/a?x=1");
    http::HeaderSet(get.header, "Authorization", "bearer t");
    auto r = t.RoundTrip(get);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->statusCode, 201);
    EXPECT_EQ(r->body, "first");
    EXPECT_EQ(http::HeaderGet(r->header, "Content-Type"), "text/plain");

    // The same target on another host matches too; a streamed body is read in full.
    auto put = request("PUT", "http://two.test:8080/v1/a?x=1");
    put.bodyStream = std::make_shared<std::istringstream>("{\"a\":1}");
    r = t.RoundTrip(put);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->statusCode, 204);

    // A later stub for the same method and target answers instead.
    t.Answer("GET", "/v1/a?x=1", 500, "second");
    auto again = request("GET", "https://one.test/v1/a?x=1");
    r = t.RoundTrip(again);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "second");

    auto sent = t.Requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "https://one.test/v1/a?x=1");
    EXPECT_EQ(sent[0].target, "/v1/a?x=1");
    EXPECT_EQ(sent[0].Field("authorization"), "bearer t");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[1].url, "http://two.test:8080/v1/a?x=1");
    EXPECT_EQ(sent[1].body, "{\"a\":1}");
    EXPECT_EQ(t.RequestsTo("/v1/a").size(), 3u);
    EXPECT_TRUE(t.RequestsTo("/v1/b").empty());
}

TEST(RecordingTransport, AFailureStubFailsAsTheTransportWouldAndTheClientNamesTheRequest) {
    auto t = std::make_shared<RecordingTransport>();
    t->Fail("GET", "/p", http::kind::DialRefused, "connect to 127.0.0.1:9: connection refused");
    http::Client client(t);
    auto req = request("GET", "http://u:pw@127.0.0.1:9/p");
    auto r = client.Do(req);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, http::kind::DialRefused);
    EXPECT_EQ(r.error().message, "Get \"http://u:***@127.0.0.1:9/p\": connect to 127.0.0.1:9: connection refused");
}

// The two faults the transport is there to catch fail the test that has them.
TEST(RecordingTransport, ARequestWithoutAStubFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingTransport t;
            t.Answer("GET", "/p?q=1", 200, "");
            auto wrongQuery = request("GET", "https://h.test/p?q=2");
            auto r = t.RoundTrip(wrongQuery);
            EXPECT_FALSE(r.has_value());
            auto right = request("GET", "https://h.test/p?q=1");
            EXPECT_TRUE(t.RoundTrip(right).has_value());
        },
        "request without a stub: GET https://h.test/p?q=2");
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingTransport t;
            t.Answer("GET", "/p", 200, "");
            auto wrongMethod = request("DELETE", "https://h.test/p");
            EXPECT_FALSE(t.RoundTrip(wrongMethod).has_value());
            auto right = request("GET", "https://h.test/p");
            EXPECT_TRUE(t.RoundTrip(right).has_value());
        },
        "request without a stub: DELETE https://h.test/p");
}

TEST(RecordingTransport, AStubNoRequestUsedFailsTheTest) {
    // At destruction.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingTransport t;
            t.Answer("GET", "/used", 200, "");
            t.Fail("PUT", "/unused", http::kind::Other, "reset");
            auto r = request("GET", "https://h.test/used");
            EXPECT_TRUE(t.RoundTrip(r).has_value());
        },
        "stub never used: PUT /unused");
    // At an explicit check, and only there: the destructor does not report it again.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingTransport t;
            t.Answer("GET", "/unused", 200, "");
            t.Verify();
        },
        "stub never used: GET /unused");
    // Replaced before any request reached it.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingTransport t;
            t.Answer("GET", "/p", 404, "first");
            t.Answer("GET", "/p", 200, "second");
            auto r = request("GET", "https://h.test/p");
            EXPECT_EQ(t.RoundTrip(r)->body, "second");
        },
        "stub never used: GET /p");
}

}  // namespace
}  // namespace testsupport
