/*
 * Parses and prints URLs, encodes header and query fields, picks a proxy from the environment, and
 * sends requests while following redirects. Client::Do hands each hop to its transport and, on a
 * redirect, resolves the Location value against the current URL with ParseURL, then builds the
 * next request from the current one. Header lookups go through CanonicalHeaderKey, so fields must
 * be stored under canonical names to be found, and the removal of credentials between origins
 * depends on the same spelling. Error texts show URLs with their passwords masked.
 */
#include "sdk/skyloom/http/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "sdk/skyloom/http/trace_transport.h"
#include "sdk/skyloom/trace/trace.h"

namespace http {

namespace {

// The argument is unsigned because std::isalnum is undefined for the negative values a plain char
// may hold.
bool isTokenChar(unsigned char c) {
    // RFC 7230 tchar
    if (std::isalnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
        default: return false;
    }
}

// The -1 for anything but a hex digit is what QueryUnescape uses to detect a bad escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* kHex = "0123456789ABCDEF";

// Quotes a text for an error message: double quotes around it, with quote,
// backslash and control bytes escaped.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    // Setting bit 0x20 turns "A" to "F" into "a" to "f" and leaves the digits
                    // alone, since they already have that bit: byte 0x1B is written as \x1b.
                    out.push_back(kHex[c >> 4] | 0x20);  // lower-case hex digits
                    out.push_back(kHex[c & 15] | 0x20);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

// `s` with every byte that `keep` refuses written as %XX.
template <class Keep>
std::string percentEscape(std::string_view s, Keep keep) {
    std::string out;
    out.reserve(s.size());
    // Bytes are read as unsigned so that the shift gives an index from 0 to 15; a negative char
    // would index before the digit table.
    for (unsigned char c : s) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Escapes the bytes that may not appear in a request target as they are (space,
// control, non-ASCII, and a few delimiters); "%" escapes already present stay.
std::string escapeTarget(std::string_view s, bool query) {
    return percentEscape(s, [query](unsigned char c) {
        // "?" is refused in a path, where it would start the query, but allowed inside a query.
        // "#" is refused in both, because it would start the fragment.
        return c > 0x20 && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
               c != '{' && c != '|' && c != '}' && (query || c != '?') && c != '#';
    });
}

// Gives the word that opens Client::Do's error texts: "POST" becomes "Post", and an empty method
// counts as GET. The first letter is kept as it is.
std::string methodOp(std::string_view method) {
    if (method.empty()) return "Get";
    std::string op(method);
    for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    return op;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string CanonicalHeaderKey(std::string_view name) {
    // A name that is not a valid token is never re-cased, so it matches only its exact spelling.
    for (unsigned char c : name)
        if (!isTokenChar(c)) return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The next letter is raised only after a hyphen, so "content-TYPE" and "Content-Type"
        // share one key.
        upper = c == '-';
    }
    return out;
}

// Returns the first value only. An empty result may mean no field or an empty value; use HeaderHas
// where that matters.
std::string HeaderGet(const Header& h, std::string_view name) {
    auto it = h.find(CanonicalHeaderKey(name));
    if (it == h.end() || it->second.empty()) return {};
    return it->second.front();
}

bool HeaderHas(const Header& h, std::string_view name) {
    auto it = h.find(CanonicalHeaderKey(name));
    return it != h.end() && !it->second.empty();
}

void HeaderAdd(Header& h, std::string_view name, std::string value) {
    h[CanonicalHeaderKey(name)].push_back(std::move(value));
}

// Replaces every earlier value of the field, where HeaderAdd appends to them.
void HeaderSet(Header& h, std::string_view name, std::string value) {
    h[CanonicalHeaderKey(name)] = {std::move(value)};
}

void HeaderDel(Header& h, std::string_view name) { h.erase(CanonicalHeaderKey(name)); }

// ---------------------------------------------------------------------------

std::string QueryEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // These characters stay as they are; the rest, "&", "=" and "+" among them, is escaped so
        // that EncodeValues can use them as separators.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

types::Result<std::string> QueryUnescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // The bounds checks turn a cut-off escape such as "%4" at the end into the same
            // failure as a bad digit. The error quotes at most three characters, as substr stops
            // at the end of the text.
            int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) return types::Fail("invalid URL escape " + quote(s.substr(i, 3)));
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits, and the loop's own step skips the "%". For "%2B" the byte is 2
            // * 16 + 11 = 43, a plus sign, which is not read again as a space.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string EncodeValues(const Values& v) {
    std::string out;
    // A name with two values is written twice, as in "a=1&a=2"; a name with an empty list leaves
    // no trace.
    for (const auto& [name, values] : v) {
        std::string key = QueryEscape(name);
        for (const auto& value : values) {
            if (!out.empty()) out.push_back('&');
            out += key;
            out.push_back('=');
            out += QueryEscape(value);
        }
    }
    return out;
}

// Repeated names collect their values in order. "a=1&&b&a=2" gives a the values "1" and "2" and b
// one empty value, as empty pairs are skipped and a missing "=" means an empty value. The first
// bad escape fails the whole query.
types::Result<Values> ParseQuery(std::string_view rawQuery) {
    Values v;
    while (!rawQuery.empty()) {
        size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // Unescaping waits until the pair is split, so "%26" and "%3D" come back as data and not
        // as separators.
        auto name = QueryUnescape(pair.substr(0, eq));
        if (!name) return std::unexpected(name.error());
        std::string value;
        if (eq != std::string_view::npos) {
            auto val = QueryUnescape(pair.substr(eq + 1));
            if (!val) return std::unexpected(val.error());
            value = std::move(*val);
        }
        v[*name].push_back(std::move(value));
    }
    return v;
}

// ---------------------------------------------------------------------------

std::string URL::String() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
        out += "//";
        if (!userinfo.empty()) out += userinfo + "@";
        out += host;
    }
    std::string p = escapeTarget(path, false);
    // Without this slash a relative path would run into the host: host "h" and path "x" must give
    // "h/x".
    if (!p.empty() && p[0] != '/' && !host.empty()) out.push_back('/');
    out += p;
    // forceQuery keeps a bare "?" that ParseURL saw, so the printed URL does not lose it.
    if (forceQuery || !rawQuery.empty()) out += "?" + escapeTarget(rawQuery, true);
    if (!fragment.empty()) out += "#" + escapeTarget(fragment, true);
    return out;
}

