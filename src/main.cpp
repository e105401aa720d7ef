// Entry point: wiring only. The run's status is the exit status. The last-resort
// handler turns a run aborted from deep in the host layer (types::Abort) into its
// exit status: a failure text that is a decimal integer is the status, anything
// else is printed on standard output with status 1.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "as/plugin/i18n/i18n.h"
#include "as/plugin/plugin.h"
#include "sdk/common/system/system.h"
#include "sdk/plugin/plugin.h"
#include "sdk/skyloom/configuration/startup_locale.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/console.h"

namespace {
[[noreturn]] void lastResort(const std::string& text) {
    auto outcome = plugin::ClassifyAbort(text);
    if (outcome.print) std::cout << text << '\n';
    std::cout.flush();
    std::exit(outcome.status);
}
}  // namespace

int main(int argc, char** argv) {
    system_env::KeepBytesUnchanged();
    // Before anything is written: a console gets characters and console colours.
    const auto consoleStreams = terminal::InstallConsoleStreams();
    try {
        plugin::Session session(as::i18n::Init(configuration::StartupLocale()),
                                {.programPath = argc > 0 ? argv[0] : "",
                                 .colors = terminal::ColorsEnabled(),
                                 .eastAsianWidth = terminal::EastAsianWidth()});
        as::AutoScalingPlugin p;
        int status = plugin::Start(p, session, argc, argv);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        lastResort(e.what());
    } catch (...) {
        lastResort("unknown failure");
    }
}
