#include "sdk/skyloom/terminal/ui.h"

#include <ostream>

#include <fmt/printf.h>

#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/terminal/color.h"

namespace terminal {

namespace {
// Each line is flushed so that standard output and standard error interleave in
// the order they were written, as a user reading both on one screen expects.
void writeLine(std::ostream& os, std::string_view text) {
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    os.put('\n');
    os.flush();
}

PromptOptions questionOptions(bool hideInput = false) {
    PromptOptions o;
    o.HideDefault = true;
    o.NoLoop = true;
    o.HideInput = hideInput;
    return o;
}
}  // namespace

void terminalUI::Say(std::string_view text) { writeLine(Out, text); }

void terminalUI::Error(std::string_view text) {
    Out.flush();
    writeLine(ErrOut, text);
}

void terminalUI::Warn(std::string_view format) {
    std::string text;
    try {
        text = fmt::sprintf(format);
    } catch (const fmt::format_error&) {
        // A stray "%" (a verb with no value to fill it) is shown as it stands.
        text = std::string(format);
    }
    Say(palette_.WarningColor(text));
}

void terminalUI::Ok() { Say(palette_.SuccessColor(texts_("OK"))); }

void terminalUI::Failed(std::string_view text) {
    Error(palette_.FailureColor(texts_("FAILED")));
    Error(text);
    Error("");
}

std::unique_ptr<terminal::Table> terminalUI::Table(std::vector<std::string> headers) {
    return std::make_unique<PrintableTable>(Out, std::move(headers), palette_, ambiguous_);
}

terminal::Prompt terminalUI::Prompt(std::string_view message, std::optional<PromptOptions> options) {
    return terminal::Prompt(std::string(message), {}, options.value_or(PromptOptions{}), In, Out, palette_, texts_);
}

terminal::Prompt terminalUI::ChoicesPrompt(std::string_view message, std::vector<std::string> choices,
                                           std::optional<PromptOptions> options) {
    return terminal::Prompt(std::string(message), std::move(choices), options.value_or(PromptOptions{}), In, Out,
                            palette_, texts_);
}

types::Result<std::string> terminalUI::Ask(std::string_view message) {
    std::string answer;
    auto st = Prompt(message, questionOptions()).Resolve(&answer);
    if (!st) return std::unexpected(st.error());
    return answer;
}

types::Result<std::string> terminalUI::AskForPassword(std::string_view message) {
    std::string answer;
    auto st = Prompt(message, questionOptions(true)).Resolve(&answer);
    if (!st) return std::unexpected(st.error());
    return answer;
}

types::Result<bool> terminalUI::Confirm(std::string_view message) { return ConfirmWithDefault(false, message); }

types::Result<bool> terminalUI::ConfirmWithDefault(bool defaultValue, std::string_view message) {
    bool answer = defaultValue;
    auto st = Prompt(message, questionOptions()).Resolve(&answer);
    if (!st) return std::unexpected(st.error());
    return answer;
}

types::Result<int> terminalUI::SelectOne(std::vector<std::string> choices, std::string_view message) {
    std::string selected;
    PromptOptions o;
    o.HideDefault = true;
    auto st = ChoicesPrompt(message, choices, o).Resolve(&selected);
    if (!st) return std::unexpected(st.error());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == selected) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace terminal