std::string URL::RequestURI() const {
    std::string out = path.empty() ? "/" : escapeTarget(path, false);
    if (forceQuery || !rawQuery.empty()) out += "?" + escapeTarget(rawQuery, true);
    return out;
}

std::string URL::Hostname() const {
    std::string_view h = host;
    // A bracketed IPv6 address contains colons of its own, so it ends at "]" and not at a colon.
    // For "[::1]:8080" end is 4 and the three characters "::1" are returned, without brackets.
    if (!h.empty() && h[0] == '[') {
        size_t end = h.find(']');
        return std::string(h.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    }
    size_t colon = h.rfind(':');
    return std::string(h.substr(0, colon));
}

std::string URL::Port() const {
    std::string_view h = host;
    size_t start = 0;
    if (!h.empty() && h[0] == '[') {
        // The search for the port's colon starts at the bracket, past the colons of the address.
        // With no closing bracket there is no port to find.
        start = h.find(']');
        if (start == std::string_view::npos) return {};
    }
    size_t colon = h.find(':', start);
    if (colon == std::string_view::npos) return {};
    return std::string(h.substr(colon + 1));
}

std::string URL::Redacted() const {
    size_t colon = userinfo.find(':');
    // Userinfo without a colon holds no password, so the URL is shown whole. Otherwise the user
    // name stays and "***" replaces the rest.
    if (colon == std::string::npos) return String();
    URL shown = *this;
    shown.userinfo = userinfo.substr(0, colon) + ":***";
    return shown.String();
}

std::string PathSegmentEscape(std::string_view s) {
    // A segment of only dots would be taken for a step in the path and removed, as
    // resolveReference does, so the dots themselves are escaped.
    if (s == "." || s == "..") return s.size() == 1 ? "%2E" : "%2E%2E";
    // Unlike escapeTarget, this also escapes "/" and "%", so the text stays one segment: "a/b%"
    // becomes "a%2Fb%25". escapeTarget later leaves those escapes as they are.
    return percentEscape(s, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("-_.~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Lets URLs with and without an explicit default port compare equal. Schemes other than http and
// https have no default and give an empty string.
std::string URL::PortOrDefault() const {
    std::string p = Port();
    if (!p.empty()) return p;
    if (scheme == "https") return "443";
    if (scheme == "http") return "80";
    return {};
}

// Splits from the outside in: fragment, scheme, query, then authority and path. The order matters,
// because a "?" or "/" inside the fragment, or a "/" inside the query, must not be taken for a
// delimiter. A text without a scheme is accepted as a relative reference, which resolveReference
// relies on. Escapes are not decoded, so the parts keep their written form.
types::Result<URL> ParseURL(std::string_view raw) {
    auto fail = [&](const std::string& why) {
        return types::Fail("parse " + quote(trace::MaskURLPasswords(raw)) + ": " + why);
    };
    for (unsigned char c : raw)
        if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");

    URL u;
    std::string_view rest = raw;
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    // scheme
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        if (std::isalpha(c)) continue;
        if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
            // A scheme starts with a letter, so a leading digit or sign means there is none and
            // the whole text is read as a reference.
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            u.scheme = std::string(rest.substr(0, i));
            // Lower case here lets the rest of the code compare schemes with plain "http" and
            // "https".
            std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            rest = rest.substr(i + 1);
        }
        // Any other character, such as the "/" in "a.b/c", ends the search with no scheme set.
        break;
    }
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = std::string(rest.substr(q + 1));
        // Tells "/x?" from "/x": both have an empty query, but only the first sets the flag.
        u.forceQuery = u.rawQuery.empty();
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // The last "@" divides, so one inside the password stays in the userinfo.
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            u.userinfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view portPart;
        if (!authority.empty() && authority[0] == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos) return fail("missing ']' in host");
            portPart = authority.substr(close + 1);
            if (!portPart.empty() && portPart[0] != ':')
                return fail("invalid port " + quote(portPart) + " after host");
        } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
            // portPart keeps its colon, so a bare ":" passes as an empty port. An IPv6 address
            // without brackets fails: "::1" splits at its first colon, and the second is not a
            // digit.
            portPart = authority.substr(colon);
        }
        if (!portPart.empty()) {
            for (char c : portPart.substr(1))
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return fail("invalid port " + quote(portPart) + " after host");
        }
        for (unsigned char c : authority)
            if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
                c == '|' || c == '}')
                return fail(fmt::format("invalid character \"{}\" in host name", static_cast<char>(c)));
        // The host keeps its port, brackets and letter case; Hostname and Port take it apart, and
        // comparisons lower it.
        u.host = std::string(authority);
    } else if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
        // "mailto:x" style: an opaque URL; kept as its path.
    }
    u.path = std::string(rest);
    return u;
}

