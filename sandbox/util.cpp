/*
 * Supplies clock readings, random identifiers, decoders for Base64 and form data, and a loopback
 * test. The functions build on one another: NewGuid shapes the output of RandomHex,
 * Base64UrlDecode rewrites its input for Base64Decode, and ParseForm passes both halves of a pair
 * to FormDecode. The decoders answer malformed input with nullopt, while RandomHex throws when no
 * random bytes can be had. No state is kept between calls.
 */
#include "util.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sandbox {

std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string RandomHex(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string raw(bytes, '\0');
    // The buffer starts as zeros, so carrying on after a failure would hand out predictable
    // identifiers; hence the exception.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("the random number generator failed");
    }
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        // High half first: byte 0xAF becomes "af".
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

std::string NewGuid() {
    std::string h = RandomHex(16);
    // Index 12 opens the third group of the finished GUID and index 16 the fourth.
    h[12] = '4';                                   // version 4
    const char nib = h[16];
    // Only the digit's two low bits stay random: 'e' is 14, 14 & 3 is 2, which picks 'a'.
    h[16] = "89ab"[(nib <= '9' ? nib - '0' : nib - 'a' + 10) & 3];  // RFC 4122 variant
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Empty text passes this and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad > 0) return std::nullopt;  // padding only at the end
        // Whitespace is refused here because EVP_DecodeBlock would trim it at the ends, and the
        // length arithmetic below would no longer hold.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) return std::nullopt;
    }
    if (pad > 2) return std::nullopt;
    std::string out(3 * (text.size() / 4), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    std::size_t len = static_cast<std::size_t>(n) - pad;
    // For "QQ==" n is 3 and pad is 2, which leaves the single byte "A".
    out.resize(len);
    return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (c == '+' || c == '/' || c == '=') return std::nullopt;
    }
    // A lone character left over holds 6 bits, too few for a byte; remainders of 2 and 3 are
    // padded, so "QQ" becomes "QQ==".
    if (s.size() % 4 == 1) return std::nullopt;
    while (s.size() % 4 != 0) s.push_back('=');
    return Base64Decode(s);
}

std::optional<std::string> FormDecode(std::string_view text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both hex digits must lie inside the text: "%41" gives "A", while "%4" is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body) {
    std::map<std::string, std::string> out;
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        // The split comes before decoding, so an escaped "&" or "=" stays data. Only the first "="
        // divides: "a=b=c" gives "b=c" for "a", and "a" alone gives an empty value.
        std::size_t eq = pair.find('=');
        auto name = FormDecode(pair.substr(0, eq));
        auto value = FormDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // emplace leaves an existing entry alone, which is what keeps the first value of a
        // repeated name.
        out.emplace(std::move(*name), std::move(*value));
    }
    return out;
}

std::string ErrnoText(int err) { return std::strerror(err); }

types::Result<bool> IsLoopbackHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty host this asks for the wildcard address, which is not loopback, so the answer
    // is then false.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), "0", &hints, &res);
    if (rc != 0) return types::Fail("cannot resolve " + host + ": " + ::gai_strerror(rc));
    bool all = res != nullptr;
    for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) all = false;
        } else if (a->ai_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            // Byte 12 is the first octet of the IPv4 address embedded in ::ffff:a.b.c.d.
            bool v4mapped = IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
            if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) && !v4mapped) all = false;
        } else {
            all = false;
        }
    }
    ::freeaddrinfo(res);
    return all;
}

}  // namespace sandbox
