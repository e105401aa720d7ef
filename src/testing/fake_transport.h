/*
 * Takes the place of the network: the test scripts replies beforehand and inspects afterwards what
 * was sent. Answer and Fail append to one queue and RoundTrip takes from its front, so replies
 * come back in the order queued, one per request, whatever the URL or method. Nothing here locks,
 * so queueing and sending must not overlap between threads.
 */
#pragma once
// Test support (header only): a transport that records each request and answers
// from a queue of canned responses or failures.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdk/common/rest/rest.h"
#include "sdk/skyloom/http/http.h"

namespace authentication::testing {

class FakeTransport : public http::RoundTripper {
public:
    struct Sent {
        std::string method;
        std::string url;
        http::Header header;
        std::string body;
    };

    void Answer(int status, std::string body) {
        http::Response r;
        r.statusCode = status;
        r.reason = http::StatusText(status);
        r.body = std::move(body);
        // Measured on r.body because the parameter has been moved from by now; an empty body gives
        // 0.
        r.contentLength = static_cast<std::int64_t>(r.body.size());
        answers_.push_back(std::move(r));
    }
    void Fail(std::string text, std::string_view kind) { answers_.push_back(types::Error(std::move(text), std::string(kind))); }

    types::Result<http::Response> RoundTrip(http::Request& request) override {
        std::string body;
        if (request.body) body = *request.body;
        // Recorded before the queue is looked at, so a request that finds no answer still shows up
        // in sent. A missing body is recorded as an empty string, just like an empty one.
        sent.push_back({request.method, request.url.String(), request.header, body});
        if (answers_.empty()) return types::Fail("no answer queued for " + request.url.String(), std::string(http::kind::Other));
        auto next = std::move(answers_.front());
        answers_.pop_front();
        if (auto* e = std::get_if<types::Error>(&next)) return std::unexpected(*e);
        return std::get<http::Response>(std::move(next));
    }

    // A REST client sending through this transport.
    static rest::Client ClientOver(const std::shared_ptr<FakeTransport>& t) {
        rest::Client c = rest::NewClient();
        // The client shares ownership of the transport, while the test keeps its own pointer to
        // queue answers and read sent.
        c.HTTPClient = std::make_shared<http::Client>(t);
        return c;
    }

    std::vector<Sent> sent;

private:
    std::deque<std::variant<http::Response, types::Error>> answers_;
};

}  // namespace authentication::testing