// ---------------------------------------------------------------------------

std::int64_t Request::ContentLength() const {
    // A body in memory wins over a stream. -1 means the length is unknown, which differs from 0
    // for no body or an empty one.
    if (body) return static_cast<std::int64_t>(body->size());
    if (bodyStream) return -1;
    return 0;
}

types::Result<std::string> ReadAll(std::istream& in) {
    std::string out;
    // The mask belongs to the caller's stream, so it is saved here and put back on both the
    // success and the failure path.
    const auto mask = in.exceptions();
    char buf[16384];
    try {
        // With badbit in the mask the stream passes its buffer's own exception on,
        // so the reason is not lost.
        in.exceptions(std::ios::badbit);
        // The last short read sets failbit but still delivers bytes, hence the test of gcount:
        // 40000 bytes arrive as 16384, 16384 and 7232.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            out.append(buf, static_cast<size_t>(in.gcount()));
            if (in.eof()) break;
        }
    } catch (const std::exception& e) {
        try {
            in.exceptions(mask);
        } catch (const std::exception&) {  // the caller's mask includes badbit: nothing more to say
        }
        std::string why = e.what();
        // What was read before the failure is dropped; the caller gets only the error.
        return types::Fail(why.empty() ? "read error" : why);
    }
    in.exceptions(mask);
    return out;
}

