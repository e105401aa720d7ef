#pragma once
// Test helpers: temporary directories, scoped environment variables, and running
// the built executable as a user would (arguments, environment, standard input).
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR, removed with everything in it on destruction.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Clears the proxy variables and the trust-store overrides for the scope, so that
// requests to loopback servers go direct whatever the machine's environment says.
struct NoProxyEnv {
    ScopedEnv a{"http_proxy", std::nullopt}, b{"HTTP_PROXY", std::nullopt}, c{"https_proxy", std::nullopt},
        d{"HTTPS_PROXY", std::nullopt}, e{"all_proxy", std::nullopt}, f{"ALL_PROXY", std::nullopt},
        g{"no_proxy", std::nullopt}, h{"NO_PROXY", std::nullopt}, i{"SSL_CERT_FILE", std::nullopt},
        j{"SSL_CERT_DIR", std::nullopt};
};

// Sets TZ for the scope and makes the C library read it again (before and after).
class ScopedZone {
public:
    explicit ScopedZone(const char* zone);
    ~ScopedZone();

private:
    std::optional<ScopedEnv> env_;  // reset before the library reads TZ again
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    // Variables to set; a nullopt value removes the variable. The child starts from
    // a clean environment: PATH is copied, LANG is C.UTF-8 and TZ is UTC, HOME,
    // proxies and the config variables are never inherited, so a run sees neither
    // the machine's real files nor its settings.
    std::map<std::string, std::optional<std::string>> env;
    std::string stdinData;
    std::string argv0;  // program path to pass; defaults to the binary's path
    // Standard output on a pseudo-terminal instead of a pipe; `out` then holds what
    // the terminal passed on (line feeds as "\r\n").
    bool stdoutTerminal = false;
    // Called with the child's process id as soon as it runs (from the calling thread).
    std::function<void(pid_t)> started;
};

// Runs the built auto-scaling executable (or another program) and collects its output.
// Run() starts the executable through the program AS_TEST_EMULATOR names when it is
// set (qemu for another architecture's executable).
RunResult Run(const std::vector<std::string>& args, const RunOptions& opts = {});
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts = {});

// Path of the built executable, or the one AS_TEST_BINARY names.
std::string BinaryPath();

}  // namespace testsupport
