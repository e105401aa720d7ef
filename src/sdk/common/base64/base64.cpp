/*
 * Encodes bytes by packing three at a time into a 24-bit number and cutting that into four 6-bit
 * indices; the two public functions differ only in the alphabet.
 */
#include "sdk/common/base64/base64.h"

#include <cstdint>

namespace base64 {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view in, const char* alphabet, Padding padding) {
    std::string out;
    // The padded length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8 |
                          static_cast<unsigned char>(in[i + 2]);
        out.push_back(alphabet[v >> 18 & 0x3F]);
        out.push_back(alphabet[v >> 12 & 0x3F]);
        out.push_back(alphabet[v >> 6 & 0x3F]);
        out.push_back(alphabet[v & 0x3F]);
    }
    size_t rest = in.size() - i;
    if (rest == 0) return out;
    // One or two bytes are left; the missing low bits stay zero. "f" (0x66) gives the indices 25
    // and 32, "Zg".
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    out.push_back(alphabet[v >> 18 & 0x3F]);
    out.push_back(alphabet[v >> 12 & 0x3F]);
    if (rest == 2) out.push_back(alphabet[v >> 6 & 0x3F]);
    // One byte left gets two signs, two get one.
    if (padding == Padding::With) out.append(3 - rest, '=');
    return out;
}

}  // namespace

std::string EncodeStd(std::string_view in, Padding padding) { return encode(in, kStd, padding); }

std::string EncodeURL(std::string_view in, Padding padding) { return encode(in, kURL, padding); }

}  // namespace base64