std::string Response::Status() const {
    // The reason the server sent goes before the standard text. A code with neither, such as 599,
    // leaves nothing after the space.
    std::string r = reason.empty() ? StatusText(statusCode) : reason;
    return fmt::format("{:03d} {}", statusCode, r);
}

std::string StatusText(int code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 414: return "Request URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Requested Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

// ---------------------------------------------------------------------------

bool IsDialError(const types::Error& e) { return e.kind.starts_with("http.dial."); }

bool IsCertificateError(const types::Error& e) {
    return e.Is(kind::UnknownAuthority) || e.Is(kind::HostnameMismatch) || e.Is(kind::Certificate);
}

// Client::Do gives its own redirect failures kind::Other, so they count as request errors too.
bool IsRequestError(const types::Error& e) { return IsDialError(e) || IsCertificateError(e) || e.Is(kind::Other); }

// ---------------------------------------------------------------------------

namespace {

std::string getenvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    // A std::string must not be built from a null pointer, so an unset variable becomes empty and
    // cannot be told from one set to nothing.
    return v ? v : "";
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Parses a dotted IPv4 address into a number.
bool parseIPv4(std::string_view s, std::uint32_t& out) {
    std::uint32_t v = 0;
    int parts = 0;
    while (parts < 4) {
        size_t n = 0;
        unsigned part = 0;
        while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n])) && n < 3) part = part * 10 + (s[n++] - '0');
        if (n == 0 || part > 255) return false;
        v = (v << 8) | part;
        ++parts;
        s = s.substr(n);
        if (parts < 4) {
            if (s.empty() || s[0] != '.') return false;
            s = s.substr(1);
        }
    }
    // out is written even when text follows the fourth part, so it holds an address only if the
    // result is true.
    out = v;
    return s.empty();
}

// Tells whether one no_proxy entry covers the host. The caller passes host in lower case and
// without brackets; port is compared as text, and only if the entry names one.
bool noProxyMatches(std::string_view entry, const std::string& host, const std::string& port) {
    // host[:port], [v6]:port, a.b.c.d/n
    std::string_view e = entry;
    std::string entryPort;
    if (!e.empty() && e[0] == '[') {
        size_t close = e.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < e.size() && e[close + 1] == ':') entryPort = std::string(e.substr(close + 2));
        e = e.substr(1, close - 1);
    } else if (std::count(e.begin(), e.end(), ':') == 1) {
        size_t colon = e.find(':');
        entryPort = std::string(e.substr(colon + 1));
        e = e.substr(0, colon);
    }
    if (!entryPort.empty() && entryPort != port) return false;
    if (size_t slash = e.find('/'); slash != std::string_view::npos) {
        std::uint32_t net = 0, addr = 0;
        int bits = std::atoi(std::string(e.substr(slash + 1)).c_str());
        // A range matches only a host written as an IPv4 address; names are not resolved for it.
        if (!parseIPv4(e.substr(0, slash), net) || !parseIPv4(host, addr) || bits < 0 || bits > 32) return false;
        std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (net & mask) == (addr & mask);
    }
    std::string name = lower(e);
    // "*.example.com" is treated as ".example.com", which matches the subdomains and example.com
    // itself.
    if (name.starts_with("*.")) name = name.substr(1);
    if (name.empty()) return false;
    if (name[0] == '.') return host.ends_with(name) || host == name.substr(1);
    // The character before the suffix must be a dot, so "example.com" covers "api.example.com" but
    // not "badexample.com".
    return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

}  // namespace

