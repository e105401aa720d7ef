// Masking of credentials in the trace. Besides running clean, two promises are
// checked: no header line of credentials (Authorization, Proxy-Authorization,
// Cookie, Set-Cookie) survives with its value, and every credential parameter is
// followed by the mask.
#include <algorithm>
#include <cctype>

#include "check.h"
#include "sdk/skyloom/trace/trace.h"

namespace {

constexpr std::string_view kMask = "[PRIVATE DATA HIDDEN]";

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    const std::string out = trace::Sanitize(text);

    std::size_t start = 0;
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string_view line(out.data() + start, end - start);
        for (std::string_view name : {"Authorization: ", "Proxy-Authorization: ", "Cookie: ", "Set-Cookie: "})
            if (line.starts_with(name)) FUZZ_CHECK(line.substr(name.size()) == kMask);
        start = end + 1;
    }

    const std::string folded = lower(out);
    for (std::string_view name : {"password=", "token=", "apikey=", "passcode="}) {
        for (std::size_t at = folded.find(name); at != std::string::npos; at = folded.find(name, at + 1)) {
            FUZZ_CHECK(std::string_view(out).substr(at + name.size()).starts_with(kMask));
        }
    }
    return 0;
}
