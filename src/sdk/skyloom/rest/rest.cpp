/*
 * Turns a request description into an HTTP request, sends it and delivers the body of the answer.
 * Client::Do calls Build, fills in missing header fields, sends, and lets the status pick the
 * target: the result for 2xx, the error value for the rest. Build changes the description it
 * reads: the Content-Type of form and multipart bodies is written into its header, and file
 * streams are read and closed. Targets hold raw pointers to the caller's values and streams, which
 * must live as long as the target is used.
 */
#include "sdk/skyloom/rest/rest.h"

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_writer.h"
#include "sdk/common/text/text.h"

namespace rest {

namespace {

// Accepts HTTP token characters only, so "BAD METHOD" fails on its space. The unsigned loop
// variable matters: isalnum is undefined for negative values.
bool validMethod(std::string_view m) {
    if (m.empty()) return false;
    for (unsigned char c : m) {
        bool token = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!token) return false;
    }
    return true;
}

// Each of 30 draws keeps its low 8 bits and gives two hex digits (0xaf becomes "af"), so the
// result has 60 characters, within the 70 that a multipart boundary may have.
std::string randomBoundary() {
    std::random_device rd;
    std::string b;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 30; ++i) {
        unsigned v = rd() & 0xff;
        b.push_back(hex[v >> 4]);
        b.push_back(hex[v & 15]);
    }
    return b;
}

// The casts pick out file streams; string streams are left alone, and a null pointer casts to null
// and is skipped. Closing here frees the file even while the caller still shares the stream.
void closeIfFile(const std::shared_ptr<std::istream>& s) {
    if (auto* f = dynamic_cast<std::ifstream*>(s.get())) f->close();
    else if (auto* g = dynamic_cast<std::fstream*>(s.get())) g->close();
}

// The JSON library's messages start with "[json.exception.kind.nnn] "; the rest
// is the useful part.
std::string jsonErrorText(const std::exception& e) {
    std::string_view s = e.what();
    // "[json.exception.type_error.302] type must be number" becomes "type must be number". The
    // first "] " ends the prefix; later ones belong to the message.
    if (s.starts_with("[json.exception.")) {
        size_t close = s.find("] ");
        if (close != std::string_view::npos) s.remove_prefix(close + 2);
    }
    // The parser quotes what it last read from the body.
    return types::EscapeControls(types::MaskURLPasswords(s));
}

// Reads the first JSON value of `body`; what follows it is not looked at
// (non-strict, as a stream read would be), and the body is not copied.
template <class J>
J readFirstValue(std::string_view body) {
    J j;
    // The true makes the handler throw on a syntax error, so the result of sax_parse can be
    // dropped; Decode catches the exception.
    nlohmann::detail::json_sax_dom_parser<J> sax(j, true);
    J::sax_parse(body.begin(), body.end(), &sax, J::input_format_t::json, false);
    return j;
}

// Whether every number in `v` is finite; `bad` names the first that is not.
template <class J>
bool finite(const J& v, std::string& bad) {
    if (v.is_number_float()) {
        double d = v.template get<double>();
        // NaN is the only double that differs from itself.
        if (d != d) {
            bad = "NaN";
            return false;
        }
        // The bound is the largest finite double, so only the infinities lie beyond it.
        if (d > 1.7976931348623157e308 || d < -1.7976931348623157e308) {
            bad = d > 0 ? "+Inf" : "-Inf";
            return false;
        }
    }
    // Goes depth first and stops at the first bad number, so `bad` names one value even when there
    // are several.
    if (v.is_structured())
        for (const auto& e : v)
            if (!finite(e, bad)) return false;
    return true;
}

// The body's encoder: the document is copied, and written at every build.
template <class J>
std::function<types::Result<std::string>()> jsonEncoder(const J& value) {
    return [value]() -> types::Result<std::string> {
        std::string bad;
        // Checked before writing because JSON has no spelling for NaN or infinity.
        if (!finite(value, bad)) return types::Fail("Invalid JSON request: json: unsupported value: " + bad);
        return types::WriteJSON(value);
    };
}

}  // namespace