// Returns the proxy's URL, or an empty string when none is set or no_proxy covers the host.
// Lower-case variables go before upper-case ones, and the scheme's own before all_proxy. A lookup,
// if given, replaces the process environment for every variable.
std::string ProxyForURL(const URL& url, const EnvLookup& lookup) {
    auto env = [&](const char* name) { return lookup ? lookup(name) : getenvOrEmpty(name); };
    std::string proxy;
    if (url.scheme == "https") {
        proxy = env("https_proxy");
        if (proxy.empty()) proxy = env("HTTPS_PROXY");
    } else if (url.scheme == "http") {
        proxy = env("http_proxy");
        // A CGI server sets REQUEST_METHOD and passes a client's "Proxy" header on as HTTP_PROXY,
        // so under CGI that variable is not taken as configuration.
        if (proxy.empty() && env("REQUEST_METHOD").empty()) proxy = env("HTTP_PROXY");
    }
    if (proxy.empty()) proxy = env("all_proxy");
    if (proxy.empty()) proxy = env("ALL_PROXY");
    if (proxy.empty()) return {};

    std::string noProxy = env("no_proxy");
    if (noProxy.empty()) noProxy = env("NO_PROXY");
    const std::string host = lower(url.Hostname());
    const std::string port = url.PortOrDefault();
    size_t i = 0;
    while (i < noProxy.size()) {
        size_t end = noProxy.find_first_of(", \t", i);
        if (end == std::string::npos) end = noProxy.size();
        std::string_view entry(noProxy.data() + i, end - i);
        i = end + 1;
        // A comma followed by a space yields an empty entry between them, which is passed over.
        if (entry.empty()) continue;
        if (entry == "*") return {};
        if (noProxyMatches(entry, host, port)) return {};
    }
    // A value such as "proxy:3128" has no scheme and is taken as an HTTP proxy.
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    return proxy;
}

// ---------------------------------------------------------------------------

Client::Client(std::shared_ptr<RoundTripper> transport) : transport_(std::move(transport)) {}

namespace {

// Resolves a Location value against the URL it came from.
types::Result<URL> resolveReference(const URL& base, const std::string& location) {
    auto ref = ParseURL(location);
    if (!ref) return ref;
    // An absolute Location is used as it stands, with neither dot segments nor fragment removed.
    if (!ref->scheme.empty()) return ref;
    URL u = *ref;
    u.scheme = base.scheme;
    // A Location starting with "//" brings its own host and takes only the scheme from the base.
    if (!location.starts_with("//")) {
        u.host = base.host;
        u.userinfo = base.userinfo;
        if (ref->path.empty()) {
            u.path = base.path;
            // An empty path keeps the base's path, and its query too unless the reference has one.
            // From "/a/b?x=1", "?y=2" leads to "/a/b?y=2", and a bare "?" drops the old query.
            if (ref->rawQuery.empty() && !ref->forceQuery) {
                u.rawQuery = base.rawQuery;
            }
        } else if (ref->path[0] != '/') {
            size_t slash = base.path.rfind('/');
            // A relative path replaces what follows the base's last slash: "../d" from "/a/b/c"
            // becomes "/a/b/../d", which the loop below reduces to "/a/d".
            u.path = (slash == std::string::npos ? "/" : base.path.substr(0, slash + 1)) + ref->path;
        }
    }
    // remove dot segments
    std::vector<std::string> out;
    std::string_view p = u.path;
    // Noted before splitting, because the segments do not show it: "/a/b/.." must end as "/a/" and
    // not "/a".
    bool trailing = p.ends_with("/") || p.ends_with("/.") || p.ends_with("/..");
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string_view::npos) next = p.size();
        std::string_view seg = p.substr(pos, next - pos);
        if (seg == "..") {
            // A ".." above the root has nothing to remove and is ignored.
            if (!out.empty()) out.pop_back();
        } else if (!seg.empty() && seg != ".") {
            out.emplace_back(seg);
        }
        pos = next + 1;
    }
    if (!u.path.empty()) {
        std::string joined;
        for (const auto& s : out) joined += "/" + s;
        if (trailing || joined.empty()) joined += "/";
        u.path = joined;
    }
    u.fragment.clear();
    return u;
}

}  // namespace

