// as-sandbox: a loopback stand-in for the Cloud Foundry API, the auto-scaling
// service and the UAA token service, and the login helper that points a temporary
// host configuration at it.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "login.h"
#include "sdk/common/file_helpers/file_helpers.h"
#include "server.h"
#include "state.h"
#include "util.h"

namespace {

// The USAGE delimiter is needed because the text itself contains a parenthesis followed by a
// quote, in the eval line, which would end a plain raw string.
constexpr const char* kUsage = R"USAGE(Usage:
  as-sandbox [serve] [--state FILE] [--host ADDR] [--port N] [--port-file FILE]
                     [--token-ttl SECONDS] [--tls [--cert FILE --key FILE]]
                     [--password TEXT] [--allow-remote]
  as-sandbox login --config-home DIR --url URL [--space NAME] [--password TEXT]
                   [--locale LOCALE] [--skip-ssl-validation] [--ca-cert FILE]

serve (the default) plays, on one port, the three services of the auto-scaling
plugin: the Cloud Foundry application query (/v2/...), the auto-scaling service
(/v1/autoscaler/..., /settings/policy/default) and the UAA token endpoint
(/oauth/token). It keeps its state in a JSON file (default ./as-sandbox-state.json,
created with sample data when missing) and survives restarts.

  --state FILE        the state file
  --host ADDR         address to listen on (default 127.0.0.1)
  --port N            port (default 0: any free port; the chosen one is printed)
  --port-file FILE    also write the chosen port to FILE
  --token-ttl SECONDS lifetime of access tokens (default 3600); the services answer
                      401 to expired tokens, and the plugin then refreshes them
  --tls               serve HTTPS with --cert/--key, or with a self-signed
                      certificate kept as STATE.cert.pem and STATE.key.pem
  --password TEXT     password of the user "sandbox-user" (default "sandbox", or
                      the variable AS_SANDBOX_PASSWORD)
  --allow-remote      allow an address other than a loopback one (then a password
                      must be given)

login writes DIR/config.json and DIR/.cf/config.json for "sandbox-user", logged in
and targeting the space (default "dev"), and prints the two export lines that point
the plugin at them:
  export NUVRACLOUD_CONFIG_HOME=DIR   the configuration home to use
  export AS_SERVER=URL                the auto-scaling service address; without it the
                                      plugin derives "ScalingAPI..." from the API
                                      address, which a loopback address cannot serve
So: eval "$(as-sandbox login --config-home DIR --url URL)"
)USAGE";

// Flag names are stored without their dashes.
struct Args {
    std::string command = "serve";
    std::map<std::string, std::string> values;
    std::set<std::string> switches;
};

// One list serves both commands: parse does not check which command a flag belongs to, and a
// command simply does not look up the others.
const std::set<std::string> kValueFlags = {"state", "host", "port", "port-file", "token-ttl", "cert", "key",
                                           "password", "config-home", "url", "space", "locale", "ca-cert"};
const std::set<std::string> kSwitches = {"tls", "allow-remote", "skip-ssl-validation", "help"};

// On failure returns nullopt with the reason in error; main adds the program's name and the usage
// text.
std::optional<Args> parse(int argc, char** argv, std::string& error) {
    Args a;
    int i = 1;
    // Only a first argument without a leading dash is taken as the command, so "as-sandbox --port
    // 8080" means serve.
    if (i < argc && argv[i][0] != '-') a.command = argv[i++];
    if (a.command != "serve" && a.command != "login") {
        error = "unknown command " + a.command;
        return std::nullopt;
    }
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument " + arg;
            return std::nullopt;
        }
        std::string name = arg.substr(2), value;
        bool hasValue = false;
        // Splits at the first '=', so "--password=a=b" gives the value "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // A switch takes no value: "--tls=1" fails this test, is not a value flag either, and ends
        // as an unknown flag.
        if (kSwitches.contains(name) && !hasValue) {
            a.switches.insert(name);
        } else if (kValueFlags.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    error = "--" + name + " needs a value";
                    return std::nullopt;
                }
                // The next argument is taken whatever it looks like, even when it is empty or
                // starts with dashes.
                value = argv[++i];
            }
            // A repeated flag keeps its last value; the LoginFailures test relies on this to
            // override --url.
            a.values[name] = value;
        } else {
            error = "unknown flag --" + name;
            return std::nullopt;
        }
    }
    return a;
}

