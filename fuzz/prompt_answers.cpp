// Answers to terminal questions, one per line, converted into each kind of
// destination the prompts support. The first byte picks the destination, the
// second the options, the next eight bytes the default of a floating-point
// destination (its first four for a float), which must be shown in a form that
// reads back as the same value.
#include <any>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

#include "check.h"
#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/prompt.h"

namespace {

// One translator serves each prompt below, so the "Value (" text that shownDefault looks for does
// not depend on the machine's locale.
const i18n::Translator kHostEnglish = i18n::HostTranslator("en_US");

// The default shown in "Value (default)> ".
std::string shownDefault(const std::string& out) {
    // Takes what stands between the opening and the first ")" after it: "Value (1.5)> " gives
    // "1.5". Output without either part gives an empty string, which checkShownFloat then fails
    // for each kind of value.
    const std::string open = "Value (";
    if (!out.starts_with(open)) return {};
    std::size_t close = out.find(")", open.size());
    return close == std::string::npos ? std::string() : out.substr(open.size(), close - open.size());
}

template <class T>
void checkShownFloat(const std::string& shown, T expected) {
    // NaN is unequal to itself, so the closing comparison could not hold for it; its text is
    // compared instead.
    if (std::isnan(expected)) {
        FUZZ_CHECK(shown == "NaN");
        return;
    }
    // Infinities are matched by text as well, because from_chars does not accept the leading plus
    // of "+Inf".
    if (std::isinf(expected)) {
        FUZZ_CHECK(shown == (expected > 0 ? "+Inf" : "-Inf"));
        return;
    }
    // Reading back into T itself matters for a float: "0.1" must give the nearest float, which
    // differs from the nearest double.
    T back = 0;
    auto r = std::from_chars(shown.data(), shown.data() + shown.size(), back);
    // from_chars stops quietly at the first character it cannot use, so "1.5x" would pass as 1.5
    // without the check of the end pointer.
    FUZZ_CHECK(r.ec == std::errc() && r.ptr == shown.data() + shown.size());
    FUZZ_CHECK(back == expected);
}

template <class T>
void ask(std::string_view answers, const terminal::PromptOptions& options, T initial,
         std::vector<std::string> choices = {}) {
    std::istringstream in{std::string(answers)};
    std::ostringstream out;
    terminal::Prompt prompt("Value", std::move(choices), options, in, out, terminal::Palette{}, kHostEnglish);
    T value = initial;
    auto st = prompt.Resolve(&value);
    if constexpr (std::is_floating_point_v<T>) {
        // Resolve may have overwritten `value`, so the shown default is compared with `initial`.
        if (!options.HideDefault && !options.Required) checkShownFloat(shownDefault(out.str()), initial);
    }
    if (options.NoLoop && !st) FUZZ_CHECK(!st.error().message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    const unsigned kind = fuzzing::TakeSelector(text);
    const unsigned flags = fuzzing::TakeSelector(text);
    terminal::PromptOptions options;
    // Bits 1, 2 and 4 set the options, 8 adds the length check and 16 picks the default of cases 0
    // and 11. Flags of 21 (16 + 4 + 1) mean required, no loop and a default of true for a bool.
    options.Required = flags & 1;
    options.HideDefault = flags & 2;
    options.NoLoop = flags & 4;
    if (flags & 8) {
        options.ValidateFunc = [](const std::string& a) -> types::Status {
            if (a.size() > 3) return types::Fail("too long");
            return {};
        };
    }
    double initial = 0;
    float initial32 = 0;
    // With fewer than eight bytes left both defaults stay zero and all the bytes serve as answers.
    // Copying raw bytes also yields NaNs, infinities and subnormal numbers.
    if (text.size() >= sizeof initial) {
        std::memcpy(&initial, text.data(), sizeof initial);
        std::memcpy(&initial32, text.data(), sizeof initial32);
        text.remove_prefix(sizeof initial);
    }

    switch (kind % 13) {
        case 0: ask<bool>(text, options, flags & 16); break;
        case 1: ask<signed char>(text, options, 0); break;
        case 2: ask<short>(text, options, 0); break;
        case 3: ask<int>(text, options, -1); break;
        case 4: ask<long long>(text, options, 0); break;
        case 5: ask<unsigned char>(text, options, 0); break;
        case 6: ask<unsigned int>(text, options, 0); break;
        case 7: ask<unsigned long long>(text, options, 0); break;
        case 8: ask<float>(text, options, initial32); break;
        case 9: ask<double>(text, options, initial); break;
        case 10: ask<std::string>(text, options, "default"); break;
        case 11: {
            std::istringstream in{std::string(text)};
            std::ostringstream out;
            std::any holder = (flags & 16) ? std::any(1.5) : std::any(7);
            (void)terminal::Prompt("Value", {}, options, in, out, terminal::Palette{}, kHostEnglish).Resolve(&holder);
            break;
        }
        default: ask<std::string>(text, options, "b", {"a", "b", "c"}); break;
    }
    return 0;
}
