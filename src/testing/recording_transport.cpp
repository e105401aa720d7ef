#include "testing/recording_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace testsupport {

RecordingTransport::~RecordingTransport() { Verify(); }

void RecordingTransport::Answer(const std::string& method, const std::string& target, int status, std::string body,
                                http::Header header) {
    Stub s{method, target, {}, std::nullopt};
    s.response.statusCode = status;
    s.response.reason = http::StatusText(status);
    s.response.header = std::move(header);
    s.response.body = std::move(body);
    s.response.contentLength = static_cast<std::int64_t>(s.response.body.size());
    add(std::move(s));
}

void RecordingTransport::Fail(const std::string& method, const std::string& target, std::string kind,
                              std::string text) {
    add(Stub{method, target, {}, types::Error(std::move(text), std::move(kind))});
}

void RecordingTransport::add(Stub stub) {
    std::lock_guard lock(mu_);
    auto same = std::find_if(stubs_.begin(), stubs_.end(), [&](const Stub& s) {
        return s.method == stub.method && s.target == stub.target;
    });
    if (same == stubs_.end()) {
        stubs_.push_back(std::move(stub));
        return;
    }
    // A stub replaced before any request reached it was a mistake in the test.
    if (!same->used) reportUnused(*same);
    *same = std::move(stub);
}

void RecordingTransport::reportUnused(const Stub& stub) {
    ADD_FAILURE() << "stub never used: " << stub.method << " " << stub.target;
}

types::Result<http::Response> RecordingTransport::RoundTrip(http::Request& request) {
    Sent sent{request.method, request.url.String(), request.url.RequestURI(), request.header, {}};
    if (request.body) {
        sent.body = *request.body;
    } else if (request.bodyStream) {
        auto all = http::ReadAll(*request.bodyStream);
        if (!all) return std::unexpected(all.error());
        sent.body = *all;
        request.body = *all;
        request.bodyStream.reset();
    }
    std::lock_guard lock(mu_);
    sent_.push_back(sent);
    auto stub = std::find_if(stubs_.begin(), stubs_.end(), [&](const Stub& s) {
        return s.method == sent.method && s.target == sent.target;
    });
    if (stub == stubs_.end()) {
        std::ostringstream known;
        for (const auto& s : stubs_) known << "\n  stubbed: " << s.method << " " << s.target;
        ADD_FAILURE() << "request without a stub: " << sent.method << " " << sent.url << "\n  body: " << sent.body
                      << known.str();
        return types::Fail("no stub for " + sent.method + " " + sent.target, std::string(http::kind::Other));
    }
    stub->used = true;
    if (stub->failure) return std::unexpected(*stub->failure);
    return stub->response;
}

std::vector<RecordingTransport::Sent> RecordingTransport::Requests() const {
    std::lock_guard lock(mu_);
    return sent_;
}

std::vector<RecordingTransport::Sent> RecordingTransport::RequestsTo(std::string_view prefix) const {
    std::vector<Sent> out;
    for (auto& s : Requests())
        if (s.target.starts_with(prefix)) out.push_back(s);
    return out;
}

void RecordingTransport::Verify() {
    std::lock_guard lock(mu_);
    for (auto& s : stubs_) {
        if (!s.used) reportUnused(s);
        s.used = true;
    }
}

rest::Client RESTClientOver(std::shared_ptr<RecordingTransport> transport) {
    rest::Client c = rest::NewClient();
    c.HTTPClient = std::make_shared<http::Client>(std::move(transport));
    return c;
}

}  // namespace testsupport
