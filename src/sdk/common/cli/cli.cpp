/*
 * Parses a command line, runs the matching command and lays out the help texts. App::Run reads the
 * global flags up to the first argument that is not a flag, takes that as the command and hands
 * the rest to runCommand, which parses again with the command's own flags and calls its action
 * with the filled Context. Usage errors go to the normal output with status 1, an unknown command
 * or topic to the error stream with status 3. Help is written with tabs between the columns, and
 * AlignTabs turns them into spaces.
 */
#include "sdk/common/cli/cli.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace cli {

namespace {

const FlagDef kHelpFlag{{"help", "h"}, "show help", false};
const FlagDef kVersionFlag{{"version", "v"}, "print the version", false};

// Gives one row of an option table, such as "--help, -h<tab>show help": one-letter names get one
// dash, longer ones two. The tab marks the column for AlignTabs.
std::string flagText(const FlagDef& f) {
    std::string s;
    for (size_t i = 0; i < f.names.size(); ++i) {
        if (i) s += ", ";
        s += f.names[i].size() == 1 ? "-" : "--";
        s += f.names[i];
    }
    if (f.takesValue) s += " value";
    return s + "\t" + f.usage;
}

struct ParseError {
    std::string text;
};

}  // namespace

// Any of a flag's names leads to the same definition. Values are stored under its first name, so
// -h and --help share one entry. Without a parse there are no definitions, and the getters report
// the flag as absent.
const FlagDef* Context::find(const std::string& name) const {
    if (defs_ == nullptr) return nullptr;
    for (const auto& d : *defs_) {
        if (std::find(d.names.begin(), d.names.end(), name) != d.names.end()) return &d;
    }
    return nullptr;
}

bool Context::Bool(const std::string& name) const {
    const FlagDef* d = find(name);
    if (d == nullptr) return false;
    auto it = values_.find(d->names[0]);
    return it != values_.end() && it->second == "true";
}

std::string Context::String(const std::string& name) const {
    const FlagDef* d = find(name);
    if (d == nullptr) return {};
    auto it = values_.find(d->names[0]);
    return it == values_.end() ? std::string() : it->second;
}

// Tells a flag given with an empty value from one not given: after "--start-time=" this is true,
// while String returns an empty text in both cases.
bool Context::IsSet(const std::string& name) const {
    const FlagDef* d = find(name);
    return d != nullptr && values_.count(d->names[0]) > 0;
}

// Flag parsing in the usual single-dash-or-double-dash style: flags until the first
// argument that is not one, "--" ends the flags, a string flag takes "=value" or the
// next argument whatever it looks like.
class FlagSet {
public:
    // Keeps a reference, so the definitions must outlive this object and also the Context, which
    // gets a pointer to them in Parse.
    explicit FlagSet(const std::vector<FlagDef>& defs) : defs_(defs) {}

    // Fills the context, or returns the error text for the caller to print with the usage. On an
    // error, flags read earlier stay set and the remaining arguments are not stored.
    std::optional<ParseError> Parse(std::vector<std::string> args, Context& ctx) {
        ctx.defs_ = &defs_;
        size_t i = 0;
        while (i < args.size()) {
            const std::string& s = args[i];
            // An empty argument or a single "-" counts as positional and ends the flags.
            if (s.size() < 2 || s[0] != '-') break;
            size_t minuses = 1;
            if (s[1] == '-') {
                minuses = 2;
                if (s.size() == 2) {  // "--" terminates the flags
                    ++i;
                    break;
                }
            }
            std::string name = s.substr(minuses);
            // Refuses "---x" and "--=x", where no name follows the dashes.
            if (name.empty() || name[0] == '-' || name[0] == '=') return ParseError{"bad flag syntax: " + s};
            ++i;
            std::optional<std::string> value;
            if (auto eq = name.find('='); eq != std::string::npos) {
                // The value must be taken before the name is shortened. Only the first "="
                // separates, so "--p=a=b" gives the value "a=b".
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            const FlagDef* d = ctx.find(name);
            if (d == nullptr) return ParseError{"flag provided but not defined: -" + name};
            if (!d->takesValue) {
                if (value) {
                    auto b = parseBool(*value);
                    if (!b) return ParseError{"invalid boolean value \"" + *value + "\" for -" + name + ": parse error"};
                    ctx.values_[d->names[0]] = *b ? "true" : "false";
                } else {
                    // A flag without a value never takes the next argument: in "--json false" the
                    // word "false" is positional. Switching it off needs "--json=false".
                    ctx.values_[d->names[0]] = "true";
                }
                continue;
            }
            if (!value) {
                if (i >= args.size()) return ParseError{"flag needs an argument: -" + name};
                value = args[i++];
            }
            // A repeated flag overwrites the earlier value, so the last one counts.
            ctx.values_[d->names[0]] = *value;
        }
        ctx.args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return std::nullopt;
    }

private:
    static std::optional<bool> parseBool(const std::string& v) {
        if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
        if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
        return std::nullopt;
    }
    const std::vector<FlagDef>& defs_;
};

// Replaces the first tab of each line with spaces so that the text after it lines up. Adjacent
// lines with a tab form a block with its own width; a line without one is copied unchanged and
// ends the block. Widths are counted in bytes.
std::string AlignTabs(const std::string& text) {
    std::vector<std::string> lines;
    {
        std::string cur;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        lines.push_back(cur);  // text after the last line feed (often empty)
    }
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].find('\t') == std::string::npos) {
            out += lines[i];
            // Line feeds go only between the pieces, so the text ends as it came in: "a\n" splits
            // into "a" and an empty piece and is joined to "a\n" again.
            if (i + 1 < lines.size()) out.push_back('\n');
            ++i;
            continue;
        }
        // A block of consecutive lines with a first cell shares one column width.
        size_t j = i, width = 0;
        while (j < lines.size() && lines[j].find('\t') != std::string::npos) {
            width = std::max(width, lines[j].find('\t'));
            ++j;
        }
        for (size_t k = i; k < j; ++k) {
            size_t tab = lines[k].find('\t');
            std::string cell = lines[k].substr(0, tab);
            // Two spaces follow the widest cell: with first cells of 3 and 5 characters, both
            // second cells start after 7.
            cell.resize(width + 2, ' ');
            out += cell;
            out += lines[k].substr(tab + 1);  // the last cell is never padded
            if (k + 1 < lines.size()) out.push_back('\n');
        }
        i = j;
    }
    return out;
}

