// Times the credential masking and the trace dumps on large bodies. Run through
// bench/trace, which builds it.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/http/trace_transport.h"
#include "sdk/skyloom/trace/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times f on its own for each run and keeps the smallest result in milliseconds: scheduling and
// cold caches only add time, so the fastest run is closest to the real cost. With runs at 0 the
// result would be the 1e300 starting value.
double bestMs(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// Appends whole units until the text is at least size bytes long, so records are never cut and the
// result can overshoot by less than one unit. The 26-byte form unit with size 1048576 gives 40330
// copies, 1048580 bytes. The unit must not be empty, or the loop never ends.
std::string repeatTo(const std::string& unit, size_t size) {
    std::string s;
    // Room for the overshoot too, so the loop never reallocates.
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

struct Body {
    const char* name;
    // A plain function pointer, so the lambdas in the table must stay without captures to convert
    // to it.
    std::string (*make)(size_t);
};

const Body kBodies[] = {
    {"JSON, no credentials",
     [](size_t n) { return repeatTo(R"({"metricType":"Memory","statWindow":300,"breachDuration":600},)", n); }},
    {"JSON, a token member every record",
     [](size_t n) { return repeatTo(R"({"access_token": "eyJhbGciOi.abc.def","token_type":"bearer"},)", n); }},
    {"JSON without commas, token keys",
     [](size_t n) { return repeatTo(R"({"token": "a"} )", n); }},
    {"form, password pairs",
     [](size_t n) { return repeatTo("password=secret&user=name&", n); }},
    {"headers, Authorization lines",
     [](size_t n) { return repeatTo("Authorization: bearer abcdef\r\nAccept: application/json\r\n", n); }},
    {"one long line, no match",
     [](size_t n) { return std::string(n, 'x'); }},
};

// Takes every record like a trace file would, but keeps none: the cost measured
// is building and masking the records. (The null printer would skip them.)
class Sink : public trace::Printer {
public:
    void Print(std::string_view text) override { bytes += text.size(); }
    bool WritesToConsole() const override { return false; }
    size_t bytes = 0;
};

// Answers in process with status 200 and the request's own body, so the round trip column has no
// network time in it and the response is as large as the request.
class Echo : public http::RoundTripper {
public:
    types::Result<http::Response> RoundTrip(http::Request& r) override {
        http::Response res;
        res.statusCode = 200;
        res.reason = "OK";
        // Copies the body out of the request, which is sent again unchanged on the next run. A
        // request without a body gets an empty answer.
        res.body = r.body.value_or("");
        res.contentLength = static_cast<std::int64_t>(res.body.size());
        http::HeaderSet(res.header, "Content-Type", "application/json");
        return res;
    }
};

}  // namespace

int main() {
    const int runs = 5;
    // The column widths here and in the row's printf below must be changed together.
    std::printf("%-36s %6s %12s %10s %12s %12s %14s\n", "body", "MB", "Sanitize ms", "MB/s", "dumpReq ms",
                "dumpResp ms", "round trip ms");
    auto transport = http::NewTraceLoggingTransport(std::make_shared<Echo>(), std::make_shared<Sink>(),
                                                    terminal::Palette{}, i18n::HostTranslator("en_US"));
    for (size_t mb : {1, 10}) {
        for (const Body& b : kBodies) {
            // Shifting by 20 turns megabytes into bytes, so 10 becomes 10485760. The body is built
            // before any clock starts.
            const std::string body = b.make(mb << 20);
            // Adds up the result sizes of all measured calls and is read at the end of the row, so
            // the compiler cannot drop the work as unused.
            size_t sink = 0;
            double san = bestMs(runs, [&] { sink += trace::Sanitize(body).size(); });
            http::Request req;
            req.method = "POST";
            // Dereferenced without a check, so the literal has to stay a URL that parses.
            req.url = *http::ParseURL("https://api.example.com/v1/apps/guid/policy?token=x");
            http::HeaderSet(req.header, "Authorization", "bearer secret");
            http::HeaderSet(req.header, "Content-Type", "application/json");
            req.body = body;
            double dreq = bestMs(runs, [&] { sink += http::DumpRequest(req, true)->size(); });
            http::Response res;
            res.statusCode = 200;
            res.body = body;
            res.contentLength = static_cast<std::int64_t>(body.size());
            double dres = bestMs(runs, [&] { sink += http::DumpResponse(res).size(); });
            // Request and response dumps, both masked, with the null printer installed.
            double rt = bestMs(runs, [&] { sink += transport->RoundTrip(req)->body.size(); });
            // MB/s comes from the real body size, which may be slightly over mb, and from san
            // converted to seconds: 10 MB in 50 ms is 10 / 0.05 = 200.
            std::printf("%-36s %6zu %12.1f %10.1f %12.1f %12.1f %14.1f\n", b.name, mb, san,
                        static_cast<double>(body.size()) / (1 << 20) / (san / 1000), dreq, dres, rt);
            if (sink == 0) std::printf("?\n");
        }
    }
    return 0;
}