// The whole text must be a decimal number within lo to hi. from_chars stops at the first character
// it cannot use, so the comparison of p with the end rejects "80x"; an empty text and a value too
// large for 64 bits come back as errors in ec.
std::optional<std::int64_t> number(const std::string& s, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// The fallback applies only when the flag is absent; a flag given with an empty value returns that
// empty value.
std::string valueOr(const Args& a, const std::string& name, std::string fallback) {
    auto it = a.values.find(name);
    return it == a.values.end() ? fallback : it->second;
}

// The flag goes before the variable, and an empty variable counts as unset. nullopt tells the
// caller that the built-in default is still in force, which serve needs to know for
// --allow-remote.
std::optional<std::string> password(const Args& a) {
    if (auto it = a.values.find("password"); it != a.values.end()) return it->second;
    if (const char* env = std::getenv("AS_SANDBOX_PASSWORD"); env && *env) return std::string(env);
    return std::nullopt;
}

// Returns the status so that callers can report and leave in one statement. Status 2 is for a
// command line that cannot be used, 1 for something that failed while running.
int fail(const std::string& text, int status = 1) {
    std::cerr << "as-sandbox: " << text << '\n';
    return status;
}

// The command line is checked before the state file is opened, so a refusal with status 2 leaves
// that file untouched.
int serve(const Args& a) {
    sandbox::ServerOptions o;
    o.host = valueOr(a, "host", o.host);
    auto port = number(valueOr(a, "port", "0"), 0, 65535);
    if (!port) return fail("--port must be a number from 0 to 65535", 2);
    o.port = static_cast<int>(*port);
    // The upper limit is one year, 365 * 24 * 3600 = 31536000; the message below repeats the
    // number and has to change with it.
    auto ttl = number(valueOr(a, "token-ttl", "3600"), 1, 365LL * 24 * 3600);
    if (!ttl) return fail("--token-ttl must be a number of seconds from 1 to 31536000", 2);
    o.service.accessTokenTtl = *ttl;
    o.allowRemote = a.switches.contains("allow-remote");
    auto pw = password(a);
    if (o.allowRemote && !pw) {
        return fail("--allow-remote needs a password of your own (--password or AS_SANDBOX_PASSWORD)", 2);
    }
    if (pw) o.service.password = *pw;
    const std::string state = valueOr(a, "state", "as-sandbox-state.json");
    o.tls = a.switches.contains("tls");
    // Looks at which flags were given, not at their values: once the defaults below are filled in,
    // the two cases can no longer be told apart. With the state file s.json the defaults are
    // s.json.cert.pem and s.json.key.pem.
    const bool cert = a.values.contains("cert"), key = a.values.contains("key");
    if (cert != key) return fail("--cert and --key go together", 2);
    if ((cert || key) && !o.tls) return fail("--cert and --key need --tls", 2);
    o.certFile = valueOr(a, "cert", state + ".cert.pem");
    o.keyFile = valueOr(a, "key", state + ".key.pem");

    // Signals are taken by one thread of their own; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Must come before Server::Start, because new threads inherit the mask of the one that creates
    // them. A thread without the mask could receive the signal and end the process at once, past
    // the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a client that has gone away raises SIGPIPE, which would end the process by
    // default; ignored, it leaves the write to fail with an error.
    signal(SIGPIPE, SIG_IGN);

    // Declared before the server, which works on this store: locals are destroyed in reverse
    // order, so the server is gone first.
    auto store = sandbox::StateStore::Open(state);
    if (!store) return fail(store.error().Text());
    auto server = sandbox::Server::Start(**store, o);
    if (!server) return fail(server.error().Text());
    const std::string url = (*server)->url();
    // Written only after Start has returned, when the port is known and connections are accepted,
    // so whoever reads the file can connect at once.
    if (auto it = a.values.find("port-file"); it != a.values.end()) {
        if (auto st = file_helpers::WriteFileAtomic(it->second, std::to_string((*server)->port()) + "\n", 0644); !st) {
            (*server)->Stop();
            return fail(st.error().Text());
        }
    }
    std::cout << "as-sandbox listening on " << url << '\n'
              << "  state file: " << state << '\n'
              << "  access tokens expire after " << *ttl << " seconds\n";
    if (o.tls) std::cout << "  certificate: " << o.certFile << '\n';
    // The flush matters when stdout is a pipe or a file: the process now waits, and the lines
    // would otherwise stay in the buffer.
    std::cout << "  log in with: as-sandbox login --config-home DIR --url " << url
              << (o.tls ? " --ca-cert " + o.certFile : std::string()) << '\n'
              << std::flush;

    // sigwait takes the signal in an ordinary thread, so the stop request is not bound by the
    // limits on signal handlers. A signal that came during startup is still pending and is taken
    // here.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        (*server)->RequestStop();
    });
    (*server)->Wait();
    // The thread refers to the local signal set and server, so it must end before this function
    // returns.
    waiter.join();
    std::cout << "as-sandbox stopped\n";
    return 0;
}

int login(const Args& a) {
    sandbox::LoginOptions o;
    o.configHome = valueOr(a, "config-home", "");
    o.url = valueOr(a, "url", "");
    if (o.configHome.empty() || o.url.empty()) return fail("login needs --config-home DIR and --url URL", 2);
    o.space = valueOr(a, "space", o.space);
    // Same sources as in serve, so one exported variable gives both commands the same password;
    // with neither source the default of LoginOptions stays.
    if (auto pw = password(a)) o.password = *pw;
    o.locale = valueOr(a, "locale", "");
    o.skipSslValidation = a.switches.contains("skip-ssl-validation");
    o.caCert = valueOr(a, "ca-cert", "");
    auto r = sandbox::Login(o);
    if (!r) return fail("login failed: " + r.error().Text());
    // Messages for people go to stderr, because stdout is meant for eval and may hold nothing but
    // the export lines.
    std::cerr << "Logged in to " << r->url << " as " << r->user << ", targeting space " << r->space << " of org "
              << r->organization << ".\n"
              << "Wrote " << r->mainFile << " and " << r->cfFile << ".\n";
    // Prints the address from the result, which has lost its trailing slashes, not the one typed.
    std::cout << "export NUVRACLOUD_CONFIG_HOME=" << sandbox::ShellQuote(o.configHome) << '\n'
              << "export AS_SERVER=" << sandbox::ShellQuote(r->url) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto a = parse(argc, argv, error);
    if (!a) {
        std::cerr << "as-sandbox: " << error << "\n\n" << kUsage;
        return 2;
    }
    // Comes before the command runs, so "login --help" works without the flags that login
    // requires.
    if (a->switches.contains("help")) {
        std::cout << kUsage;
        return 0;
    }
    // Exceptions from the libraries end as a message and status 1 instead of terminating the
    // process.
    try {
        return a->command == "login" ? login(*a) : serve(*a);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
