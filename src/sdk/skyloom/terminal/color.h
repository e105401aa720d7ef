#pragma once
// ANSI colours for the terminal. The decision is taken once at start-up
// (InitColorSupport) from NUVRACLOUD_COLOR / SKYLOOM_COLOR and whether standard
// output is a terminal.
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
void InitColorSupport();
bool isTerminal();
// For tests and for the start-up order: switch colour on or off explicitly.
void SetColorSwitch(bool on);
bool ColorSwitch();

std::string Colorize(std::string_view text, const Color& color);
// Removes ESC[..m, ESC[..K and ESC[..| wrappings with at most two 1-2 digit numbers.
std::string Decolorize(std::string_view text);

std::string HeaderColor(std::string_view text);
std::string CommandColor(std::string_view text);
std::string FailureColor(std::string_view text);
std::string SuccessColor(std::string_view text);
std::string EntityNameColor(std::string_view text);
std::string PromptColor(std::string_view text);
std::string TableContentHeaderColor(std::string_view text);
std::string WarningColor(std::string_view text);

}  // namespace terminal
