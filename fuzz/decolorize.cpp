// Removing colour sequences. Decolorize never adds text, and it takes off
// exactly the colour that the colour helpers put on text without escapes.
#include "check.h"
#include "sdk/skyloom/terminal/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const terminal::Palette colors(true);
    auto text = fuzzing::Text(data, size);
    const std::string plain = terminal::Decolorize(text);
    FUZZ_CHECK(plain.size() <= text.size());

    if (text.find('\x1b') == std::string_view::npos) {
        FUZZ_CHECK(plain == text);
        for (auto colour : {&terminal::Palette::HeaderColor, &terminal::Palette::FailureColor,
                            &terminal::Palette::WarningColor, &terminal::Palette::EntityNameColor}) {
            FUZZ_CHECK(terminal::Decolorize((colors.*colour)(text)) == text);
        }
    }
    return 0;
}
