#pragma once
// A transport that writes every request and response to the run's trace log in
// HTTP/1.1 message form, with credentials masked.
#include <chrono>
#include <memory>
#include <string>

#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/trace/trace.h"

namespace http {

class TraceLoggingTransport : public RoundTripper {
public:
    // `inner` null: a libcurl transport with the default options. The records' titles
    // are coloured as `colors` says and translated by `texts`.
    TraceLoggingTransport(std::shared_ptr<RoundTripper> inner, std::shared_ptr<trace::Printer> printer,
                          terminal::Palette colors, i18n::Translator texts);

    // Dumps the request, sends it through the inner transport, dumps the response
    // when there is one; returns the inner transport's result unchanged.
    types::Result<Response> RoundTrip(Request& request) override;

private:
    void dumpRequest(Request& request, std::chrono::system_clock::time_point start);
    void dumpResponse(const Response& response, std::chrono::system_clock::time_point start);

    std::shared_ptr<RoundTripper> rt;
    std::shared_ptr<trace::Printer> printer_;
    terminal::Palette colors_;
    i18n::Translator texts_;
};

std::shared_ptr<TraceLoggingTransport> NewTraceLoggingTransport(std::shared_ptr<RoundTripper> inner,
                                                                std::shared_ptr<trace::Printer> printer,
                                                                terminal::Palette colors,
                                                                i18n::Translator texts);

// The dumps, also used by tests and benchmarks. DumpRequest reads a streamed body
// into memory and puts the in-memory copy in its place, so the same bytes are sent.
// It fails when the body cannot be read.
types::Result<std::string> DumpRequest(Request& request, bool withBody);
std::string DumpResponse(const Response& response);

// RFC 3339 with whole seconds in local time: 2024-05-01T13:45:09+02:00 ("Z" for a
// zero offset).
std::string FormatRFC3339(std::chrono::system_clock::time_point t);

}  // namespace http
