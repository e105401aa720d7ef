#pragma once
// What every command object holds and does.
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/cli/cli.h"
#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/skyloom/terminal/ui.h"

namespace as::commands {

class Command {
public:
    Command(terminal::UI& u, plugin::PluginContext& c) : ui(u), context(c) {}
    virtual ~Command() = default;
    virtual types::Status Run(cli::Context& c) = 0;
    // Written after the FAILED block of an error that Run returned; most commands
    // have nothing to add.
    virtual void AfterFailure() {}

protected:
    terminal::UI& ui;
    plugin::PluginContext& context;
};

}  // namespace as::commands
