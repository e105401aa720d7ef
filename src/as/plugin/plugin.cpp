/*
 * Connects the auto-scaling commands to the command-line host. A single static table describes
 * each command, and two readers walk it: GetMetadata turns it into what the host is told, NewApp
 * into a parser whose actions call the table's run functions. Run passes the standard streams to
 * Execute, which first checks login and target space, then opens the trace, builds one traced REST
 * client for both repositories and starts the parser. A run function builds its command from the
 * shared services and passes the outcome to handleError, which prints a failure and gives the exit
 * status.
 */
#include "as/plugin/plugin.h"

#include <functional>
#include <iostream>
#include <memory>
#include <optional>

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
#include "sdk/skyloom/http/trace_transport.h"
#include "sdk/skyloom/terminal/prompt.h"
#include "sdk/skyloom/trace/trace.h"

namespace as {

namespace {


// Holds bare pointers, so the texts must live as long as the static table; string literals do.
struct FlagEntry {
    const char* name;
    const char* description;  // catalogue id
    bool takesValue;
};

// Reads the command's options from the parsed command line, runs it with the
// services it uses, and gives the exit status.
using Runner = int (*)(const Services&, const cli::Context&);

// Descriptions are kept untranslated here because the table is built once, while the translator
// arrives with each call; both readers translate as they copy.
struct CommandEntry {
    const char* name;
    const char* usage;        // not translated
    const char* description;  // catalogue id
    std::vector<FlagEntry> flags;
    Runner run;
};

// Takes the first argument and ignores further ones. With no argument it gives nullopt, so the
// command itself decides what a missing name means.
std::optional<std::string> appName(const cli::Context& c) {
    if (c.Args().empty()) return std::nullopt;
    return c.Args().front();
}

// Keeps "not given" apart from "given": String alone would return a plain string in both cases,
// and the command could not tell them apart.
std::optional<std::string> setValue(const cli::Context& c, const std::string& flag) {
    if (!c.IsSet(flag)) return std::nullopt;
    return c.String(flag);
}

// Filled by position, so the order must follow the members of AppCommandServices.
commands::AppCommandServices appServices(const Services& s) { return {s.ui, s.apps, s.autoscaling, s.T}; }

int runShow(const Services& s, const cli::Context& c) {
    commands::ShowCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c), .json = c.Bool("json")}), s.ui);
}

// Unlike the time flags of history-show, -p goes in as a plain string, so the command is not told
// whether the flag was set.
int runAttach(const Services& s, const cli::Context& c) {
    commands::AttachCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c), .policyFile = c.String("p")}), s.ui);
}

// Works without an application name or the apps repository. The callback holds the command by
// reference, which is sound because handleError calls it before returning, while the command still
// exists.
int runCreate(const Services& s, const cli::Context&) {
    commands::CreateCommand command({s.ui, s.autoscaling, s.T});
    return handleError(command.Run(), s.ui, [&command] { command.AfterFailure(); });
}

int runDetach(const Services& s, const cli::Context& c) {
    commands::DetachCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c)}), s.ui);
}

int runEnable(const Services& s, const cli::Context& c) {
    commands::EnableCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c)}), s.ui);
}

int runDisable(const Services& s, const cli::Context& c) {
    commands::DisableCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c)}), s.ui);
}

int runHistoryShow(const Services& s, const cli::Context& c) {
    commands::HistoryShowCommand command(appServices(s));
    return handleError(command.Run({.appName = appName(c),
                                    .startTime = setValue(c, "start-time"),
                                    .endTime = setValue(c, "end-time"),
                                    .json = c.Bool("json")}),
                       s.ui);
}

// These texts also serve as catalogue ids, so changing a word changes the id that is looked up.
constexpr const char* kStartTimeUsage =
    "Timestamp of the beginning of query date range. Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, "
    "yyyy-MM-ddTHH:mm:ssZ";
constexpr const char* kEndTimeUsage =
    "Timestamp of the end of query date range. Supported formats are yyyy-MM-ddTHH:mm:ss+/-hhmm, "
    "yyyy-MM-ddTHH:mm:ssZ";

// The one command table: the handshake and the parser both read it.
const std::vector<CommandEntry>& commandTable() {
    // Built on the first call and shared afterwards. The order of the rows is the order in which
    // both readers list the commands.
    static const std::vector<CommandEntry> table{
        {"policy-show", "skyloom as policy-show <APP_NAME> [--json]", "Display the auto-scaling policy of an application",
         {{"json", "Print the policy in JSON format", false}}, runShow},
        {"policy-attach", "skyloom as policy-attach <APP_NAME> -p <file_name>",
         "Attach an auto-scaling policy to an application",
         {{"p", "Name of the policy file. The file must be a JSON file", true}}, runAttach},
        {"policy-create", "skyloom as policy-create", "Generate an auto-scaling policy file", {},
         runCreate},
        {"policy-detach", "skyloom as policy-detach <APP_NAME>", "Detach the auto-scaling policy of an application", {},
         runDetach},
        {"policy-enable", "skyloom as policy-enable <APP_NAME>", "Enable the auto-scaling policy of an application", {},
         runEnable},
        {"policy-disable", "skyloom as policy-disable <APP_NAME>", "Disable the auto-scaling policy of an application",
         {}, runDisable},
        {"history-show",
         "skyloom as history-show <APP_NAME> [--start-time=<timestamp>] [--end-time=<timestamp>] [--json]",
         "Query the auto-scaling history of an application",
         {{"start-time", kStartTimeUsage, true}, {"end-time", kEndTimeUsage, true}, {"json", "Print the history in JSON format", false}},
         runHistoryShow},
    };
    return table;
}

}  // namespace

