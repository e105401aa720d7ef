#pragma once
// Windows speaks UTF-16 at its system boundary; everything else here is UTF-8.
// The two conversions live in this one place.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace system_text {

// Invalid UTF-8 becomes U+FFFD, as Windows' own conversion does.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace system_text
#endif
