#pragma once
// The HTTP layer: request and response values, URLs and form encoding, the
// transport seam (`RoundTripper`), and the clients the program sends through.
// Transports are swappable: the libcurl transport sits at the bottom, the trace
// transport wraps it, tests put a fake in its place.
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/types/error.h"

namespace http {

// ---------------------------------------------------------------------------
// Header fields: canonical name -> values in the order added. Sorted by name,
// which is also the order of the trace dumps.
using Header = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type": each dash-separated word capitalised. A name
// holding a space or another character that is not allowed in a field name is
// returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);
// First value of the field, or "" (the name is canonicalised first).
std::string HeaderGet(const Header& h, std::string_view name);
bool HeaderHas(const Header& h, std::string_view name);  // at least one value
void HeaderAdd(Header& h, std::string_view name, std::string value);
void HeaderSet(Header& h, std::string_view name, std::string value);
void HeaderDel(Header& h, std::string_view name);

// ---------------------------------------------------------------------------
// Query and form values: name -> values in the order added.
using Values = std::map<std::string, std::vector<std::string>>;

// HTML form encoding: letters, digits, "-", "_", ".", "~" stay, a space becomes
// "+", every other byte "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);
// The inverse; a bad "%" escape is an error: invalid URL escape "%zz".
types::Result<std::string> QueryUnescape(std::string_view s);
// name=value pairs joined with "&", names sorted, values of one name in order.
std::string EncodeValues(const Values& v);
// Splits on "&"; a pair without "=" has an empty value; empty pairs are skipped.
// A bad escape fails the whole parse.
types::Result<Values> ParseQuery(std::string_view rawQuery);

// An absolute or relative URL split into its parts; `path` and `rawQuery` are
// kept as written (already escaped), so String() gives back what was parsed.
struct URL {
    std::string scheme;    // lower-cased: "https"
    std::string userinfo;  // without the "@"
    std::string host;      // host, or host:port, as written ("[::1]:8080")
    std::string path;      // escaped path: "/v2/apps"
    std::string rawQuery;  // without the "?"
    bool forceQuery = false;  // "?" with an empty query
    std::string fragment;  // without the "#"

    std::string String() const;
    // String() with the password of the user information shown as "***", for
    // texts that people read.
    std::string Redacted() const;
    // The request target: escaped path ("/" when empty), then "?" and the query.
    std::string RequestURI() const;
    std::string Hostname() const;  // host without port and brackets
    std::string Port() const;      // "" when the URL has none
    // Port, or the scheme's default (443 for https, 80 for http).
    std::string PortOrDefault() const;
};

// Escapes `s` as exactly one path segment: everything but letters, digits and
// "-", "_", ".", "~", "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "=", ":", "@"
// becomes "%XX", so "/" and "%" cannot reach the path; a segment that would read
// "." or ".." has its dots escaped as well, so it cannot climb.
std::string PathSegmentEscape(std::string_view s);

// Parses like a browser's address bar would not: strictly. Errors read
// parse "<raw>": <reason> (missing protocol scheme, invalid port, invalid
// control character in URL, ...).
types::Result<URL> ParseURL(std::string_view raw);

// ---------------------------------------------------------------------------
// One outgoing request. The body is either held in memory (`body`), or read from
// `bodyStream` while it is sent (its length unknown: sent chunked). With neither,
// the request has no body.
struct Request {
    std::string method = "GET";
    URL url;
    std::string proto = "HTTP/1.1";
    Header header;
    std::optional<std::string> body;          // in-memory body, sent with its length
    std::shared_ptr<std::istream> bodyStream;  // used when `body` is empty
    // The body carries a credential (a token request): a redirect to another origin
    // is refused, where other requests follow it without their credential fields.
    bool bodyCarriesCredentials = false;

    bool HasBody() const { return body.has_value() || bodyStream != nullptr; }
    // Length to send; -1 when it is only known after reading the stream.
    std::int64_t ContentLength() const;
};

// One complete response. The transport always reads the body to its end, so the
// caller holds every byte and no connection is left half read.
struct Response {
    int statusCode = 0;
    std::string reason;  // "Not Found"; the standard text when the server sent none
    int protoMajor = 1;
    int protoMinor = 1;
    Header header;        // without the framing fields Content-Length and Transfer-Encoding
    std::string body;
    // Length the server announced: a Content-Length value, or -1 for a chunked or
    // close-delimited body.
    std::int64_t contentLength = -1;
    bool chunked = false;  // the body arrived with Transfer-Encoding: chunked
    // Set by Client::Do when a redirect took the request to another origin (scheme,
    // host or port), to which its credential fields were not sent: the URL first
    // asked for, and the one that gave this answer.
    struct Redirected {
        URL from;
        URL to;
    };
    std::optional<Redirected> otherOrigin;