// Registered commands come first; the built-in help entry is the fallback, so a search for "help"
// is never null and may be dereferenced. The entry is static because a pointer to it is returned.
const CommandDef* App::Find(const std::string& n) const {
    for (const auto& c : commands) {
        if (c.name == n || std::find(c.aliases.begin(), c.aliases.end(), n) != c.aliases.end()) return &c;
    }
    if (n == "help" || n == "h") {
        static const CommandDef help{"help", {"h"}, "Shows a list of commands or help for one command", "", "[command]", {}, {}};
        return &help;
    }
    return nullptr;
}

std::string App::AppHelp() const {
    std::ostringstream s;
    s << "NAME:\n   " << name << " - " << usage << "\n\n";
    s << "USAGE:\n   " << helpName << " [global options] command [command options] [arguments...]\n\n";
    s << "VERSION:\n   " << version << "\n\n";
    s << "COMMANDS:";
    for (const auto& c : commands) s << "\n     " << c.name << "\t" << c.usage;
    // Run handles help itself, so it is not among the registered commands and needs its own row.
    s << "\n     help, h\tShows a list of commands or help for one command";
    s << "\n\nGLOBAL OPTIONS:\n   " << flagText(kHelpFlag) << "\n   " << flagText(kVersionFlag) << "\n";
    return AlignTabs(s.str());
}

std::string App::CommandHelp(const CommandDef& c) const {
    std::string hn = helpName + " " + c.name;
    std::ostringstream s;
    s << "NAME:\n   " << hn << " - " << c.usage << "\n\n";
    s << "USAGE:\n   " << hn << (c.flags.empty() ? "" : " [command options]") << " "
      << (c.argsUsage.empty() ? "[arguments...]" : c.argsUsage);
    if (!c.description.empty()) s << "\n\nDESCRIPTION:\n   " << c.description;
    if (!c.flags.empty()) {
        s << "\n\nOPTIONS:\n   ";
        // The indent after each flag serves the next one; after the last it leaves a line of three
        // spaces, which is part of the expected layout.
        for (const auto& f : c.flags) s << flagText(f) << "\n   ";
    }
    s << "\n";
    return AlignTabs(s.str());
}

// Also the end of the road for an unknown command in Run. The topic "help" prints the application
// help, not the help command's own.
int App::showCommandHelp(const std::string& n, std::ostream& out, std::ostream& err) {
    const CommandDef* c = Find(n);
    if (c == nullptr) {
        // Empties the normal output first, so that the texts keep their order when both streams
        // lead to the same place.
        out.flush();
        err << "No help topic for '" << n << "'\n";
        err.flush();
        return 3;
    }
    if (c->name == "help") {
        out << AppHelp();
    } else {
        out << CommandHelp(*c);
    }
    out.flush();
    return 0;
}

