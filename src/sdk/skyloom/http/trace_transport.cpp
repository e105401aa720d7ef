/*
 * Wraps another transport and prints each exchange as HTTP/1.1 text. RoundTrip takes a start time,
 * prints the request record, sends the request through the inner transport and prints a response
 * record if that call succeeded. DumpRequest and DumpResponse rebuild the text from the
 * structures, not from bytes on the wire. Masking and escaping come afterwards, in the two record
 * writers, so text taken straight from the dump functions still holds credentials.
 */
#include "sdk/skyloom/http/trace_transport.h"

#include <ctime>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "sdk/common/text/text.h"
#include "sdk/common/time/local_time.h"
#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/trace/trace.h"

namespace http {

namespace {

// A name with several values gives one line per value. Names are compared with ==, so the skip
// list has to be spelled as the header's keys are.
void writeHeaderLines(std::string& out, const Header& header, std::initializer_list<std::string_view> skip) {
    for (const auto& [name, values] : header) {
        bool skipped = false;
        for (auto s : skip) skipped = skipped || name == s;
        if (skipped) continue;
        for (const auto& v : values) {
            out += name;
            out += ": ";
            out += v;
            out += "\r\n";
        }
    }
}

void appendRecordBody(std::string& record, const std::string& text) {
    // The extra byte is for the newline, so a large text and its line end cause at most one
    // reallocation.
    record.reserve(record.size() + text.size() + 1);
    record += text;
    record += '\n';
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point t) {
    const std::int64_t secs = std::chrono::system_clock::to_time_t(t);
    timeutil::LocalClock local;
    // After a failed conversion the struct is reset, so the stamp doesn't depend on what the call
    // left in it.
    if (!timeutil::ToLocal(secs, local)) local = {};
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local.fields);
    std::string out = buf;
    long off = local.offsetSeconds;
    if (off == 0) return out + "Z";
    // The sign is split off before dividing, or both hours and minutes would come out negative.
    // For an offset of -19800 seconds, 19800 / 3600 is 5 and 1800 / 60 is 30, which gives
    // "-05:30".
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

types::Result<std::string> DumpRequest(Request& request, bool withBody) {
    // A body already in memory takes precedence and the stream is then left alone. Without
    // withBody the stream isn't read either, so a large upload isn't pulled into memory for the
    // dump.
    if (withBody && request.bodyStream && !request.body) {
        // Read the stream now and send the copy, so the dump shows exactly what goes out.
        auto data = ReadAll(*request.bodyStream);
        if (!data) return types::Fail("error reading request body: " + data.error().message);
        request.body = std::move(*data);
        request.bodyStream.reset();
    }
    std::string out;
    out += request.method.empty() ? "GET" : request.method;
    out += " ";
    out += request.url.RequestURI();
    out += " ";
    out += request.proto.empty() ? "HTTP/1.1" : request.proto;
    out += "\r\n";
    std::string host = request.url.host;
    // A Host header overrides the host of the URL. Host is written here as the first field and
    // skipped in the loop below, which would otherwise repeat it.
    if (auto h = HeaderGet(request.header, "Host"); !h.empty()) host = h;
    if (!host.empty()) out += "Host: " + host + "\r\n";
    writeHeaderLines(out, request.header, {"Host", "Transfer-Encoding", "Trailer"});
    out += "\r\n";
    if (withBody && request.body) out += *request.body;
    return out;
}

std::string DumpResponse(const Response& response) {
    std::string out = fmt::format("HTTP/{}.{} {:03d} {}\r\n", response.protoMajor, response.protoMinor,
                                  response.statusCode,
                                  response.reason.empty() ? StatusText(response.statusCode) : response.reason);
    // The framing fields are replaced in a copy, because the response itself still goes to the
    // caller. They are set in the map rather than appended, so they come out in the map's order
    // with the other fields.
    Header fields = response.header;
    fields.erase("Content-Length");
    fields.erase("Transfer-Encoding");
    if (response.chunked) {
        fields["Transfer-Encoding"] = {"chunked"};
    } else {
        // A negative contentLength counts as unknown, and the size of the body held is shown
        // instead.
        std::int64_t length =
            response.contentLength >= 0 ? response.contentLength : static_cast<std::int64_t>(response.body.size());
        fields["Content-Length"] = {std::to_string(length)};
    }
    writeHeaderLines(out, fields, {"Trailer"});
    out += "\r\n";
    if (response.chunked) {
        // The whole body is shown as one chunk with its size in hex, so 17 bytes give "11". An
        // empty body writes no chunk here, since a chunk of size zero is the end mark written
        // next.
        if (!response.body.empty()) out += fmt::format("{:x}\r\n", response.body.size()) + response.body + "\r\n";
        out += "0\r\n\r\n";
    } else {
        out += response.body;
    }
    return out;
}

// ---------------------------------------------------------------------------

TraceLoggingTransport::TraceLoggingTransport(std::shared_ptr<RoundTripper> inner,
                                             std::shared_ptr<trace::Printer> printer, terminal::Palette colors,
                                             i18n::Translator texts)
    : rt(inner ? std::move(inner) : NewCurlTransport()),
      printer_(printer ? std::move(printer) : std::make_shared<trace::NullLogger>()),
      colors_(colors),
      texts_(std::move(texts)) {}

types::Result<Response> TraceLoggingTransport::RoundTrip(Request& request) {
    // Without tracing the dumps would only copy and mask every body for nothing.
    if (printer_->Discards()) return rt->RoundTrip(request);
    auto start = std::chrono::system_clock::now();
    // This has to come before the send: it may swap a streamed body for a copy in memory, which
    // the inner transport then sends.
    dumpRequest(request, start);
    auto result = rt->RoundTrip(request);
    if (result) dumpResponse(*result, start);
    return result;
}

void TraceLoggingTransport::dumpRequest(Request& request, std::chrono::system_clock::time_point start) {
    // A substring search, because the value normally goes on with a boundary parameter.
    const bool multipart = HeaderGet(request.header, "Content-Type").find("multipart/form-data") != std::string::npos;
    auto dump = DumpRequest(request, !multipart);
    if (!dump) {
        // A failed dump is only reported. RoundTrip doesn't learn of it and sends the request all
        // the same.
        printer_->Print(
            texts_("An error occurred while dumping request:\n{{.Error}}\n", {{"Error", dump.error().message}}));
        return;
    }
    // The record of the format "\n%s [%s]\n%s\n", put together without a
    // formatting pass over a body that may be large.
    std::string record = "\n" + colors_.HeaderColor(texts_("REQUEST:")) + " [" + FormatRFC3339(start) + "]\n";
    // Masking works on the raw dump, before escaping changes its text. The title stays outside
    // both steps, or its colour codes would be escaped too.
    appendRecordBody(record, types::EscapeControls(trace::Sanitize(*dump), types::LineEnds::KeepCRLF));
    printer_->Print(record);
    if (multipart) printer_->Println("[MULTIPART/FORM-DATA CONTENT HIDDEN]");
}

void TraceLoggingTransport::dumpResponse(const Response& response, std::chrono::system_clock::time_point start) {
    // Taken before the dump is built, so that work isn't counted. The elapsed time does include
    // dumping the request, since start was taken before it.
    auto now = std::chrono::system_clock::now();
    std::string dump = DumpResponse(response);
    double elapsedMs = std::chrono::duration<double, std::milli>(now - start).count();
    // "\n%s [%s] %s %.0fms\n%s\n"
    std::string record = "\n" + colors_.HeaderColor(texts_("RESPONSE:")) + " [" + FormatRFC3339(now) + "] " +
                         colors_.HeaderColor(texts_("Elapsed:")) + " " + fmt::sprintf("%.0f", elapsedMs) + "ms\n";
    // A server's body goes to a terminal too: its control characters made harmless.
    appendRecordBody(record, types::EscapeControls(trace::Sanitize(dump), types::LineEnds::KeepCRLF));
    printer_->Print(record);
}

std::shared_ptr<TraceLoggingTransport> NewTraceLoggingTransport(std::shared_ptr<RoundTripper> inner,
                                                                std::shared_ptr<trace::Printer> printer,
                                                                terminal::Palette colors, i18n::Translator texts) {
    return std::make_shared<TraceLoggingTransport>(std::move(inner), std::move(printer), colors, std::move(texts));
}

}  // namespace http
