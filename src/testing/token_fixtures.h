#pragma once
// Test tokens: "type header.payload.signature" with the payload in unpadded URL-safe
// base64, as the token services issue them.
#include <string>
#include <string_view>

namespace testsupport {

inline std::string Base64URL(std::string_view in) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : in) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(k[(acc >> bits) & 0x3F]);
        }
    }
    if (bits > 0) out.push_back(k[(acc << (6 - bits)) & 0x3F]);
    return out;
}

// A token whose payload is the given JSON text.
inline std::string Token(std::string_view payloadJSON, std::string_view type = "bearer") {
    return std::string(type) + " eyJhbGciOiJIUzI1NiJ9." + Base64URL(payloadJSON) + ".c2lnbmF0dXJl";
}

}  // namespace testsupport
