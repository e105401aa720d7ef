/*
 * Implements the helpers for POSIX systems, above all running a child program and capturing what
 * it does. Run chooses the executable, behind an emulator if one is set, and RunProgram builds a
 * fresh environment, connects the three standard streams and spawns the child. One poll loop then
 * feeds input and drains both outputs together, so that neither side waits forever on a full pipe,
 * and the child is reaped last.
 */
#include "testing/helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "testing/system_calls.h"

extern char** environ;

namespace testsupport {

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/as-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

void ReadZoneAgain() { ::tzset(); }

// A write to a pipe whose reader is gone then fails with EPIPE instead of killing the test
// program; RunProgram's input loop takes such a failure as the end of input. Ignored signals stay
// ignored across exec, so children spawned later inherit this.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

RunResult Run(const std::vector<std::string>& args, const RunOptions& opts) {
    const char* emulator = std::getenv("AS_TEST_EMULATOR");
    if (!emulator || !*emulator) return RunProgram(BinaryPath(), args, opts);
    std::vector<std::string> all;
    // The emulator's -0 option passes the wanted argv[0] on to the emulated program. With argv0
    // "as" and args {"x"}, the arguments become -0 as, the binary's path, x. The copied options
    // clear argv0 below so that the emulator runs under its own name.
    if (!opts.argv0.empty()) all = {"-0", opts.argv0};
    all.push_back(BinaryPath());
    all.insert(all.end(), args.begin(), args.end());
    RunOptions o = opts;
    o.argv0.clear();
    return RunProgram(emulator, all, o);
}

// Throws when the pipes, the terminal or the spawn cannot be set up; a child that runs and fails
// is reported through status instead.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string k = kv.substr(0, eq);
        // WINE*: the emulator of a Windows executable finds its prefix and server.
        if (k == "PATH" || k.rfind("ASAN_", 0) == 0 || k.rfind("UBSAN_", 0) == 0 || k == "TMPDIR" ||
            k.rfind("WINE", 0) == 0) {
            env[k] = kv.substr(eq + 1);
        }
    }
    env["HOME"] = "/nonexistent-home";  // never the machine's real home
    // Nor its language or time zone: a test that needs others sets them.
    env["LANG"] = "C.UTF-8";
    env["TZ"] = "UTC";
    // Applied last, so a test can replace or remove any variable set above, HOME and PATH
    // included.
    for (const auto& [k, v] : opts.env) {
        if (v) {
            env[k] = *v;
        } else {
            env.erase(k);
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, since growing the vector could move the
    // strings and leave them dangling. argvStrings below follows the same order.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvStrings{opts.argv0.empty() ? program : opts.argv0};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec leaves the child with only the copies made by dup2, which drops that flag. If
    // the child kept the write end of its own input, it would never see end of file.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    if (opts.stdoutTerminal) {
        // outPipe[0] is the terminal's master side, outPipe[1] its slave side.
        outPipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened only after these calls. O_NOCTTY on both opens keeps the
        // terminal from becoming the test program's controlling one.
        if (outPipe[0] < 0 || ::grantpt(outPipe[0]) || ::unlockpt(outPipe[0])) throw std::runtime_error("openpt failed");
        const char* slave = ::ptsname(outPipe[0]);
        outPipe[1] = slave ? ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (outPipe[1] < 0) throw std::runtime_error("cannot open the terminal's slave side");
    } else if (::pipe2(outPipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    pid_t pid;
    // The program path is used as given, with no PATH search. Failure comes back as the return
    // value, not in errno, hence strerror(rc) below.
    int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    // The parent then closes its copies of the child's ends; while it held a write end, reading
    // the outputs would never reach end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn failed: " + std::string(std::strerror(rc)));
    // Runs before any output is read, so a callback that waits for a child with a full pipe would
    // hang.
    if (opts.started) opts.started(pid);

    RunResult r;
    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, closing at once gives the child end of file. Otherwise the pipe becomes
    // non-blocking, so a large write takes what fits and returns to draining the outputs.
    if (opts.stdinData.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    // Ends when both outputs are closed, not when the child exits: a grandchild that still holds
    // one of them keeps this waiting.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                // Writes may be partial: if the pipe takes 65536 of 100000 bytes, the next pass
                // offers the remaining 34464.
                ssize_t w = ::write(inFd, opts.stdinData.data() + written, opts.stdinData.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == opts.stdinData.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // An error counts as the end too, because on Linux reading a terminal's master side
            // fails with EIO once the slave side is closed.
            if (got <= 0) {
                if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        }
    }
    // Still open when the child closed its outputs without taking all of its input.
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives 3, and death by SIGTERM (15) gives 143, which looks the same as a child
    // that exits with 143 itself.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

}  // namespace testsupport
