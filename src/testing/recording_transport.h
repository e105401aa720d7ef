#pragma once
// Test support: a transport that answers from stubs chosen by method and request
// target (path and query) and records every request it is given. A request no stub
// matches, and a stub no request used, fail the running test: a command that sends
// one request too many, or one too few, cannot pass.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/http/http.h"

namespace testsupport {

class RecordingTransport : public http::RoundTripper {
public:
    struct Sent {
        std::string method;
        std::string url;     // as sent: scheme, host, path and query
        std::string target;  // path and query
        http::Header header;
        std::string body;  // a streamed body is read in full
        std::string Field(std::string_view name) const { return http::HeaderGet(header, name); }
    };

    RecordingTransport() = default;
    RecordingTransport(const RecordingTransport&) = delete;
    RecordingTransport& operator=(const RecordingTransport&) = delete;
    // Verifies, unless Verify() ran already.
    ~RecordingTransport() override;

    // Answers every `method` request to `target` (path and query as sent, escapes
    // and all) with `status` and `body`. A later stub for the same method and
    // target takes the place of this one.
    void Answer(const std::string& method, const std::string& target, int status, std::string body,
                http::Header header = {});
    // Fails every such request as the transport does: `text` is the cause, `kind`
    // one of http::kind.
    void Fail(const std::string& method, const std::string& target, std::string kind, std::string text);

    types::Result<http::Response> RoundTrip(http::Request& request) override;

    // Every request so far, in order.
    std::vector<Sent> Requests() const;
    // The requests whose target starts with `prefix`.
    std::vector<Sent> RequestsTo(std::string_view prefix) const;

    // Fails the running test once for each stub no request has used, with its
    // method and target; a stub is reported once.
    void Verify();

private:
    struct Stub {
        std::string method;
        std::string target;
        http::Response response;
        std::optional<types::Error> failure;
        bool used = false;
    };
    void add(Stub stub);
    void reportUnused(const Stub& stub);

    mutable std::mutex mu_;
    std::vector<Stub> stubs_;
    std::vector<Sent> sent_;
};

// A REST client sending through `transport`.
rest::Client RESTClientOver(std::shared_ptr<RecordingTransport> transport);

}  // namespace testsupport
