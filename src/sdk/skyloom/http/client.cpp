/*
 * Sends a request and follows its redirects on top of a transport that does one exchange at a
 * time. Each hop's Location is resolved against the URL just asked, checked against the rules on
 * TLS and credentials, and turned into a new request built from the previous one. Headers dropped
 * at one hop therefore stay dropped on later hops. The loop ends with a response, a transport
 * error, a refused redirect or too many hops.
 */
#include <cctype>

#include "sdk/common/text/text.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"

namespace http {

using detail::lower;
using detail::quote;

namespace {


std::string methodOp(std::string_view method) {
    if (method.empty()) return "Get";
    std::string op(method);
    // Starts at 1 to leave the first letter as given: "POST" becomes "Post", as used in error
    // messages.
    for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    return op;
}

}  // namespace

Client::Client(std::shared_ptr<RoundTripper> transport) : transport_(std::move(transport)) {}

namespace {

// Resolves a Location value against the URL it came from.
types::Result<URL> resolveReference(const URL& base, const std::string& location) {
    auto ref = ParseURL(location);
    if (!ref) return ref;
    // An absolute URL is returned as parsed, without the dot-segment and fragment steps below.
    if (!ref->scheme.empty()) return ref;
    URL u = *ref;
    u.scheme = base.scheme;
    // A location such as "//other/x" names its own host and takes only the scheme from the base.
    if (!location.starts_with("//")) {
        u.host = base.host;
        u.userinfo = base.userinfo;
        if (ref->path.empty()) {
            u.path = base.path;
            // A bare "?" sets forceQuery and so clears the query, while an empty reference keeps
            // the base's.
            if (ref->rawQuery.empty() && !ref->forceQuery) {
                u.rawQuery = base.rawQuery;
            }
        } else if (ref->path[0] != '/') {
            size_t slash = base.path.rfind('/');
            // Replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c".
            u.path = (slash == std::string::npos ? "/" : base.path.substr(0, slash + 1)) + ref->path;
        }
    }
    // remove dot segments
    std::vector<std::string> out;
    std::string_view p = u.path;
    // Noted before splitting, which loses the final slash. "/a/b/../c/." leaves the segments a and
    // c and becomes "/a/c/".
    bool trailing = p.ends_with("/") || p.ends_with("/.") || p.ends_with("/..");
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string_view::npos) next = p.size();
        std::string_view seg = p.substr(pos, next - pos);
        if (seg == "..") {
            // A ".." with nothing left to remove is ignored, so a path can't climb above the root.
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
    // Host names compare without regard to case, and a port left out equals the scheme's default
    // written out.
    return a.scheme == b.scheme && lower(a.Hostname()) == lower(b.Hostname()) && a.PortOrDefault() == b.PortOrDefault();
}

// The fields that carry credentials, which only the origin they were meant for
// may receive.
void dropCredentials(Header& h) {
    for (auto it = h.begin(); it != h.end();) {
        // Names are compared exactly, so the keys must be spelled in this canonical form.
        const std::string& name = it->first;
        bool credential = name == "Authorization" || name == "Proxy-Authorization" || name == "Www-Authenticate" ||
                          name == "Cookie" || name == "Cookie2" || name.starts_with("X-Auth");
        it = credential ? h.erase(it) : std::next(it);
    }
}

}  // namespace

types::Result<Response> Client::Do(Request& request) {
    const std::string op = methodOp(request.method);
    Request* current = &request;
    Request next;
    bool otherOrigin = false;  // a hop went to another origin, without the credentials
    auto answer = [&](types::Result<Response> r) {
        // Called only with a successful result, as it writes through r. The flag is never reset: a
        // chain that returns to the first origin is still reported.
        if (otherOrigin) r->otherOrigin = Response::Redirected{request.url, current->url};
        return r;
    };
    for (int hops = 0;; ++hops) {
        auto r = transport_->RoundTrip(*current);
        if (!r) {
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": " + r.error().message, r.error().kind);
        }
        int code = r->statusCode;
        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        std::string location = HeaderGet(r->header, "Location");
        if (!redirect || location.empty()) return answer(std::move(r));
        bool keepMethod = code == 307 || code == 308;
        // A streamed body cannot be sent again: the redirect answer is the result.
        if (keepMethod && current->bodyStream && !current->body) return answer(std::move(r));
        // Ten redirects are followed, which makes eleven exchanges; an eleventh redirect ends in
        // this error.
        if (hops == 10)
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": stopped after 10 redirects", kind::Other);
        auto target = resolveReference(current->url, location);
        if (!target)
            return types::Fail(op + " " + quote(current->url.Redacted()) + ": failed to parse Location header " +
                                   quote(types::MaskURLPasswords(location)) + ": " + target.error().message,
                               kind::Other);
        // What was asked over TLS is never sent on in the clear.
        if (current->url.scheme == "https" && target->scheme == "http")
            return types::Fail(op + " " + quote(current->url.Redacted()) +
                                   ": refused to follow a redirect from https to http: " + quote(target->Redacted()),
                               kind::Other);
        // Compared with the hop just made, not with the first request.
        const bool within = sameOrigin(*target, current->url);
        // A credential in the body would go with it: the request goes nowhere else.
        if (current->bodyCarriesCredentials && !within)
            return types::Fail(op + " " + quote(current->url.Redacted()) +
                                   ": refused to follow a redirect to another origin with a credential in the body: " +
                                   quote(target->Redacted()),
                               kind::Other);
        Request following;
        following.url = *target;
        following.header = current->header;
        following.bodyCarriesCredentials = current->bodyCarriesCredentials;
        if (keepMethod) {
            following.method = current->method;
            following.body = current->body;
        } else {
            // For 301, 302 and 303 a POST becomes a GET without its body, so the two fields
            // describing that body go as well. HEAD stays HEAD.
            following.method = current->method == "HEAD" ? "HEAD" : "GET";
            HeaderDel(following.header, "Content-Type");
            HeaderDel(following.header, "Content-Length");
        }
        if (!within) {
            dropCredentials(following.header);
            otherOrigin = true;
        }
        // From the second redirect on, current already points at next. Building the new request
        // apart keeps the old one readable until everything has been copied from it.
        next = std::move(following);
        current = &next;
    }
}

}  // namespace http
