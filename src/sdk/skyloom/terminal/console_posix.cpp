/*
 * Answers the terminal questions with POSIX calls and reads bytes and passwords from a descriptor.
 * ReadPassword saves the terminal mode, arms a signal handler and a restoring guard, and only then
 * turns echo off and collects bytes through ReadByte up to the newline. The saved mode comes back
 * through the guard on return, or through the handler when a signal ends the process.
 */
#include "sdk/skyloom/terminal/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace terminal {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool EastAsianWidth() { return false; }

std::unique_ptr<ConsoleOutput> OpenConsoleOutput(int) { return nullptr; }

// A non-null object with nothing to undo.
std::unique_ptr<ConsoleStreams> InstallConsoleStreams() { return std::make_unique<ConsoleStreams>(); }

namespace {
std::string readErrorText(int err) { return "read: " + std::system_category().message(err); }
}  // namespace

ByteRead ReadByte(int fd) {
    char c = 0;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return {ByteRead::Data, c, {}};
        if (n == 0) return {ByteRead::End, 0, {}};
        // A signal that arrives before any data is no failure, so the read is tried again.
        if (errno != EINTR) return {ByteRead::Failed, 0, readErrorText(errno)};
    }
}

namespace {

// A signal handler receives only the signal number, so it finds the descriptor and mode here.
// There is one slot, so password reads must not overlap.
int watchedFd = -1;
termios watchedMode{};

// Limited to calls that are async-signal-safe; _exit runs no destructors or exit handlers and
// flushes no streams.
extern "C" void restoreModeAndExit(int) {
    ::tcsetattr(watchedFd, TCSANOW, &watchedMode);
    ::_exit(2);
}

// While alive, an interrupt or termination signal puts the terminal back into the
// saved mode and ends the process with status 2, so the user's shell is not left
// without echo.
class SignalWatch {
public:
    SignalWatch(int fd, const termios& mode) {
        // Filled in before the handlers are installed, since a signal may arrive right after.
        watchedFd = fd;
        watchedMode = mode;
        struct sigaction sa {};
        sa.sa_handler = restoreModeAndExit;
        sigemptyset(&sa.sa_mask);
        // Each signal is blocked while the other's handler runs, so the restore is not interrupted
        // halfway.
        sigaddset(&sa.sa_mask, SIGINT);
        sigaddset(&sa.sa_mask, SIGTERM);
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~SignalWatch() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Puts the saved terminal mode back when the read ends, however it ends.
class ModeRestorer {
public:
    ModeRestorer(int fd, const termios& mode) : fd_(fd), mode_(mode) {}
    ~ModeRestorer() { ::tcsetattr(fd_, TCSANOW, &mode_); }
    ModeRestorer(const ModeRestorer&) = delete;
    ModeRestorer& operator=(const ModeRestorer&) = delete;

private:
    int fd_;
    termios mode_;
};

}  // namespace

types::Result<std::string> ReadPassword(int fd) {
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return types::Fail(std::system_category().message(errno));
    SignalWatch watch(fd, saved);
    // Declared after the watch and so destroyed before it: the mode is back before the old signal
    // handlers return.
    ModeRestorer restore(fd, saved);

    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;  // line editing and Ctrl-C keep working
    // Carriage return arrives as newline, which the loop below needs to see the end of the line.
    quiet.c_iflag |= ICRNL;
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return types::Fail(std::system_category().message(errno));

    std::string line;
    for (;;) {
        ByteRead b = ReadByte(fd);
        if (b.state == ByteRead::Failed) return types::Fail(b.error);
        // Input that ends before a newline fails, even if some characters were already read.
        if (b.state == ByteRead::End) return types::Fail("EOF");
        if (b.value == '\n') break;
        line.push_back(b.value);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace terminal