    // "404 Not Found"
    std::string Status() const;
};

// Reads a stream to its end. A failure of the stream (its buffer throwing, or the
// stream going bad) is an error with the stream's reason, or "read error".
types::Result<std::string> ReadAll(std::istream& in);

// The standard reason text of a status code ("Not Found"), "" when unknown.
std::string StatusText(int code);

// ---------------------------------------------------------------------------
// Error kinds (`types::Error::kind`) of a failed exchange. Every failure that a
// Client reports for a request carries one of these kinds and a text of the form
//   Get "https://host/v2/apps?q=name%3Aapp": could not resolve host: host
// (method with only its first letter in upper case, the URL quoted, the cause).
namespace kind {
// The server's certificate chain does not lead to a trusted authority (self-signed,
// unknown issuer).
inline constexpr char UnknownAuthority[] = "http.tls.unknown-authority";
// The certificate is valid but not for the requested host name.
inline constexpr char HostnameMismatch[] = "http.tls.hostname";
// Any other certificate fault: expired, not yet valid, revoked, not allowed to sign...
inline constexpr char Certificate[] = "http.tls.certificate";
// The connection could not be made. The four kinds share the prefix "http.dial.".
inline constexpr char DialResolve[] = "http.dial.resolve";      // name not resolved (host or proxy)
inline constexpr char DialRefused[] = "http.dial.refused";      // connection refused
inline constexpr char DialUnreachable[] = "http.dial.unreachable";  // network or host unreachable
inline constexpr char DialTimeout[] = "http.dial.timeout";      // timed out while connecting
// Everything else that went wrong while sending or receiving (TLS handshake
// failures other than certificates, a connection reset, a request body that could
// not be read, an unsupported scheme, too many redirects, ...).
inline constexpr char Other[] = "http.other";
}  // namespace kind

bool IsDialError(const types::Error& e);         // kind starts with "http.dial."
bool IsCertificateError(const types::Error& e);  // one of the three certificate kinds
bool IsRequestError(const types::Error& e);      // any of the kinds above
// The trust store a certificate error's chain was checked against, as the transport
// ends the error's text with it ("trust store /etc/ssl/certs", "no trust store
// found"); "" for any other error.
std::string TrustStoreOf(const types::Error& e);

// ---------------------------------------------------------------------------
// The transport seam: performs one exchange, no redirects followed. An error's
// text is only the cause ("could not resolve host: host"); the Client puts the
// method and URL in front.
class RoundTripper {
public:
    virtual ~RoundTripper() = default;
    // May consume `request.bodyStream` or replace it with an in-memory copy.
    virtual types::Result<Response> RoundTrip(Request& request) = 0;
};

// The largest answer the transport takes in (status line, header fields and body
// together): far above any real answer (100 000 history records are 35 MB), low
// enough that an endless or hostile answer cannot exhaust memory.
inline constexpr std::int64_t kMaxResponseBytes = std::int64_t{256} << 20;

// A connection cache for the libcurl transports that are to share their connections.
class ConnectionCache {
public:
    virtual ~ConnectionCache() = default;
};
std::shared_ptr<ConnectionCache> NewConnectionCache();

struct TransportOptions {
    // Verify the server's certificate chain and host name (the default).
    bool verifyCertificates = true;
    // Trusted authorities (a PEM file) in place of the system's. When empty, the
    // environment's SSL_CERT_FILE and SSL_CERT_DIR are honoured as TLS programs
    // on this platform do, else the system store is used.
    std::string caFile;
    // Answers above this size fail while they are read ("response too large: ...");
    // an announced Content-Length above it fails before the body is read.
    std::int64_t maxResponseBytes = kMaxResponseBytes;
    // The connections kept open for reuse, shared by the transports given the same
    // cache (the run's requests and its token requests); none: the transport keeps
    // its own. Closed when the last transport holding the cache is gone.
    std::shared_ptr<ConnectionCache> connections;
};

// The libcurl transport: HTTP/1.1, no time limits, connections kept open and
// reused (one handle per transport, requests serialised; a connection of a shared
// cache is reused only by a request with the same certificate checks and proxy),
// proxy chosen by ProxyForURL from the process environment at each request. The
// request is sent with exactly its header fields (plus Host and the framing field);
// no Accept-Encoding is asked for, so the body arrives as the server sent it.
std::shared_ptr<RoundTripper> NewCurlTransport(TransportOptions options = {});

// The proxy a request to `url` goes through, "" for a direct connection, as
// command-line users expect:
//  - https URLs: https_proxy, else HTTPS_PROXY; http URLs: http_proxy, else
//    HTTP_PROXY (the upper-case one ignored when REQUEST_METHOD is set, as a CGI
//    program's environment can carry a client-supplied HTTP_PROXY); then
//    all_proxy / ALL_PROXY for either scheme. The first non-empty value wins.
//  - no_proxy, else NO_PROXY: "*" for every host, or a list separated by commas
//    and/or spaces of host names (matching the name and its subdomains; a leading
//    "." or "*." is allowed), IP addresses, CIDR ranges (10.0.0.0/8), each
//    optionally with ":port" to match only that port.
//  - A proxy value without a scheme is taken as http://value.
// `getenv` ("" for unset) defaults to the process environment.
using EnvLookup = std::function<std::string(const char* name)>;
std::string ProxyForURL(const URL& url, const EnvLookup& getenv = {});

// ---------------------------------------------------------------------------
// An HTTP client: sends through its transport, follows up to 10 redirects
// (301, 302, 303 as GET without body; 307, 308 with method and body when the body
// was held in memory), and wraps a transport failure as
//   <Method> "<url>": <cause>   keeping the cause's kind
// (a password in the URL shown as "***").
// The header fields that carry credentials (Authorization, Proxy-Authorization,
// Www-Authenticate, Cookie, Cookie2, X-Auth*) are not sent on to a redirect target
// of another origin (scheme, host or port), and the answer from there says so
// (Response::otherOrigin). A redirect from https to http is refused, and so is a
// redirect to another origin of a request whose body carries a credential:
// nothing is sent to the target.
class Client {
public:
    explicit Client(std::shared_ptr<RoundTripper> transport);
    virtual ~Client() = default;
    virtual types::Result<Response> Do(Request& request);
    RoundTripper& Transport() { return *transport_; }

private:
    std::shared_ptr<RoundTripper> transport_;
};

}  // namespace http