// ---------------------------------------------------------------------------

Request::Request(std::string m, std::string url) : method(std::move(m)), rawUrl(std::move(url)) {}

// Takes any text; Build turns an empty name into GET and rejects a malformed one.
Request& Request::Method(std::string name) {
    method = std::move(name);
    return *this;
}
Request& Request::Add(std::string_view name, std::string value) {
    http::HeaderAdd(header, name, std::move(value));
    return *this;
}
Request& Request::Set(std::string_view name, std::string value) {
    http::HeaderSet(header, name, std::move(value));
    return *this;
}
// Appends, so a repeated name keeps all its values. Build puts them after those the URL already
// has.
Request& Request::Query(const std::string& name, std::string value) {
    queryParams[name].push_back(std::move(value));
    return *this;
}
// One form field is enough to make Build pass over the body value.
Request& Request::Field(const std::string& name, std::string value) {
    formParams[name].push_back(std::move(value));
    return *this;
}
// The type is written rest::File because inside the class the plain name means this method.
Request& Request::File(const std::string& fieldName, rest::File file) {
    files[fieldName].push_back(std::move(file));
    return *this;
}
// A default BodyValue has kind None. Files and form fields stay, and still produce a body.
Request& Request::Body(std::nullptr_t) {
    body_ = {};
    return *this;
}
Request& Request::Body(std::string_view text) {
    body_ = BodyValue{BodyKind::Bytes, std::string(text), {}, {}};
    return *this;
}
Request& Request::Body(std::vector<std::uint8_t> bytes) {
    body_ = BodyValue{BodyKind::Bytes, std::string(bytes.begin(), bytes.end()), {}, {}};
    return *this;
}
// Encoding waits for Build, so a NaN in `value` is reported there and not here.
Request& Request::jsonBody(const nlohmann::json& value) {
    body_ = BodyValue{BodyKind::JSON, {}, {}, jsonEncoder(value)};
    return *this;
}
Request& Request::jsonBody(const nlohmann::ordered_json& value) {
    body_ = BodyValue{BodyKind::JSON, {}, {}, jsonEncoder(value)};
    return *this;
}
Request& Request::Body(std::shared_ptr<std::istream> stream) {
    // Keeps the Stream kind from ever holding a null pointer through this setter.
    if (!stream) return Body(nullptr);
    body_ = BodyValue{BodyKind::Stream, {}, std::move(stream), {}};
    return *this;
}

