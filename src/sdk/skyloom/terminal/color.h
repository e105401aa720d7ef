#pragma once
// ANSI colours for the terminal. The decision is taken once per run (ColorsEnabled:
// NUVRACLOUD_COLOR / SKYLOOM_COLOR and whether standard output is a terminal) and
// travels with the run's terminal as a Palette.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

struct Color {
    std::vector<int> attributes;  // SGR numbers, never empty
};

// Exact, case-sensitive: "false" off, "true" on, anything else follows isTerminal().
bool ColorsEnabled();
bool isTerminal();

// Removes ESC[..m, ESC[..K and ESC[..| wrappings with at most two 1-2 digit numbers.
std::string Decolorize(std::string_view text);

// The named colours, applied when the run's decision is on and left out otherwise.
class Palette {
public:
    explicit Palette(bool on = false) : on_(on) {}
    bool On() const { return on_; }

    std::string Colorize(std::string_view text, const Color& color) const;
    std::string HeaderColor(std::string_view text) const;
    std::string CommandColor(std::string_view text) const;
    std::string FailureColor(std::string_view text) const;
    std::string SuccessColor(std::string_view text) const;
    std::string EntityNameColor(std::string_view text) const;
    std::string PromptColor(std::string_view text) const;
    std::string TableContentHeaderColor(std::string_view text) const;
    std::string WarningColor(std::string_view text) const;

private:
    bool on_;
};

}  // namespace terminal