int App::runCommand(const CommandDef& c, const std::vector<std::string>& rest, std::ostream& out) {
    // Flags may follow the positional arguments: parse from the first flag on and
    // put the arguments that stood before it after whatever the flags leave over.
    std::vector<FlagDef> defs = c.flags;
    // The help flag is added to a copy, so each command understands --help while its own usage
    // text does not list it. The copy must be complete before FlagSet refers to it, and it lives
    // until the action returns.
    defs.push_back(kHelpFlag);
    std::vector<std::string> ordered = rest;
    // Indices into rest, -1 for none. The search stops at the terminator, so a first flag always
    // stands before it and the ranges below are valid.
    std::ptrdiff_t firstFlag = -1, terminator = -1;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--") {
            terminator = static_cast<std::ptrdiff_t>(i);
            break;
        }
        if (rest[i] == "-") continue;
        if (!rest[i].empty() && rest[i][0] == '-' && firstFlag == -1) firstFlag = static_cast<std::ptrdiff_t>(i);
    }
    // {"myapp", "--json"} becomes {"--json", "myapp"}; without this, Parse would stop at "myapp"
    // and miss the flag.
    if (firstFlag > -1) {
        std::vector<std::string> regular(rest.begin(), rest.begin() + firstFlag);
        std::vector<std::string> flagArgs;
        if (terminator > -1) {
            flagArgs.assign(rest.begin() + firstFlag, rest.begin() + terminator);
            // The terminator moves along with what follows it: {"a", "-p", "f", "--", "-x"}
            // becomes {"-p", "f", "a", "--", "-x"}, and Parse stops at "a", so -x is not read as a
            // flag.
            regular.insert(regular.end(), rest.begin() + terminator, rest.end());
        } else {
            flagArgs.assign(rest.begin() + firstFlag, rest.end());
        }
        ordered = flagArgs;
        ordered.insert(ordered.end(), regular.begin(), regular.end());
    }
    Context ctx;
    FlagSet fs(defs);
    if (auto e = fs.Parse(ordered, ctx)) {
        out << "Incorrect Usage: " << e->text << "\n\n" << CommandHelp(c);
        out.flush();
        return 1;
    }
    // Checked before the action, so asking for help never runs the command.
    if (ctx.Bool("help")) {
        out << CommandHelp(c);
        out.flush();
        return 0;
    }
    // The action's result becomes the exit status. The context points to the local definitions, so
    // it must not be kept beyond the call.
    return c.action ? c.action(ctx) : 0;
}

int App::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Drops the program name; an empty list has none, and the offset of 0 avoids stepping past its
    // end.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    std::vector<FlagDef> globals{kHelpFlag, kVersionFlag};
    Context ctx;
    FlagSet fs(globals);
    // Parsing stops at the command name, so the command's own flags stay among the positional
    // arguments, untouched: "history-show --help" is not taken for the global help.
    if (auto e = fs.Parse(rest, ctx)) {
        out << "Incorrect Usage. " << e->text << "\n\n" << AppHelp();
        out.flush();
        return 1;
    }
    if (ctx.Bool("help")) {
        out << AppHelp();
        out.flush();
        return 0;
    }
    if (ctx.Bool("version")) {
        out << name << " version " << version << "\n";
        out.flush();
        return 0;
    }
    const auto& positional = ctx.Args();
    if (positional.empty()) {
        out << AppHelp();
        out.flush();
        return 0;
    }
    const std::string& cmd = positional[0];
    std::vector<std::string> tail(positional.begin() + 1, positional.end());
    if (cmd == "help" || cmd == "h") {
        // The help command has only the help flag; its first argument names a topic.
        Context hctx;
        std::vector<FlagDef> hdefs{kHelpFlag};
        FlagSet hfs(hdefs);
        if (auto e = hfs.Parse(tail, hctx)) {
            out << "Incorrect Usage: " << e->text << "\n\n" << CommandHelp(*Find("help"));
            out.flush();
            return 1;
        }
        // "help --help" describes the help command itself; "help" alone describes the application.
        if (hctx.Args().empty() || hctx.Bool("help")) {
            if (hctx.Bool("help")) {
                out << CommandHelp(*Find("help"));
            } else {
                out << AppHelp();
            }
            out.flush();
            return 0;
        }
        return showCommandHelp(hctx.Args()[0], out, err);
    }
    for (const auto& c : commands) {
        if (c.name == cmd || std::find(c.aliases.begin(), c.aliases.end(), cmd) != c.aliases.end()) {
            return runCommand(c, tail, out);
        }
    }
    // Neither a registered command nor help, so this reports that there is no such topic and
    // returns 3.
    return showCommandHelp(cmd, out, err);
}

}  // namespace cli
