#pragma once
// A small command-line parser: one application with sub-commands, boolean and
// string flags, help and version output. Layouts and statuses are what the host's
// users know from other plugins, so they are kept exactly.
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct FlagDef {
    std::vector<std::string> names;  // first is the main name; no dashes
    std::string usage;
    bool takesValue = false;  // string flag
};

class Context {
public:
    const std::vector<std::string>& Args() const { return args_; }
    bool Bool(const std::string& name) const;
    std::string String(const std::string& name) const;
    bool IsSet(const std::string& name) const;

private:
    friend class App;
    friend class FlagSet;
    std::vector<std::string> args_;
    std::map<std::string, std::string> values_;  // by main name; bools as "true"/"false"
    const std::vector<FlagDef>* defs_ = nullptr;
    const FlagDef* find(const std::string& name) const;
};

struct CommandDef {
    std::string name;
    std::vector<std::string> aliases;
    std::string usage;        // shown after the name in lists and help
    std::string description;
    std::string argsUsage;
    std::vector<FlagDef> flags;
    // Returns the command's exit status.
    std::function<int(Context&)> action;
};

class App {
public:
    std::string name;
    std::string helpName;  // last element of the program path
    std::string usage;
    std::string version;
    std::vector<CommandDef> commands;

    // Runs the parser over args (args[0] is the program name). Returns the exit
    // status: the action's, or what the parser itself asks for (0, or 3 for an
    // unknown help topic).
    int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    std::string AppHelp() const;
    std::string CommandHelp(const CommandDef& c) const;
    const CommandDef* Find(const std::string& name) const;

private:
    int runCommand(const CommandDef& c, const std::vector<std::string>& rest, std::ostream& out);
    int showCommandHelp(const std::string& name, std::ostream& out, std::ostream& err);
};

// Aligns tab-separated cells into columns padded to the widest cell plus two.
std::string AlignTabs(const std::string& text);

}  // namespace cli
