/*
 * Decides whether output gets ANSI colours, and adds or strips the escape sequences. ColorsEnabled
 * weighs the plugin's own setting, then the environment, then whether standard output is a
 * terminal. A Palette holds an on/off answer, and its named colours go through Colorize, which
 * hands back plain text when off. Decolorize works without a Palette.
 */
#include "sdk/skyloom/terminal/color.h"

#include <cstdlib>
#include <string_view>

#include <re2/re2.h>

#include "sdk/skyloom/env.h"
#include "sdk/skyloom/terminal/console.h"

namespace terminal {

bool isTerminal() { return IsTerminal(kStdoutFd); }

bool ColorsEnabled() {
    std::string v = skyloom::EnvColor.Get();
    if (v == "false") return false;
    if (v == "true") return true;
    // A value such as "yes" skips these checks and goes straight to the terminal test.
    if (v.empty()) {
        // The common conventions for "no colour", heeded only when the user set
        // neither of the plugin's own variables.
        const char* noColor = std::getenv("NO_COLOR");
        // An empty NO_COLOR counts as unset.
        if (noColor != nullptr && *noColor != '\0') return false;
        const char* term = std::getenv("TERM");
        if (term != nullptr && std::string_view(term) == "dumb") return false;
    }
    return isTerminal();
}

std::string Palette::Colorize(std::string_view text, const Color& color) const {
    if (!on_) return std::string(text);
    // With {33, 1} the text is put between ESC[33;1m and ESC[0m. The reset ends all attributes, so
    // colouring a piece inside coloured text leaves the rest of the outer text plain.
    std::string out = "\x1b[";
    for (size_t i = 0; i < color.attributes.size(); ++i) {
        if (i) out.push_back(';');
        out += std::to_string(color.attributes[i]);
    }
    out.push_back('m');
    out += text;
    out += "\x1b[0m";
    return out;
}

std::string Decolorize(std::string_view text) {
    // Static, so the pattern is compiled once, on the first call.
    static const RE2 pattern(R"(\x1B\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K])");
    if (text.find('\x1b') == std::string_view::npos) return std::string(text);
    std::string s(text);
    RE2::GlobalReplace(&s, pattern, "");
    return s;
}

std::string Palette::HeaderColor(std::string_view t) const { return Colorize(t, {{1}}); }
std::string Palette::CommandColor(std::string_view t) const { return Colorize(t, {{33, 1}}); }
std::string Palette::FailureColor(std::string_view t) const { return Colorize(t, {{31, 1}}); }
std::string Palette::SuccessColor(std::string_view t) const { return Colorize(t, {{32, 1}}); }
std::string Palette::EntityNameColor(std::string_view t) const { return Colorize(t, {{36, 1}}); }
std::string Palette::PromptColor(std::string_view t) const { return Colorize(t, {{36, 1}}); }
std::string Palette::TableContentHeaderColor(std::string_view t) const { return Colorize(t, {{36, 1}}); }
std::string Palette::WarningColor(std::string_view t) const { return Colorize(t, {{35, 1}}); }

}  // namespace terminal