types::Result<http::Request> Request::Build() {
    http::Request req;
    req.bodyCarriesCredentials = bodyCarriesCredentials;

    // 1. URL, with the added query parameters merged into its own.
    auto parsed = http::ParseURL(rawUrl);
    if (!parsed) return std::unexpected(parsed.error());
    req.url = std::move(*parsed);
    // With nothing to add, the query stays exactly as written. A merge parses and re-encodes it,
    // which sorts the names: "b=2&a=1" plus b=3 becomes "a=1&b=2&b=3".
    if (!rawUrl.empty() && !queryParams.empty()) {
        auto merged = http::ParseQuery(req.url.rawQuery);
        if (!merged) return types::Fail("parse " + rawUrl + ": " + merged.error().message);
        for (const auto& [name, values] : queryParams)
            for (const auto& v : values) (*merged)[name].push_back(v);
        req.url.rawQuery = http::EncodeValues(*merged);
        req.url.forceQuery = false;
    }

    // 2. Body.
    if (!files.empty()) {
        // Drawn anew for each build; the Content-Type set below has to carry the same value.
        const std::string boundary = randomBoundary();
        std::string out;
        bool first = true;
        auto beginPart = [&](const std::string& disposition, const std::string* type) {
            // The CRLF before a delimiter belongs to the delimiter and not to the part it ends;
            // the first delimiter has no part before it.
            out += first ? "--" : "\r\n--";
            first = false;
            out += boundary + "\r\nContent-Disposition: " + disposition + "\r\n";
            if (type) out += "Content-Type: " + *type + "\r\n";
            out += "\r\n";
        };
        // Keeps the first read error instead of returning at once, so that the closing loop below
        // still runs for every file.
        types::Status status;
        for (const auto& [field, list] : files) {
            for (const auto& f : list) {
                // Leaves only the inner loop, but the lists of later fields stop here as well.
                if (!status) break;
                std::string type = f.Type.empty() ? "application/octet-stream" : f.Type;
                beginPart(fmt::format("form-data; name=\"{}\"; filename=\"{}\"", escapeQuotes(field),
                                      escapeQuotes(f.Name)),
                          &type);
                // A file without content still gets its part, with header lines and no bytes.
                if (f.Content) {
                    auto content = http::ReadAll(*f.Content);
                    if (!content) status = std::unexpected(content.error());
                    else out += *content;
                }
            }
        }
        // Runs after success and failure alike. A later Build of the same description finds these
        // file streams closed.
        for (const auto& [field, list] : files)
            for (const auto& f : list) closeIfFile(f.Content);
        if (!status) return std::unexpected(status.error());
        for (const auto& [name, values] : formParams) {
            for (const auto& v : values) {
                beginPart(fmt::format("form-data; name=\"{}\"", escapeQuotes(name)), nullptr);
                out += v;
            }
        }
        // `first` is still true here only when `files` has names with empty lists and there are no
        // form values; the body is then just the closing delimiter.
        out += first ? "--" : "\r\n--";
        out += boundary + "--\r\n";
        // Written to the description before step 4 copies its header, so it reaches the request
        // and replaces a Content-Type the caller had set.
        http::HeaderSet(header, "Content-Type", "multipart/form-data; boundary=" + boundary);
        req.body = std::move(out);
    } else if (!formParams.empty()) {
        http::HeaderSet(header, "Content-Type", "application/x-www-form-urlencoded");
        req.body = http::EncodeValues(formParams);
    } else {
        switch (body_.kind) {
            case BodyKind::None: break;
            case BodyKind::Bytes: req.body = body_.bytes; break;
            // Shares the caller's stream without reading it, so a second build carries it at
            // whatever position it has by then.
            case BodyKind::Stream: req.bodyStream = body_.stream; break;
            case BodyKind::JSON: {
                auto encoded = body_.encode();
                if (!encoded) return std::unexpected(encoded.error());
                req.body = std::move(*encoded);
                break;
            }
        }
    }

    // 3. Method.
    req.method = method.empty() ? "GET" : method;
    if (!validMethod(req.method)) return types::Fail(fmt::format("invalid method \"{}\"", req.method));

    // 4. Header fields, in list order.
    for (const auto& [name, values] : header)
        for (const auto& v : values) req.header[name].push_back(v);
    return req;
}

Request GetRequest(std::string url) { return Request("GET", std::move(url)); }
Request PostRequest(std::string url) { return Request("POST", std::move(url)); }
Request DeleteRequest(std::string url) { return Request("DELETE", std::move(url)); }
Request NewRequest(std::string method, std::string url) { return Request(std::move(method), std::move(url)); }

std::string escapeQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string ErrorResponse::Error() const {
    // The body is whatever the server sent (an HTML page, a proxy's notice): shown
    // cut short, with a URL password masked (before the cut, which could leave half
    // of it), CR LF as a line break and the other control characters made harmless.
    return fmt::format("Error response from server. Status code: {}; message: {}", StatusCode,
                       types::EscapeControls(types::CutText(types::MaskURLPasswords(Message), kShownBodyBytes),
                                             types::LineEnds::CRLFAsLF));
}

// ---------------------------------------------------------------------------

Target Target::Into(nlohmann::json* value) {
    Target t;
    t.decode_ = [value](const nlohmann::json& j) { *value = j; };
    // Two stages: calling snapshot_ copies the value as it is at that moment, and calling what it
    // returns writes that copy back.
    t.snapshot_ = [value]() -> std::function<void()> { return [value, saved = *value]() { *value = saved; }; };
    return t;
}

