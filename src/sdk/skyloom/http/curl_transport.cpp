// The libcurl transport. This is the only place that includes curl's headers.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "sdk/common/memory/memory.h"
#include "sdk/skyloom/http/http.h"
#include "sdk/skyloom/http/internal.h"

namespace http {

namespace {

void ensureGlobalInit() {
    // Once per process, before the first handle. Never cleaned up: handles held by
    // static clients may outlive any point where cleanup would be safe.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

// The connections the transports given one cache share: a token request reuses the
// connection the run already has to the same host. libcurl reuses a connection only
// for a request with the same TLS settings (certificate checks, trusted authorities)
// and the same proxy. The connections are closed when the last transport that keeps
// the cache is gone.
class connectionCache : public ConnectionCache {
public:
    connectionCache() {
        ensureGlobalInit();
        share_ = curl_share_init();
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~connectionCache() override {
        if (share_) curl_share_cleanup(share_);
    }
    connectionCache(const connectionCache&) = delete;
    connectionCache& operator=(const connectionCache&) = delete;

    CURLSH* share() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<connectionCache*>(user)->locks_[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<connectionCache*>(user)->locks_[data].unlock();
    }

    CURLSH* share_ = nullptr;
    std::mutex locks_[CURL_LOCK_DATA_LAST];
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void slistAppend(Slist& list, const std::string& line) {
    curl_slist* l = curl_slist_append(list.get(), line.c_str());
    if (l) {
        (void)list.release();
        list.reset(l);
    }
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// The state of one exchange, handed to the callbacks.
struct Exchange {
    Response response;
    std::string lastField;  // for folded header lines
    std::istream* upload = nullptr;
    std::string uploadError;
    // Everything taken in so far (header lines of every answer and the body),
    // against the limit; `tooLarge` once the limit was passed or announced.
    std::int64_t limit = kMaxResponseBytes;
    std::int64_t taken = 0;
    bool tooLarge = false;
    bool headOnly = false;  // a HEAD request: a Content-Length announces no body
    bool bodyStarted = false;  // a byte of a body arrived

    // False (and `tooLarge` set) when `n` more bytes would pass the limit.
    bool take(size_t n) {
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(limit - taken)) {
            tooLarge = true;
            return false;
        }
        taken += static_cast<std::int64_t>(n);
        return true;
    }

    void statusLine(std::string_view line) {
        // A new status line: an interim (1xx) answer or a redirect before it is
        // forgotten, only the last answer counts.
        response = Response{};
        lastField.clear();
        // HTTP/1.1 200 OK
        size_t sp = line.find(' ');
        std::string_view proto = line.substr(0, sp);
        if (proto.size() >= 8 && proto[6] == '.') {
            response.protoMajor = proto[5] - '0';
            response.protoMinor = proto[7] - '0';
        } else if (proto == "HTTP/2") {
            response.protoMajor = 2;
            response.protoMinor = 0;
        }
        if (sp == std::string_view::npos) return;
        std::string_view rest = line.substr(sp + 1);
        size_t sp2 = rest.find(' ');
        response.statusCode = std::atoi(std::string(rest.substr(0, sp2)).c_str());
        if (sp2 != std::string_view::npos) response.reason = trim(rest.substr(sp2 + 1));
    }

    void headerLine(std::string_view raw) {
        std::string_view line = raw;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) return;
        if (line.starts_with("HTTP/")) {
            statusLine(line);
            return;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !lastField.empty()) {
            auto& values = response.header[lastField];
            if (!values.empty()) values.back() += " " + trim(line);
            return;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        lastField = CanonicalHeaderKey(trim(line.substr(0, colon)));
        response.header[lastField].push_back(trim(line.substr(colon + 1)));
        if (lastField == "Content-Length" && !headOnly && response.statusCode >= 200) {
            // Refused before a byte of the body is read.
            const std::string& v = response.header[lastField].back();
            errno = 0;
            char* end = nullptr;
            unsigned long long announced = std::strtoull(v.c_str(), &end, 10);
            if (end != v.c_str() && (errno == ERANGE || announced > static_cast<unsigned long long>(limit - taken)))
                tooLarge = true;
        }
    }
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    if (!ex->take(size * n)) return 0;  // libcurl ends the transfer
    ex->headerLine(std::string_view(data, size * n));
    return ex->tooLarge ? 0 : size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    ex->bodyStarted = true;
    if (!ex->take(size * n)) return 0;
    auto& response = ex->response;
    if (response.body.empty()) {
        // Room for the announced length at once: large answers are not copied over
        // and over while they grow. A false length only costs the reservation.
        auto cl = response.header.find("Content-Length");
        if (cl != response.header.end() && !cl->second.empty()) {
            long long announced = std::atoll(cl->second.front().c_str());
            if (announced > 0 && announced <= ex->limit) {
                response.body.reserve(static_cast<size_t>(announced));
                types::PreferHugePages(response.body.data(), response.body.capacity());
            }
        }
    }
    const size_t need = response.body.size() + size * n;
    if (need > response.body.capacity()) {
        // Doubling as a string would, but up to what the limit still allows at once
        // when the doubled room would pass half of it: the last copy is then of at
        // most half the limit, and an endless body ends at the limit without a second
        // copy of itself. (Room not yet written costs address space only.) A new
        // string, since reserve() on this one would double whatever it is asked.
        const size_t most = need + static_cast<size_t>(ex->limit - ex->taken);
        size_t room = std::max(2 * response.body.capacity(), need);
        if (room > most / 2) room = most;
        std::string grown;
        grown.reserve(room);
        grown.append(response.body);
        response.body.swap(grown);
    }
    response.body.append(data, size * n);
    return size * n;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::istream& in = *ex->upload;
    const auto mask = in.exceptions();
    try {
        in.exceptions(std::ios::badbit);  // pass the buffer's own exception on
        in.read(buffer, static_cast<std::streamsize>(size * n));
        in.exceptions(mask);
        return static_cast<size_t>(in.gcount());
    } catch (const std::exception& e) {
        try {
            in.exceptions(mask);
        } catch (const std::exception&) {
        }
        ex->uploadError = std::string("error reading request body: ") + e.what();
        return CURL_READFUNC_ABORT;
    }
}

std::string lowerFirst(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// Certificate verification results (OpenSSL's X509_V_ERR_* numbers) that mean
// the chain does not lead to a trusted authority.
bool unknownAuthority(long verify) {
    switch (verify) {
        case 2:   // unable to get issuer certificate
        case 18:  // self-signed certificate
        case 19:  // self-signed certificate in chain
        case 20:  // unable to get local issuer certificate
        case 21:  // unable to verify the first certificate
            return true;
        default: return false;
    }
}

// "256 MiB", or the number of bytes when that is not a whole number of MiB.
std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t MiB = 1 << 20;
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

class curlTransport : public RoundTripper {
public:
    explicit curlTransport(TransportOptions o)
        : options_(std::move(o)), cache_(std::dynamic_pointer_cast<connectionCache>(options_.connections)) {
        ensureGlobalInit();
        handle_.reset(curl_easy_init());
    }

    ~curlTransport() override {
        // Off the cache before it may go: libcurl refuses to end a cache in use.
        if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_SHARE, nullptr);
    }

    types::Result<Response> RoundTrip(Request& request) override {
        std::lock_guard<std::mutex> lock(mu_);
        const URL& url = request.url;
        if (url.scheme != "http" && url.scheme != "https")
            return types::Fail(fmt::format("unsupported protocol scheme \"{}\"", url.scheme), kind::Other);
        if (url.host.empty()) return types::Fail("no Host in request URL", kind::Other);
        if (!handle_) return types::Fail("cannot create an HTTP handle", kind::Other);

        CURL* h = handle_.get();
        // Reset keeps the open connections, so they are reused by the next request.
        curl_easy_reset(h);
        if (cache_ && cache_->share()) curl_easy_setopt(h, CURLOPT_SHARE, cache_->share());
        char errbuf[CURL_ERROR_SIZE] = {0};
        Exchange ex;
        ex.limit = options_.maxResponseBytes;

        URL wire = url;
        wire.fragment.clear();
        const std::string target = wire.String();
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // No time limit: libcurl's connect limit (which includes the TLS handshake)
        // is set far beyond anything the network itself allows.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 365L * 24 * 3600);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
        const long verify = options_.verifyCertificates ? 1L : 0L;
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
        curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
        curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, verify ? 2L : 0L);
        // The proxy is chosen here, not by libcurl's own environment reading, so that
        // the rules are the ones ProxyForURL documents; "" means a direct connection.
        // The store replaces libcurl's compiled-in one (Debian's reads its whole
        // bundle file on every run; the static build has none), for a proxy too.
        const detail::TrustStore store = detail::ChooseTrustStore(options_.caFile);
        const char* caFile = store.file.empty() ? nullptr : store.file.c_str();
        const char* caDir = store.dir.empty() ? nullptr : store.dir.c_str();
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
        curl_easy_setopt(h, CURLOPT_CAPATH, caDir);
        curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, caFile);
        curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, caDir);
        const std::string proxy = ProxyForURL(url);
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        // Credentials in the proxy URL answer whichever of these schemes the proxy
        // asks for (a Basic proxy is answered with Basic after its first 407);
        // NTLM through the winbind helper would run an outside program, and is left out.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                         static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE));
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        // Method and body.
        const std::string& method = request.method.empty() ? std::string("GET") : request.method;
        bool sendsBody = request.HasBody() || method == "POST" || method == "PUT" || method == "PATCH";
        if (sendsBody) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            if (request.body || !request.bodyStream) {
                const std::string* b = request.body ? &*request.body : &empty_;
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b->size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, b->data());
            } else {
                ex.upload = request.bodyStream.get();
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
                curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
                curl_easy_setopt(h, CURLOPT_READDATA, &ex);
            }
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "HEAD") {
            ex.headOnly = true;
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // Header fields exactly as the request has them; the fields libcurl would add
        // on its own (Accept, Expect, a form Content-Type) are switched off.
        Slist headers;
        for (const auto& [name, values] : request.header) {
            for (const auto& v : values) slistAppend(headers, v.empty() ? name + ";" : name + ": " + v);
        }
        if (!HeaderHas(request.header, "Accept")) slistAppend(headers, "Accept:");
        if (!HeaderHas(request.header, "Content-Type")) slistAppend(headers, "Content-Type:");
        slistAppend(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        CURLcode rc = curl_easy_perform(h);
        // Drop the pointers into this call's state before anything else can run.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        if (ex.tooLarge) {
            // The connection is left half read: libcurl closes it.
            return types::Fail("response too large: more than " + sizeText(options_.maxResponseBytes), kind::Other);
        }
        if (rc != CURLE_OK) return std::unexpected(mapError(h, rc, errbuf, ex, url, proxy, store.what));

        Response& r = ex.response;
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        if (code == 407 && !proxy.empty()) return types::Fail(proxyRefusal(h, proxy), kind::Other);
        if (r.statusCode == 0) r.statusCode = static_cast<int>(code);
        if (r.reason.empty()) r.reason = StatusText(r.statusCode);
        auto te = r.header.find("Transfer-Encoding");
        if (te != r.header.end()) {
            for (const auto& v : te->second)
                if (v.find("chunked") != std::string::npos) r.chunked = true;
            r.header.erase(te);
        }
        auto cl = r.header.find("Content-Length");
        if (cl != r.header.end()) {
            if (!r.chunked && !cl->second.empty()) r.contentLength = std::atoll(cl->second.front().c_str());
            r.header.erase(cl);
        }
        return std::move(r);
    }

private:
    // A 407 of the proxy: whether it refused the credentials of the proxy URL or
    // there were none, and the schemes it offered.
    static std::string proxyRefusal(CURL* h, const std::string& proxy) {
        auto p = ParseURL(proxy);
        std::string text = "proxy " + (p ? p->Hostname() + ":" + (p->Port().empty() ? "1080" : p->Port()) : proxy);
        text += p && !p->userinfo.empty() ? " refused the credentials" : " asks for credentials";
        text += " (407 Proxy Authentication Required)";
        long offered = 0;
        curl_easy_getinfo(h, CURLINFO_PROXYAUTH_AVAIL, &offered);
        std::string schemes;
        const std::pair<unsigned long, const char*> known[] = {
            {CURLAUTH_NEGOTIATE, "Negotiate"}, {CURLAUTH_DIGEST, "Digest"}, {CURLAUTH_NTLM, "NTLM"}, {CURLAUTH_BASIC, "Basic"}};
        for (const auto& [bit, name] : known) {
            if ((static_cast<unsigned long>(offered) & bit) == 0) continue;
            if (!schemes.empty()) schemes += ", ";
            schemes += name;
        }
        return text + (schemes.empty() ? "; it names no scheme that can be answered" : "; it offers " + schemes);
    }

