#include "sdk/skyloom/terminal/ui.h"

#include <ostream>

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
}  // namespace

void terminalUI::Say(std::string_view text) { writeLine(Out, text); }

void terminalUI::Error(std::string_view text) {
    Out.flush();
    writeLine(ErrOut, text);
}

void terminalUI::Warn(std::string_view format) { Say(WarningColor(fmt::sprintf(format))); }

void terminalUI::Ok() { Say(SuccessColor(i18n::T("OK"))); }

void terminalUI::Failed(std::string_view text) {
    Error(FailureColor(i18n::T("FAILED")));
    Error(text);
    Error("");
}

}  // namespace terminal
