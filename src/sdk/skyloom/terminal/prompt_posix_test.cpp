// Prompts over descriptors: pipes, the process's standard input and pseudo
// terminals, which only POSIX has.
#include "sdk/skyloom/terminal/prompt.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>

#include "sdk/skyloom/terminal/ui.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace terminal {
namespace {

// ---- descriptors: pipes, the process's standard input, terminals ----

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    // closeWrite leaves -1 behind, so an end that was closed early is not closed a second time
    // here.
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    // The tests write before anything reads, so the text has to fit in the pipe's own buffer; a
    // longer one would block here for good.
    void write(std::string_view s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void closeWrite() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    // Reads until end of file, which a pipe reports only when every copy of its write end is
    // closed. Call closeWrite first, or this never returns.
    std::string readAll() {
        std::string s;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
    int fds[2] = {-1, -1};
};

TEST(PromptFdTest, AnswersFromAPipeLeaveTheRestUnread) {
    Pipe p;
    p.write("first\n2\nleft for others\n");
    p.closeWrite();
    FdInput in(p.fds[0]);
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
    auto a = ui.Ask("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, "first");
    int n = 0;
    ASSERT_TRUE(ui.Prompt("N").Resolve(&n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out.str(), "A> first\nN (0)> 2\n");
    // Reading the pipe directly shows that FdInput took no byte past the second line feed,
    // although one object served both questions.
    EXPECT_EQ(p.readAll(), "left for others\n");
}

TEST(PromptFdTest, ReadErrorIsReported) {
    testsupport::ScopedTempDir dir;
    // A directory can be opened for reading, but read on it fails with EISDIR. That gives a
    // repeatable read error that is not end of input.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    FdInput in(fd);
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
    auto a = ui.Ask("A");
    ::close(fd);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().message, "Could not read from input: read: Is a directory");
}

// std::cin sits on a stdio buffer that reads ahead; the prompt must not, so a
// child process with a pipe as its standard input shows what is left after two
// questions.
TEST(PromptFdTest, StandardInputIsReadOneLineAtATime) {
    Pipe input, result;
    input.write("one\nyes\nleft\n");
    input.closeWrite();
    // The child can replace its standard input without disturbing the test process, and it reports
    // back through the result pipe it inherits.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(input.fds[0], STDIN_FILENO);
        std::ostringstream out, err;
        terminalUI ui(std::cin, out, err, Palette{}, testsupport::HostEnglish());
        auto a = ui.Ask("A");
        auto b = ui.Confirm("B");
        char buf[64];
        // A raw read sees only what no stream has buffered, so "left\n" arrives here only if the
        // two questions took exactly their own lines.
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A "?" marks a question that failed, so the parent's comparison shows which of the three
        // parts went wrong.
        std::string report = (a ? *a : "?") + "|" + (b && *b ? "true" : "?") + "|" +
                             std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
        (void)!::write(result.fds[1], report.data(), report.size());
        ::_exit(0);
    }
    // The parent holds a copy of the write end too; while it stays open, readAll would wait even
    // after the child has exited.
    result.closeWrite();
    EXPECT_EQ(result.readAll(), "one|true|left\n");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Stands in for a user's terminal: tests type and read the echo on master, while the prompt reads
// from slave. The settings belong to the terminal itself, so localFlags sees changes made by
// another thread or process.
class PseudoTerminal {
public:
    PseudoTerminal() {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        ::tcgetattr(slave, &t);
        // Echo is forced on so that waitForNoEcho cannot succeed before the prompt has acted. The
        // original settings are read after this change, as the state to be restored.
        t.c_lflag |= ECHO | ICANON | ISIG;
        ::tcsetattr(slave, TCSANOW, &t);
        ::tcgetattr(slave, &original);
    }
    ~PseudoTerminal() {
        ::close(master);
        ::close(slave);
    }
    tcflag_t localFlags() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t.c_lflag;
    }
    // Waits until the reader has switched echo off; false after five seconds.
    bool waitForNoEcho() const {
        for (int i = 0; i < 500; ++i) {
            if ((localFlags() & ECHO) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Whatever the terminal has sent back (echo), without waiting for more.
    std::string drain() const {
        std::string s;
        // In non-blocking mode an empty terminal makes read return -1, which ends the loop; the
        // old flags are put back afterwards.
        int flags = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char buf[256];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        ::fcntl(master, F_SETFL, flags);
        return s;
    }

    int master = -1, slave = -1;
    termios original{};
};

TEST(PasswordTest, ReadWithoutEchoOnATerminalAndModeRestored) {
    PseudoTerminal pty;
    FdInput in(pty.slave);
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());

    types::Result<std::string> answer = types::Fail("not run");
    // AskForPassword blocks until a line arrives, so it runs in its own thread while this one
    // types.
    std::thread reader([&] { answer = ui.AskForPassword("Password"); });
    // Typing before echo is off would put the password in the echoed text and fail the check
    // below.
    bool quiet = pty.waitForNoEcho();
    if (quiet) {
        EXPECT_EQ(::write(pty.master, " s3cret \n", 9), 9);
    } else {
        // A std::thread destroyed while joinable ends the process, so the reader must be released
        // and joined before ASSERT_TRUE(quiet) may leave the test.
        EXPECT_EQ(::write(pty.master, "\n", 1), 1);  // let the reader finish
    }
    reader.join();
    ASSERT_TRUE(quiet);

    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, " s3cret ");  // not trimmed
    EXPECT_EQ(pty.drain().find("s3cret"), std::string::npos);
    EXPECT_EQ(pty.localFlags(), pty.original.c_lflag);
    // The user's line feed is not echoed in this mode, so the prompt writes one itself.
    EXPECT_EQ(out.str(), "Password> \n");

    // Without hidden input the terminal echoes, and the prompt does not echo again.
    std::thread asker([&] { answer = ui.Ask("Name"); });
    EXPECT_EQ(::write(pty.master, "bob\n", 4), 4);
    asker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "bob");
    EXPECT_NE(pty.drain().find("bob"), std::string::npos);
    EXPECT_EQ(out.str(), "Password> \nName> ");
}

TEST(PasswordTest, SignalRestoresModeAndExitsWithStatusTwo) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        PseudoTerminal pty;
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // If the read returns, the child exits with 0 or 1, which cannot be mistaken for the
        // expected 2.
        if (pid == 0) {
            FdInput in(pty.slave);
            std::ostringstream out, err;
            terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
            auto answer = ui.AskForPassword("Password");
            ::_exit(answer ? 0 : 1);
        }
        // A signal sent before the child reaches the hidden read could meet the default action and
        // kill it, leaving no exit status.
        bool quiet = pty.waitForNoEcho();
        EXPECT_TRUE(quiet);
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(pty.localFlags(), pty.original.c_lflag);
    }
}

TEST(PasswordTest, SignalHandlersAreGivenBackAfterTheRead) {
    PseudoTerminal pty;
    FdInput in(pty.slave);
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    // The line waits in the terminal's queue, so no second thread is needed. This relies on the
    // switch to hidden input keeping pending input; discarding it would leave the read waiting.
    EXPECT_EQ(::write(pty.master, "x\n", 2), 2);
    ASSERT_TRUE(ui.AskForPassword("P"));
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace terminal
