#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"

namespace http {

using detail::lower;

namespace {

std::string getenvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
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
    out = v;
    return s.empty();
}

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
        if (!parseIPv4(e.substr(0, slash), net) || !parseIPv4(host, addr) || bits < 0 || bits > 32) return false;
        std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (net & mask) == (addr & mask);
    }
    std::string name = lower(e);
    if (name.starts_with("*.")) name = name.substr(1);
    if (name.empty()) return false;
    if (name[0] == '.') return host.ends_with(name) || host == name.substr(1);
    return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

}  // namespace

std::string ProxyForURL(const URL& url, const EnvLookup& lookup) {
    auto env = [&](const char* name) { return lookup ? lookup(name) : getenvOrEmpty(name); };
    std::string proxy;
    if (url.scheme == "https") {
        proxy = env("https_proxy");
        if (proxy.empty()) proxy = env("HTTPS_PROXY");
    } else if (url.scheme == "http") {
        proxy = env("http_proxy");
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
        if (entry.empty()) continue;
        if (entry == "*") return {};
        if (noProxyMatches(entry, host, port)) return {};
    }
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    return proxy;
}

}  // namespace http
