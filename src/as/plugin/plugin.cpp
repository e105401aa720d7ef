#include "as/plugin/plugin.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "as/plugin/commands/attach.h"
#include "as/plugin/commands/create.h"
#include "as/plugin/commands/detach.h"
#include "as/plugin/commands/disable.h"
#include "as/plugin/commands/enable.h"
#include "as/plugin/commands/history_show.h"
#include "as/plugin/commands/show.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/cli/cli.h"
#include "sdk/skyloom/env.h"
#include "sdk/skyloom/terminal/prompt.h"
#include "sdk/skyloom/trace/trace.h"

namespace as {

namespace {

using as::i18n::T;

struct FlagEntry {
    const char* name;
    const char* description;  // catalogue id
    bool takesValue;
};

using Factory = std::function<std::unique_ptr<commands::Command>(terminal::UI&, plugin::PluginContext&)>;

struct CommandEntry {
    const char* name;
    const char* usage;        // not translated
    const char* description;  // catalogue id
    std::vector<FlagEntry> flags;
    Factory make;
};

template <class C>
Factory factory() {
    return [](terminal::UI& ui, plugin::PluginContext& c) { return std::make_unique<C>(ui, c); };
}

constexpr const char* kStartTimeUsage =
    "Timestamp of the beginning of query date range. Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, "
    "yyyy-MM-ddTHH:mm:ssZ";
constexpr const char* kEndTimeUsage =
    "Timestamp of the end of query date range. Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, "
    "yyyy-MM-ddTHH:mm:ssZ";

// The one command table: the handshake and the parser both read it.
const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table{
        {"policy-show", "skyloom as policy-show <APP_NAME> [--json]", "Display the auto-scaling policy of an application",
         {{"json", "Print the policy in JSON format", false}}, factory<commands::ShowCommand>()},
        {"policy-attach", "skyloom as policy-attach <APP_NAME> -p <file_name>",
         "Attach an auto-scaling policy to an application",
         {{"p", "Name of the policy file. The file must be a JSON file", true}}, factory<commands::AttachCommand>()},
        {"policy-create", "skyloom as policy-create", "Generate an auto-scaling policy file", {},
         factory<commands::CreateCommand>()},
        {"policy-detach", "skyloom as policy-detach <APP_NAME>", "Detach the auto-scaling policy of an application", {},
         factory<commands::DetachCommand>()},
        {"policy-enable", "skyloom as policy-enable <APP_NAME>", "Enable the auto-scaling policy of an application", {},
         factory<commands::EnableCommand>()},
        {"policy-disable", "skyloom as policy-disable <APP_NAME>", "Disable the auto-scaling policy of an application",
         {}, factory<commands::DisableCommand>()},
        {"history-show",
         "skyloom as history-show <APP_NAME> [--start-time=<timestamp>] [--end-time=<timestamp>] [--json]",
         "Query the auto-scaling history of an application",
         {{"start-time", kStartTimeUsage, true}, {"end-time", kEndTimeUsage, true}, {"json", "Print the history in JSON format", false}},
         factory<commands::HistoryShowCommand>()},
    };
    return table;
}

std::string programBaseName() {
    const std::string& p = plugin::ProgramPath();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}


}  // namespace

plugin::PluginMetadata AutoScalingPlugin::GetMetadata() {
    plugin::PluginMetadata m;
    m.Name = "auto-scaling";
    m.Version = {0, 2, 8};
    m.MinCliVersion = {0, 0, 0};
    plugin::Namespace ns;
    ns.Name = "as";
    ns.Description = T(std::string(
                           "Manage Nuvra Cloud auto-scaling service. Please migrate to the NEW built-in Auto-Scaling "
                           "experience on Cloud Foundry application with ") +
                       kMigrationGuideURL);
    ns.Stage_ = plugin::StageDeprecated;
    m.Namespaces = std::vector<plugin::Namespace>{ns};
    std::vector<plugin::Command> cmds;
    for (const auto& entry : commandTable()) {
        plugin::Command c;
        c.Namespace_ = "as";
        c.Name = entry.name;
        c.Description = T(entry.description);
        c.Usage = entry.usage;
        if (!entry.flags.empty()) {
            std::vector<plugin::Flag> flags;
            for (const auto& f : entry.flags) flags.push_back({f.name, T(f.description), false, false});
            c.Flags = std::move(flags);
        }
        c.Stage_ = plugin::StageDeprecated;
        cmds.push_back(std::move(c));
    }
    m.Commands = std::move(cmds);
    return m;
}

void handleError(const types::Status& result, terminal::UI& ui, const std::function<void()>& after) {
    if (result) return;
    ui.Failed(result.error().message);
    if (after) after();
    std::cout.flush();
    std::exit(1);
}

cli::App NewApp(terminal::UI& ui, plugin::PluginContext& context) {
    cli::App app;
    app.name = "auto-scaling";
    app.helpName = programBaseName();
    app.usage = T("Manage Nuvra Cloud auto-scaling service");
    app.version = "0.2.8";
    for (const auto& entry : commandTable()) {
        cli::CommandDef def;
        def.name = entry.name;
        def.usage = entry.usage;
        def.description = T(entry.description);
        for (const auto& f : entry.flags) def.flags.push_back({{f.name}, T(f.description), f.takesValue});
        const Factory make = entry.make;
        def.action = [&ui, &context, make](cli::Context& c) {
            auto command = make(ui, context);
            handleError(command->Run(c), ui, [&command] { command->AfterFailure(); });
        };
        app.commands.push_back(std::move(def));
    }
    return app;
}

void AutoScalingPlugin::Run(plugin::PluginContext& context, const std::vector<std::string>& arguments) {
    terminal::terminalUI ui(terminal::Stdin(), std::cout, std::cerr);
    if (!context.IsLoggedIn()) {
        ui.Failed(T("Please log in before operating auto-scaling policy."));
        return;
    }
    if (!context.CF().HasTargetedSpace()) {
        ui.Failed(T("Please target a space first."));
        return;
    }
    std::string traceSetting = skyloom::EnvTrace.Get();
    if (traceSetting.empty()) traceSetting = context.Trace();
    trace::SetLogger(trace::NewLogger(traceSetting));

    cli::App app = NewApp(ui, context);
    std::vector<std::string> args{"auto-scaling"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int status = app.Run(args, std::cout, std::cerr);
    std::cout.flush();
    if (status != 0) std::exit(status);
}

}  // namespace as
