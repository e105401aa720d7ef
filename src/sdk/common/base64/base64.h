#pragma once
// Base64 encoding (RFC 4648) in the standard and the URL-safe alphabet. Written here
// rather than borrowed from a crypto library so that the executable carries no copy
// of one: the only OpenSSL in the process is the shared one libcurl loads.
#include <string>
#include <string_view>

namespace base64 {

enum class Padding { With, Without };

// "+" and "/" for the values 62 and 63 (section 4).
std::string EncodeStd(std::string_view in, Padding padding = Padding::With);
// "-" and "_" for the values 62 and 63 (section 5).
std::string EncodeURL(std::string_view in, Padding padding = Padding::With);

}  // namespace base64
