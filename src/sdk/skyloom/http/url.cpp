/*
 * Splits URL text into parts and joins them again, for display or for a request line. ParseURL
 * cuts off the fragment, scheme, query and authority in that order and keeps what is left as the
 * path. Apart from lowercasing the scheme it stores the parts as written; escaping is done on
 * output and leaves percent signs alone, so existing escapes aren't doubled. Hostname and Port
 * split the host field anew on each call, so a change to it takes effect at once.
 */
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "sdk/common/text/text.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"

namespace http {

using detail::percentEscape;
using detail::quote;

namespace {


// Escapes the bytes that may not appear in a request target as they are (space,
// control, non-ASCII, and a few delimiters); "%" escapes already present stay.
std::string escapeTarget(std::string_view s, bool query) {
    // The lambda tells which bytes stay as they are. A question mark stays in a query or fragment,
    // but in a path it would start the query, so it is escaped there.
    return percentEscape(s, [query](unsigned char c) {
        return c > 0x20 && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
               c != '{' && c != '|' && c != '}' && (query || c != '?') && c != '#';
    });
}

}  // namespace

std::string URL::String() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
        out += "//";
        if (!userinfo.empty()) out += userinfo + "@";
        out += host;
    }
    std::string p = escapeTarget(path, false);
    // Without the slash a relative path would run into the host: "h" and "x" would give "hx".
    if (!p.empty() && p[0] != '/' && !host.empty()) out.push_back('/');
    out += p;
    if (forceQuery || !rawQuery.empty()) out += "?" + escapeTarget(rawQuery, true);
    if (!fragment.empty()) out += "#" + escapeTarget(fragment, true);
    return out;
}

std::string URL::RequestURI() const {
    // A request line needs a path, so an empty one becomes "/". The fragment is left out, as it
    // isn't sent to servers.
    std::string out = path.empty() ? "/" : escapeTarget(path, false);
    if (forceQuery || !rawQuery.empty()) out += "?" + escapeTarget(rawQuery, true);
    return out;
}

std::string URL::Hostname() const {
    std::string_view h = host;
    if (!h.empty() && h[0] == '[') {
        // For "[::1]:8443" the bracket closes at index 4, so three characters from index 1 give
        // "::1". If the bracket is missing, the rest of the text is taken.
        size_t end = h.find(']');
        return std::string(h.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    }
    size_t colon = h.rfind(':');
    // Without a colon the position is npos, and the whole host is returned.
    return std::string(h.substr(0, colon));
}

std::string URL::Port() const {
    std::string_view h = host;
    size_t start = 0;
    if (!h.empty() && h[0] == '[') {
        // The search for the colon starts at the closing bracket, so those inside an IPv6 address
        // aren't taken for the port's.
        start = h.find(']');
        if (start == std::string_view::npos) return {};
    }
    size_t colon = h.find(':', start);
    if (colon == std::string_view::npos) return {};
    return std::string(h.substr(colon + 1));
}

std::string URL::Redacted() const {
    // Cuts at the first colon, so a password that itself holds colons is hidden whole: "u:a:b"
    // becomes "u:***". A user name alone is shown as it is.
    size_t colon = userinfo.find(':');
    if (colon == std::string::npos) return String();
    URL shown = *this;
    shown.userinfo = userinfo.substr(0, colon) + ":***";
    return shown.String();
}

std::string PathSegmentEscape(std::string_view s) {
    // Left as they are, these two would be read as steps within the path and could be resolved
    // away.
    if (s == "." || s == "..") return s.size() == 1 ? "%2E" : "%2E%2E";
    // The input is raw text, so unlike in escapeTarget a percent sign is escaped too. So is a
    // slash, which keeps the value within one segment.
    return percentEscape(s, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("-_.~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// An empty port, as in "h:", counts as none. The schemes are compared in lower case, the form
// ParseURL stores.
std::string URL::PortOrDefault() const {
    std::string p = Port();
    if (!p.empty()) return p;
    if (scheme == "https") return "443";
    if (scheme == "http") return "80";
    return {};
}

types::Result<URL> ParseURL(std::string_view raw) {
    // The message quotes the URL, so passwords in it are masked first.
    auto fail = [&](const std::string& why) {
        return types::Fail("parse " + quote(types::MaskURLPasswords(raw)) + ": " + why);
    };
    for (unsigned char c : raw)
        if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");

    URL u;
    std::string_view rest = raw;
    // Cut off first, because a fragment may itself contain "?", "/" or ":".
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    // scheme
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        if (std::isalpha(c)) continue;
        if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            u.scheme = std::string(rest.substr(0, i));
            std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            rest = rest.substr(i + 1);
        }
        break;
    }
    // Removed before the authority is split, so a "/" or "@" inside the query isn't mistaken for a
    // delimiter.
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = std::string(rest.substr(q + 1));
        u.forceQuery = u.rawQuery.empty();
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // The last "@" separates, so "u:p@ss@h" gives the user part "u:p@ss" and the host "h".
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
            // Starts at the first colon, so an IPv6 address without brackets is refused: in "::1"
            // the text after that colon isn't all digits.
            portPart = authority.substr(colon);
        }
        if (!portPart.empty()) {
            // Skips the colon itself. A colon with nothing after it passes, and the port is then
            // empty.
            for (char c : portPart.substr(1))
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return fail("invalid port " + quote(portPart) + " after host");
        }
        for (unsigned char c : authority)
            if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
                c == '|' || c == '}')
                return fail(fmt::format("invalid character \"{}\" in host name", static_cast<char>(c)));
        // Brackets and port stay in the host field; Hostname and Port take them apart.
        u.host = std::string(authority);
    } else if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
        // "mailto:x" style: an opaque URL; kept as its path.
    }
    u.path = std::string(rest);
    return u;
}

}  // namespace http
