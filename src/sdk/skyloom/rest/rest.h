#pragma once
// REST requests and client: a request description built step by step, turned into
// an HTTP request by Build, sent by Client::Do, whose answer is decoded into the
// caller's result value or error value, or becomes an error.
#include <concepts>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/types/error.h"
#include "sdk/skyloom/http/http.h"

namespace rest {

// One file to upload as a multipart part.
struct File {
    std::string Name;                       // file name in the part header
    std::shared_ptr<std::istream> Content;  // the bytes; closed after a build when it is a file stream
    std::string Type;                       // part content type; "" means application/octet-stream
};

template <class J>
concept JSONValue = std::same_as<J, nlohmann::json> || std::same_as<J, nlohmann::ordered_json>;

class Request {
public:
    Request(std::string method, std::string url);

    Request& Method(std::string name);
    Request& Add(std::string_view name, std::string value);  // name canonicalised
    Request& Set(std::string_view name, std::string value);  // replaces all values
    Request& Query(const std::string& name, std::string value);
    Request& Field(const std::string& name, std::string value);
    Request& File(const std::string& fieldName, rest::File file);

    // Body values; each replaces an earlier one.
    Request& Body(std::nullptr_t);                           // no body
    Request& Body(std::string_view text);                    // sent as it is
    Request& Body(std::vector<std::uint8_t> bytes);          // sent as it is
    Request& Body(std::shared_ptr<std::istream> stream);     // sent as it reads (length unknown)
    // Encoded as compact JSON at every build: ordered_json members in their order,
    // json (sorted) members by key; "<", ">", "&" escaped. NaN or infinity fail the
    // build: Invalid JSON request: json: unsupported value: NaN
    template <JSONValue J>
    Request& Body(const J& value) {
        return jsonBody(value);
    }

    // The HTTP request: merged and sorted query, the body by the first rule that
    // applies (files: multipart; form fields: form-encoded; else the body value), the
    // header fields. Sets Content-Type in the description for form and multipart
    // bodies; closes file contents that can be closed.
    types::Result<http::Request> Build();

    // The description, readable and writable.
    std::string method;  // "" means GET
    std::string rawUrl;
    http::Header header;
    http::Values queryParams;
    http::Values formParams;
    std::map<std::string, std::vector<rest::File>> files;
    // The body carries a credential: a redirect to another origin is refused
    // (http::Request::bodyCarriesCredentials).
    bool bodyCarriesCredentials = false;

private:
    enum class BodyKind { None, Bytes, Stream, JSON };
    struct BodyValue {
        BodyKind kind = BodyKind::None;
        std::string bytes;
        std::shared_ptr<std::istream> stream;
        std::function<types::Result<std::string>()> encode;
    };
    // A template above, so that a text or a string never converts to a document.
    Request& jsonBody(const nlohmann::json& value);
    Request& jsonBody(const nlohmann::ordered_json& value);
    BodyValue body_;
};

Request GetRequest(std::string url);
Request PostRequest(std::string url);
Request DeleteRequest(std::string url);
Request NewRequest(std::string method, std::string url);  // PUT, PATCH...

// Backslash -> two backslashes, double quote -> backslash + double quote.
std::string escapeQuotes(std::string_view s);

// The error for a non-2xx answer that did not decode into the caller's error value.
struct ErrorResponse {
    int StatusCode = 0;
    std::string Message;  // the whole body as received
    // Error response from server. Status code: %v; message: %v, with the first
    // kShownBodyBytes of the body, control characters escaped.
    std::string Error() const;
    static constexpr std::size_t kShownBodyBytes = 1000;
};
// types::Error::kind of an ErrorResponse error.
inline constexpr char kErrorResponseKind[] = "rest.error-response";

// A destination for a response body: none, a value to decode JSON into, or a stream.
class Target {
public:
    Target() = default;  // none

    // Decodes the first JSON value of the body into `*value` with the
    // `from_json(const nlohmann::json&, T&)` that argument-dependent lookup finds
    // beside T. A decoding failure is an error with the decoder's text.
    template <class T>
    static Target Into(T* value) {
        Target t;
        t.decode_ = [value](const nlohmann::json& j) { from_json(j, *value); };
        t.snapshot_ = [value]() -> std::function<void()> {
            return [value, saved = *value]() { *value = saved; };
        };
        return t;
    }
    // Decodes with `decode`, handed the body from its first value on: for answers
    // too large to hold as a whole document.
    template <class T>
    static Target IntoWith(T* value, void (*decode)(std::string_view, T&)) {
        Target t;
        t.decodeText_ = [value, decode](std::string_view body) { decode(body, *value); };
        t.snapshot_ = [value]() -> std::function<void()> {
            return [value, saved = *value]() { *value = saved; };
        };
        return t;
    }
    static Target Into(nlohmann::json* value);
    static Target Into(nlohmann::ordered_json* value);
    static Target Stream(std::ostream* out);

    bool IsNone() const { return !decode_ && !decodeText_ && out_ == nullptr; }
    bool IsStream() const { return out_ != nullptr; }
    // Decodes the first JSON value of `body` (anything after it is ignored).
    // An empty (or blank) body fails with "empty response body".
    types::Status Decode(std::string_view body) const;
    // Copies `body` into the stream.
    types::Status Write(std::string_view body) const;
    // Saves the value as it is now; the returned function puts it back (a resend
    // after a token refresh undoes what the first answer decoded). Does nothing for
    // a stream or none.
    std::function<void()> Snapshot() const;

private:
    std::function<void(const nlohmann::json&)> decode_;
    std::function<void(std::string_view)> decodeText_;
    std::function<std::function<void()>()> snapshot_;
    std::ostream* out_ = nullptr;
};

// What Do gives back: the response when one was received, and the error when the
// exchange failed. Both can be set (a non-2xx answer with an ErrorResponse).
struct Outcome {
    std::optional<http::Response> response;
    std::optional<types::Error> error;
    std::optional<ErrorResponse> errorResponse;  // set when `error` is an ErrorResponse

    bool ok() const { return !error.has_value(); }
};

class Client {
public:
    // HTTP client to send through (the run's; a test's over a fake transport).
    std::shared_ptr<http::Client> HTTPClient;
    // Added to every request that has no value for the field.
    http::Header DefaultHeader;

    // Builds, sends and interprets one exchange (see the unit's source for the rules):
    // - build failures: no response, the build's error;
    // - sending failures: no response, the HTTP client's error (kinds of http::kind);
    // - non-2xx: a non-empty body decoded into `errorValue` gives the response and no
    //   error; otherwise the response and an ErrorResponse;
    // - 2xx: no result: no error; a stream: the body copied; else the body decoded
    //   into `result` ("empty response body" when there is none).
    Outcome Do(Request& request, const Target& result = {}, const Target& errorValue = {});
};

Client NewClient();

}  // namespace rest