Target Target::Into(nlohmann::ordered_json* value) {
    Target t;
    // Re-parse to keep the members in the order the body has them.
    t.decode_ = nullptr;
    // Works on the text because a plain json document would already have sorted the members:
    // {"b":1,"a":2} would come out with "a" first.
    t.decodeText_ = [value](std::string_view body) {
        *value = readFirstValue<nlohmann::ordered_json>(body);
    };
    t.snapshot_ = [value]() -> std::function<void()> { return [value, saved = *value]() { *value = saved; }; };
    return t;
}

Target Target::Stream(std::ostream* out) {
    Target t;
    t.out_ = out;
    return t;
}

types::Status Target::Decode(std::string_view body) const {
    // Gives a blank body such as " \n" its own message instead of a syntax error.
    size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return types::Fail("empty response body");
    try {
        if (decodeText_) {
            decodeText_(body.substr(start));
            return {};
        }
        // A target without a decoder accepts any body that is not blank, unparsed.
        if (!decode_) return {};
        // The whole value is parsed before the decoder runs, so a syntax error leaves the target
        // as it was. A decoder that throws halfway may leave it partly filled.
        decode_(readFirstValue<nlohmann::json>(body.substr(start)));
    } catch (const std::exception& e) {
        return types::Fail(jsonErrorText(e));
    }
    return {};
}

types::Status Target::Write(std::string_view body) const {
    if (!out_) return {};
    out_->write(body.data(), static_cast<std::streamsize>(body.size()));
    // Flushing first lets a failure of buffered output show in the stream state tested next.
    out_->flush();
    if (!*out_) return types::Fail("error writing response body");
    return {};
}

std::function<void()> Target::Snapshot() const {
    // Callers get a callable in either case and need not test it.
    if (!snapshot_) return [] {};
    return snapshot_();
}

// ---------------------------------------------------------------------------

Outcome Client::Do(Request& request, const Target& result, const Target& errorValue) {
    Outcome out;
    auto built = request.Build();
    if (!built) {
        out.error = built.error();
        return out;
    }
    http::Request& req = *built;
    for (const auto& [name, values] : DefaultHeader) {
        // Tested once per name, ahead of its values. A test before each value would drop the
        // second of two defaults, as the first would already be there.
        if (http::HeaderHas(req.header, name)) continue;
        for (const auto& v : values) http::HeaderAdd(req.header, name, v);
    }
    // Comes after DefaultHeader, so a default given there wins. Both fields are added even to a
    // request without a body.
    if (!http::HeaderHas(req.header, "Accept")) http::HeaderSet(req.header, "Accept", "application/json");
    if (!http::HeaderHas(req.header, "Content-Type")) http::HeaderSet(req.header, "Content-Type", "application/json");

    if (!HTTPClient) {
        out.error = types::Error("no HTTP client to send through", http::kind::Other);
        return out;
    }
    auto resp = HTTPClient->Do(req);
    if (!resp) {
        out.error = resp.error();
        return out;
    }
    // Stored before the body is interpreted, so the caller still gets the response when decoding
    // fails.
    out.response = std::move(*resp);
    const http::Response& r = *out.response;

    if (r.statusCode < 200 || r.statusCode > 299) {
        if (!r.body.empty() && !errorValue.IsNone()) {
            auto decoded = errorValue.IsStream() ? errorValue.Write(r.body) : errorValue.Decode(r.body);
            // Leaves `error` unset, so ok() is true even for a 404; callers that pass an error
            // value must look at the status code.
            if (decoded) return out;
        }
        // Also reached when the error value could not be decoded; that decoding error is dropped
        // in favour of this one.
        ErrorResponse er{r.statusCode, r.body};
        out.error = types::Error(er.Error(), kErrorResponseKind);
        out.errorResponse = std::move(er);
        return out;
    }
    if (result.IsNone()) return out;
    auto status = result.IsStream() ? result.Write(r.body) : result.Decode(r.body);
    if (!status) out.error = status.error();
    return out;
}

// HTTPClient is null until the caller sets it, and Do fails while it is.
Client NewClient() { return Client{}; }

}  // namespace rest
