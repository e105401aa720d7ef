#include "sdk/skyloom/http/trace_transport.h"

namespace http {

TraceLoggingTransport::TraceLoggingTransport(std::shared_ptr<RoundTripper> inner)
    : rt(inner ? std::move(inner) : NewCurlTransport()) {}

types::Result<Response> TraceLoggingTransport::RoundTrip(Request& request) { return rt->RoundTrip(request); }

std::shared_ptr<TraceLoggingTransport> NewTraceLoggingTransport(std::shared_ptr<RoundTripper> inner) {
    return std::make_shared<TraceLoggingTransport>(std::move(inner));
}

}  // namespace http
