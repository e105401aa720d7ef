// Removing colour sequences. Decolorize never adds text, and it takes off
// exactly the colour that the colour helpers put on text without escapes.
#include "check.h"
#include "sdk/skyloom/terminal/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terminal::SetColorSwitch(true);
    auto text = fuzzing::Text(data, size);
    const std::string plain = terminal::Decolorize(text);
    FUZZ_CHECK(plain.size() <= text.size());

    if (text.find('\x1b') == std::string_view::npos) {
        FUZZ_CHECK(plain == text);
        for (auto colour : {terminal::HeaderColor, terminal::FailureColor, terminal::WarningColor,
                            terminal::EntityNameColor}) {
            FUZZ_CHECK(terminal::Decolorize(colour(text)) == text);
        }
    }
    return 0;
}
