// The {{.Name}} placeholders of catalogue texts. Input: the text, then after a
// NUL byte the values as name=value lines. Text without "{{." comes back as it is.
#include "check.h"
#include "sdk/i18n/i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = fuzzing::Text(data, size);
    std::size_t nul = input.find('\0');
    std::string_view text = input.substr(0, nul);
    i18n::Values values;
    if (nul != std::string_view::npos) {
        std::string_view rest = input.substr(nul + 1);
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            std::size_t eq = line.find('=');
            if (eq != std::string_view::npos) values[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    const std::string out = i18n::Expand(text, values);
    if (text.find("{{.") == std::string_view::npos) FUZZ_CHECK(out == text);
    return 0;
}
