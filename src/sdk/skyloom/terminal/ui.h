#pragma once
// The only way the plugin talks to the user. Texts without values are written
// unchanged (a "%" stays a "%"); only the *f forms expand printf-style.
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace terminal {

class UI {
public:
    virtual ~UI() = default;

    virtual void Say(std::string_view text) = 0;
    virtual void Warn(std::string_view format) = 0;  // always printf-expanded ("%%" -> "%")
    virtual void Ok() = 0;
    virtual void Failed(std::string_view text) = 0;
    virtual std::ostream& Writer() = 0;

    template <class... A>
    void Sayf(std::string_view format, const A&... values) {
        Say(fmt::sprintf(format, values...));
    }
    template <class... A>
    void Failedf(std::string_view format, const A&... values) {
        Failed(fmt::sprintf(format, values...));
    }
};

class terminalUI : public UI {
public:
    terminalUI(std::istream& in, std::ostream& out, std::ostream& errOut) : In(in), Out(out), ErrOut(errOut) {}

    void Say(std::string_view text) override;
    void Warn(std::string_view format) override;
    void Ok() override;
    void Failed(std::string_view text) override;
    std::ostream& Writer() override { return Out; }
    void Error(std::string_view text);

    std::istream& In;
    std::ostream& Out;
    std::ostream& ErrOut;
};

}  // namespace terminal