namespace {

bool sameOrigin(const URL& a, const URL& b) {
    return a.scheme == b.scheme && lower(a.Hostname()) == lower(b.Hostname()) && a.PortOrDefault() == b.PortOrDefault();
}

// The fields that carry credentials, which only the origin they were meant for
// may receive.
void dropCredentials(Header& h) {
    for (auto it = h.begin(); it != h.end();) {
        const std::string& name = it->first;
        // The names are compared exactly, so this finds only fields stored under canonical names,
        // as HeaderSet and HeaderAdd do.
        bool credential = name == "Authorization" || name == "Proxy-Authorization" || name == "Www-Authenticate" ||
                          name == "Cookie" || name == "Cookie2" || name.starts_with("X-Auth");
        // erase returns the iterator after the removed field; advancing the erased one would be
        // undefined.
        it = credential ? h.erase(it) : std::next(it);
    }
}

}  // namespace

// Sends the request and follows redirects until there is a final answer. Any status that is not a
// followed redirect, 404 or 500 included, is a result and not an error. A transport failure keeps
// its kind, so IsDialError and the like still work on it.
types::Result<Response> Client::Do(Request& request) {
    // Taken from the first request, so error texts name the method the caller used even after a
    // redirect turned it into GET.
    const std::string op = methodOp(request.method);
    Request* current = &request;
    Request next;
    for (int hops = 0;; ++hops) {
        auto r = transport_->RoundTrip(*current);
        if (!r) {
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": " + r.error().message, r.error().kind);
        }
        int code = r->statusCode;
        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        std::string location = HeaderGet(r->header, "Location");
        if (!redirect || location.empty()) return r;
        bool keepMethod = code == 307 || code == 308;
        // A streamed body cannot be sent again: the redirect answer is the result.
        if (keepMethod && current->bodyStream && !current->body) return r;
        // hops counts the redirects already followed, so up to 11 requests are sent and the
        // eleventh redirect answer is the error.
        if (hops == 10)
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": stopped after 10 redirects", kind::Other);
        auto target = resolveReference(current->url, location);
        if (!target)
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": failed to parse Location header " +
                                   quote(trace::MaskURLPasswords(location)) + ": " + target.error().message,
                               kind::Other);
        // What was asked over TLS is never sent on in the clear.
        if (current->url.scheme == "https" && target->scheme == "http")
            return types::Fail(op + " " + quote(current->url.Redacted()) +
                                   ": refused to follow a redirect from https to http: " + quote(target->Redacted()),
                               kind::Other);
        // Built apart from next, because current may point at next from the second redirect on and
        // is still being read.
        Request following;
        following.url = *target;
        following.header = current->header;
        if (keepMethod) {
            following.method = current->method;
            following.body = current->body;
        } else {
            // After 301, 302 or 303 a POST goes on as a GET without its body, so the fields
            // describing that body go too. HEAD stays HEAD, since a GET would bring a body.
            following.method = current->method == "HEAD" ? "HEAD" : "GET";
            HeaderDel(following.header, "Content-Type");
            HeaderDel(following.header, "Content-Length");
        }
        // Each hop copies the headers of the one before, so credentials dropped once stay dropped
        // even if a later redirect returns to the first origin.
        if (!sameOrigin(*target, current->url)) dropCredentials(following.header);
        next = std::move(following);
        current = &next;
    }
}

std::shared_ptr<Client> DefaultClient() {
    // Built on the first call, once even with several threads, and shared by all callers until the
    // process ends.
    static std::shared_ptr<Client> client = std::make_shared<Client>(NewCurlTransport({.verifyCertificates = true}));
    return client;
}

}  // namespace http