plugin::PluginMetadata AutoScalingPlugin::GetMetadata(const i18n::Translator& T) {
    plugin::PluginMetadata m;
    m.Name = "auto-scaling";
    // The same version stands as the text "0.2.8" in NewApp; change both together.
    m.Version = {0, 2, 8};
    m.MinCliVersion = {0, 0, 0};
    plugin::Namespace ns;
    ns.Name = "as";
    // The URL is joined on before the lookup, so it is part of the catalogue id: a new URL needs a
    // matching catalogue entry.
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
        // A command without flags leaves Flags unset and does not send an empty list.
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

// Success gives 0 and skips the callback. On failure the message is printed first, then the
// callback runs, so whatever it prints comes below the error. The callback may be empty; calling
// an empty std::function would throw, hence the test.
int handleError(const types::Status& result, terminal::UI& ui, const std::function<void()>& after) {
    if (result) return 0;
    ui.Failed(result.error().message);
    if (after) after();
    return 1;
}

cli::App NewApp(const Services& services, std::string programName) {
    cli::App app;
    app.name = "auto-scaling";
    app.helpName = std::move(programName);
    const i18n::Translator& T = services.T;
    app.usage = T("Manage Nuvra Cloud auto-scaling service");
    app.version = "0.2.8";
    for (const auto& entry : commandTable()) {
        cli::CommandDef def;
        def.name = entry.name;
        def.usage = entry.usage;
        def.description = T(entry.description);
        for (const auto& f : entry.flags) def.flags.push_back({{f.name}, T(f.description), f.takesValue});
        const Runner run = entry.run;
        // The action copies Services, but the copy still refers to the caller's UI, so the App
        // must not be run after that object is gone.
        def.action = [services, run](cli::Context& c) { return run(services, c); };
        app.commands.push_back(std::move(def));
    }
    return app;
}

int Execute(plugin::Session& session, plugin::PluginContext& context, const std::vector<std::string>& arguments,
            const IO& io) {
    const terminal::Palette colors(session.Colors());
    const i18n::Translator& T = session.PluginTexts();
    terminal::terminalUI ui(io.in, io.out, io.err, colors, session.HostTexts(),
                            session.EastAsianWidth() ? terminal::AmbiguousWidth::Wide : terminal::AmbiguousWidth::Narrow);
    // Both checks come before the trace is opened and any client is made, so a refused run sends
    // no request. Login is checked first: a user with neither login nor space is told to log in.
    if (!context.IsLoggedIn()) {
        ui.Failed(T("Please log in before operating auto-scaling policy."));
        return 1;
    }
    if (!context.CF().HasTargetedSpace()) {
        ui.Failed(T("Please target a space first."));
        return 1;
    }
    // The environment variable wins; the host's own trace setting counts only when the variable is
    // empty.
    std::string traceSetting = skyloom::EnvTrace.Get();
    if (traceSetting.empty()) traceSetting = context.Trace();
    // Must come before the client is built, since the logging transport is given session.Trace()
    // there.
    session.OpenTrace(traceSetting);

    // The one client of this run: every request of the commands is traced. The
    // token requests go through the session's transport untraced.
    auto restClient = std::make_shared<rest::Client>(rest::NewClient());
    restClient->HTTPClient = std::make_shared<http::Client>(
        http::NewTraceLoggingTransport(session.Transport(!context.IsSSLDisabled()), session.Trace(), colors, session.HostTexts()));
    const std::string cfAPIEndpoint = context.CF().APIEndpoint();
    const std::string serviceEndpoint = api::autoscalingEndpoint(cfAPIEndpoint);
    auto apps = api::NewAppsRepository(restClient, context.CF(), cfAPIEndpoint, context.CF().CurrentSpace().GUID, colors, T);
    auto autoscaling = api::NewAutoscalingRepository(restClient, context.CF(), serviceEndpoint, colors, T);
    // Refers to objects local to this function, so it and the App made from it stay within this
    // call.
    const Services services{ui, *apps, *autoscaling, T};

    cli::App app = NewApp(services, session.ProgramName());
    // Stands in the program-name position, as argv[0] would; the user's arguments follow it.
    std::vector<std::string> args{"auto-scaling"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int status = app.Run(args, io.out, io.err);
    // Flushed here so that buffered output is written before the status goes back to the host.
    io.out.flush();
    return status;
}

int AutoScalingPlugin::Run(plugin::Session& session, plugin::PluginContext& context,
                           const std::vector<std::string>& arguments) {
    // Standard input as the terminal package reads it (one byte per read, so that
    // a password prompt can tell whether it is a terminal).
    return Execute(session, context, arguments, IO{terminal::Stdin(), std::cout, std::cerr});
}

}  // namespace as