    // `store` names the trust store in certificate errors (see TrustStoreOf).
    types::Error mapError(CURL* h, CURLcode rc, const char* errbuf, const Exchange& ex, const URL& url,
                          const std::string& proxy, const std::string& store) {
        long connectCode = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407 && !proxy.empty()) return types::Error(proxyRefusal(h, proxy), kind::Other);
        // libcurl's limit on one header field (100 KiB) reads as lack of memory.
        if (rc == CURLE_OUT_OF_MEMORY && !ex.bodyStarted) return types::Error("response header too large", kind::Other);
        std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        const std::string hostPort = url.Hostname() + ":" + url.PortOrDefault();
        std::string connectTarget = hostPort;
        if (!proxy.empty()) {
            if (auto p = ParseURL(proxy)) connectTarget = "proxy " + p->Hostname() + ":" + (p->Port().empty() ? "1080" : p->Port());
        }
        switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
                return types::Error("could not resolve host: " + url.Hostname(), kind::DialResolve);
            case CURLE_COULDNT_RESOLVE_PROXY: {
                auto p = ParseURL(proxy);
                return types::Error("could not resolve proxy: " + (p ? p->Hostname() : proxy), kind::DialResolve);
            }
            case CURLE_COULDNT_CONNECT: {
                const char* k = kind::DialRefused;
                std::string why = "connection refused";
                if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) {
                    k = kind::DialUnreachable;
                    why = lowerFirst(std::strerror(static_cast<int>(osErrno)));
                } else if (osErrno == ETIMEDOUT) {
                    k = kind::DialTimeout;
                    why = "connection timed out";
                } else if (osErrno != 0 && osErrno != ECONNREFUSED) {
                    k = kind::DialUnreachable;
                    why = lowerFirst(std::strerror(static_cast<int>(osErrno)));
                }
                return types::Error("connect to " + connectTarget + ": " + why, k);
            }
            case CURLE_OPERATION_TIMEDOUT: {
                curl_off_t connected = 0;
                curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
                if (connected == 0)
                    return types::Error("connect to " + connectTarget + ": connection timed out", kind::DialTimeout);
                return types::Error(lowerFirst(detail), kind::Other);
            }
            case CURLE_PEER_FAILED_VERIFICATION: {
                long result = 0;
                curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &result);
                if (unknownAuthority(result))
                    return types::Error("certificate signed by unknown authority (" + lowerFirst(detail) + "); " + store,
                                        kind::UnknownAuthority);
                // 62: OpenSSL's host name check failed. libcurl's own check (after a
                // good chain) leaves 0 or "unspecified" and says so in its message.
                const bool nameCheck = detail.find("subject name") != std::string::npos ||
                                       detail.find("host name") != std::string::npos;
                if (result == 62 || result == 0 || (result == 1 && nameCheck))
                    return types::Error("certificate is not valid for " + url.Hostname() + " (" + lowerFirst(detail) + ")",
                                        kind::HostnameMismatch);
                return types::Error("certificate is not valid (" + lowerFirst(detail) + "); " + store, kind::Certificate);
            }
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            case CURLE_SSL_CERTPROBLEM:
                return types::Error("certificate is not valid (" + lowerFirst(detail) + "); " + store, kind::Certificate);
            case CURLE_ABORTED_BY_CALLBACK:
            case CURLE_READ_ERROR:
                if (!ex.uploadError.empty()) return types::Error(ex.uploadError, kind::Other);
                return types::Error(lowerFirst(detail), kind::Other);
            default: return types::Error(lowerFirst(detail), kind::Other);
        }
    }

    std::mutex mu_;
    TransportOptions options_;
    EasyHandle handle_;
    const std::string empty_;
    std::shared_ptr<connectionCache> cache_;  // none: the handle's own connections
};

}  // namespace

std::shared_ptr<RoundTripper> NewCurlTransport(TransportOptions options) {
    return std::make_shared<curlTransport>(std::move(options));
}

std::shared_ptr<ConnectionCache> NewConnectionCache() { return std::make_shared<connectionCache>(); }

}  // namespace http
