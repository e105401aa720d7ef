#pragma once
// The only way the plugin talks to the user. Operations take finished text and
// write it unchanged (a "%" stays a "%"); only the *f helpers expand printf-style,
// and only when they are given values, so a user's text is never a format.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/textfmt/textfmt.h"
#include "sdk/common/types/error.h"
#include "sdk/skyloom/terminal/prompt.h"
#include "sdk/skyloom/terminal/table.h"

namespace terminal {

namespace detail {
template <class... A>
std::string expand(std::string_view format, const A&... values) {
    if constexpr (sizeof...(A) == 0) {
        return std::string(format);
    } else {
        return textfmt::Sprintf(format, values...);
    }
}
}  // namespace detail

class UI {
public:
    virtual ~UI() = default;

    // Questions (answers are read from the UI's input; see prompt.h).
    virtual types::Result<std::string> Ask(std::string_view message) = 0;
    virtual types::Result<std::string> AskForPassword(std::string_view message) = 0;
    virtual terminal::Prompt ChoicesPrompt(std::string_view message, std::vector<std::string> choices,
                                           std::optional<PromptOptions> options = std::nullopt) = 0;
    virtual types::Result<bool> Confirm(std::string_view message) = 0;
    virtual types::Result<bool> ConfirmWithDefault(bool defaultValue, std::string_view message) = 0;
    // Output.
    virtual void Failed(std::string_view text) = 0;
    virtual void Ok() = 0;
    virtual terminal::Prompt Prompt(std::string_view message, std::optional<PromptOptions> options = std::nullopt) = 0;
    virtual void Say(std::string_view text) = 0;
    // Position of the chosen choice, or -1 when nothing was chosen.
    virtual types::Result<int> SelectOne(std::vector<std::string> choices, std::string_view message) = 0;
    virtual std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) = 0;
    virtual void Warn(std::string_view format) = 0;  // always printf-expanded ("%%" -> "%")
    virtual std::ostream& Writer() = 0;
    // The run's colour decision, for texts the caller colours itself.
    virtual const Palette& Colors() const = 0;

    template <class... A>
    void Sayf(std::string_view format, const A&... values) {
        Say(detail::expand(format, values...));
    }
    template <class... A>
    void Failedf(std::string_view format, const A&... values) {
        Failed(detail::expand(format, values...));
    }
    template <class... A>
    types::Result<std::string> Askf(std::string_view format, const A&... values) {
        return Ask(detail::expand(format, values...));
    }
    template <class... A>
    types::Result<std::string> AskForPasswordf(std::string_view format, const A&... values) {
        return AskForPassword(detail::expand(format, values...));
    }
    template <class... A>
    types::Result<bool> Confirmf(std::string_view format, const A&... values) {
        return Confirm(detail::expand(format, values...));
    }
    template <class... A>
    types::Result<bool> ConfirmWithDefaultf(bool defaultValue, std::string_view format, const A&... values) {
        return ConfirmWithDefault(defaultValue, detail::expand(format, values...));
    }
    template <class... A>
    types::Result<int> SelectOnef(std::vector<std::string> choices, std::string_view format, const A&... values) {
        return SelectOne(std::move(choices), detail::expand(format, values...));
    }
};

class terminalUI : public UI {
public:
    // `texts`: the host layer's translator, for the UI's own words; `ambiguous`:
    // the run's width of ambiguous East Asian characters, for tables.
    terminalUI(std::istream& in, std::ostream& out, std::ostream& errOut, Palette palette, i18n::Translator texts,
               AmbiguousWidth ambiguous = AmbiguousWidth::Narrow)
        : In(in), Out(out), ErrOut(errOut), palette_(palette), texts_(std::move(texts)), ambiguous_(ambiguous) {}

    types::Result<std::string> Ask(std::string_view message) override;
    types::Result<std::string> AskForPassword(std::string_view message) override;
    terminal::Prompt ChoicesPrompt(std::string_view message, std::vector<std::string> choices,
                                   std::optional<PromptOptions> options = std::nullopt) override;
    types::Result<bool> Confirm(std::string_view message) override;
    types::Result<bool> ConfirmWithDefault(bool defaultValue, std::string_view message) override;
    void Failed(std::string_view text) override;
    void Ok() override;
    terminal::Prompt Prompt(std::string_view message, std::optional<PromptOptions> options = std::nullopt) override;
    void Say(std::string_view text) override;
    types::Result<int> SelectOne(std::vector<std::string> choices, std::string_view message) override;
    std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) override;
    void Warn(std::string_view format) override;
    std::ostream& Writer() override { return Out; }
    const Palette& Colors() const override { return palette_; }
    void Error(std::string_view text);

    std::istream& In;
    std::ostream& Out;
    std::ostream& ErrOut;

private:
    Palette palette_;
    i18n::Translator texts_;
    AmbiguousWidth ambiguous_;
};

}  // namespace terminal
