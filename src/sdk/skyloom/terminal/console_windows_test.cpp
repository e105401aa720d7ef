// The console side of the terminal unit against the real Windows API: what is a
// console and what is not, and a console of the test's own for colours, the width
// mode and the password read.
#include "sdk/skyloom/terminal/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/translators.h"

namespace terminal {
namespace {

TEST(ConsoleWindowsTest, PipesFilesAndNulAreNotConsoles) {
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::_pipe(pipe, 256, _O_BINARY), 0);
    EXPECT_FALSE(IsTerminal(pipe[0]));
    EXPECT_FALSE(IsTerminal(pipe[1]));
    EXPECT_EQ(OpenConsoleOutput(pipe[1]), nullptr);
    ::_close(pipe[0]);
    ::_close(pipe[1]);

    // The C runtime counts NUL as a terminal, being a character device.
    int nul = ::_open("NUL", _O_RDWR | _O_BINARY);
    ASSERT_GE(nul, 0);
    EXPECT_NE(::_isatty(nul), 0);
    EXPECT_FALSE(IsTerminal(nul));
    EXPECT_EQ(OpenConsoleOutput(nul), nullptr);
    ::_close(nul);

    EXPECT_FALSE(IsTerminal(-1));
}

// Input that is not a console reads as on POSIX: a byte at a time, nothing after
// the answer consumed, and a failed read reported with the C runtime's text.
TEST(ConsoleWindowsTest, AnswersFromAPipeLeaveTheRestUnread) {
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::_pipe(pipe, 256, _O_BINARY), 0);
    const std::string text = "first\r\n2\nleft for others\n";
    ASSERT_EQ(::_write(pipe[1], text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ::_close(pipe[1]);
    FdInput in(pipe[0]);
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
    auto a = ui.Ask("A");
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(*a, "first");
    int n = 0;
    ASSERT_TRUE(ui.Prompt("N").Resolve(&n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out.str(), "A> first\nN (0)> 2\n");  // a pipe's answers are shown
    char rest[64];
    const int got = ::_read(pipe[0], rest, sizeof rest);
    EXPECT_EQ(std::string(rest, got > 0 ? static_cast<std::size_t>(got) : 0), "left for others\n");
    ::_close(pipe[0]);

    int writeOnly[2] = {-1, -1};
    ASSERT_EQ(::_pipe(writeOnly, 256, _O_BINARY), 0);
    FdInput wrongEnd(writeOnly[1]);
    terminalUI ui2(wrongEnd, out, err, Palette{}, testsupport::HostEnglish());
    auto b = ui2.Ask("B");
    ::_close(writeOnly[0]);
    ::_close(writeOnly[1]);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message, "Could not read from input: read: Bad file descriptor");
}

// The console the tests run on, opened by name so that it does not matter where
// the standard streams go; one of the test's own when it has none. Its state is
// put back after each test.
class OwnConsole : public ::testing::Test {
protected:
    void SetUp() override {
        out = open(L"CONOUT$");
        DWORD mode = 0;
        if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
            if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
            ::FreeConsole();
            allocated = ::AllocConsole() != 0;
            out = open(L"CONOUT$");
        }
        if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
            GTEST_SKIP() << "no console to test on (Wine makes one only when started on a terminal)";
        }
        in = open(L"CONIN$");
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::GetConsoleMode(out, &outMode));
        ASSERT_TRUE(::GetConsoleMode(in, &inMode));
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(out, &info));
        attributesBefore = info.wAttributes;
        codePage = ::GetConsoleOutputCP();
        ::FlushConsoleInputBuffer(in);
        // A row of its own for each test, at the top of a cleared screen.
        DWORD written = 0;
        ::FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(info.dwSize.X) * 4, COORD{0, 0}, &written);
        ::SetConsoleCursorPosition(out, COORD{0, 0});
        outFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(out), _O_BINARY);
        inFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(in), _O_BINARY);
        ASSERT_GE(outFd, 0);
        ASSERT_GE(inFd, 0);
    }
    void TearDown() override {
        if (outFd >= 0) {
            ::SetConsoleMode(out, outMode);
            ::SetConsoleTextAttribute(out, attributesBefore);
            ::SetConsoleOutputCP(codePage);
            ::_close(outFd);
        }
        if (inFd >= 0) {
            ::SetConsoleMode(in, inMode);
            ::_close(inFd);
        }
        if (allocated) ::FreeConsole();
    }

    static HANDLE open(const wchar_t* name) {
        return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }

    // Characters and attributes of the first `n` cells of row `row`.
    std::wstring cells(SHORT row, DWORD n) const {
        std::wstring s(n, L' ');
        DWORD got = 0;
        ::ReadConsoleOutputCharacterW(out, s.data(), n, COORD{0, row}, &got);
        s.resize(got);
        return s;
    }
    std::vector<WORD> attributes(SHORT row, DWORD n) const {
        std::vector<WORD> a(n, 0);
        DWORD got = 0;
        ::ReadConsoleOutputAttribute(out, a.data(), n, COORD{0, row}, &got);
        a.resize(got);
        return a;
    }
    void type(std::wstring_view keys) const {
        std::vector<INPUT_RECORD> records;
        for (wchar_t c : keys) {
            for (BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD r{};
                r.EventType = KEY_EVENT;
                r.Event.KeyEvent.bKeyDown = down;
                r.Event.KeyEvent.wRepeatCount = 1;
                // As a keyboard sends them: a key and its scan code, or, for a
                // character no key makes, VK_PACKET as Windows' own injection does.
                const SHORT key = c == L'\r' ? VK_RETURN : ::VkKeyScanW(c);
                r.Event.KeyEvent.wVirtualKeyCode = key == -1 ? VK_PACKET : static_cast<WORD>(key & 0xFF);
                r.Event.KeyEvent.wVirtualScanCode =
                    static_cast<WORD>(::MapVirtualKeyW(r.Event.KeyEvent.wVirtualKeyCode, MAPVK_VK_TO_VSC));
                r.Event.KeyEvent.uChar.UnicodeChar = c;
                records.push_back(r);
            }
        }
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }

    HANDLE out = INVALID_HANDLE_VALUE, in = INVALID_HANDLE_VALUE;
    int outFd = -1, inFd = -1;
    bool allocated = false;
    DWORD outMode = 0, inMode = 0;
    WORD attributesBefore = 0;
    UINT codePage = 0;
};

TEST_F(OwnConsole, ItsOutputAndInputAreConsoles) {
    EXPECT_TRUE(IsTerminal(outFd));
    EXPECT_TRUE(IsTerminal(inFd));
    EXPECT_NE(OpenConsoleOutput(outFd), nullptr);
}

// The real console, except that it refuses virtual-terminal processing, as
// consoles before Windows 10 do: the attribute path over the real calls.
class RefusingVirtualTerminal : public ConsoleOutput {
public:
    explicit RefusingVirtualTerminal(ConsoleOutput& real) : real_(real) {}
    bool WriteText(std::string_view utf8) override { return real_.WriteText(utf8); }
    bool GetAttributes(std::uint16_t& a) override { return real_.GetAttributes(a); }
    bool SetAttributes(std::uint16_t a) override { return real_.SetAttributes(a); }
    bool GetMode(std::uint32_t& m) override { return real_.GetMode(m); }
    bool SetMode(std::uint32_t m) override {
        return (m & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 && real_.SetMode(m);
    }

private:
    ConsoleOutput& real_;
};

// On a console without sequence processing the screen shows the text in the
// colour and no escape character, and the reset gives back the attributes the
// console had. (Wine takes the processing mode but then shows the sequences as
// text, so the other path is tested over a fake only.)
TEST_F(OwnConsole, ColouredTextShowsInColourWithoutEscapeCharacters) {
    const WORD original = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
    ASSERT_TRUE(::SetConsoleTextAttribute(out, original));
    ASSERT_TRUE(::SetConsoleMode(out, outMode & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    {
        auto real = OpenConsoleOutput(outFd);
        ASSERT_NE(real, nullptr);
        RefusingVirtualTerminal console(*real);
        ConsoleBuf buf(console);
        ASSERT_TRUE(buf.Translating());
        std::ostream os(&buf);
        const Palette colors(true);
        os << "a" << colors.FailureColor("\xC3\xA9r") << "b" << std::flush;
    }
    EXPECT_EQ(cells(0, 4), L"a\u00e9rb");
    const WORD red = FOREGROUND_RED | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
    EXPECT_EQ(attributes(0, 4), (std::vector<WORD>{original, red, red, original}));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(out, &info));
    EXPECT_EQ(info.wAttributes, original);
}

// The start-up call puts a console buffer under each standard stream that is a
// console and under no other; text on it reaches the console as characters, not
// as bytes in the console's code page.
TEST_F(OwnConsole, StandardStreamsOnAConsoleGoThroughIt) {
    auto console = [](DWORD which) {
        DWORD mode = 0;
        return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
    };
    const bool outIsConsole = console(STD_OUTPUT_HANDLE), errIsConsole = console(STD_ERROR_HANDLE);
    auto installed = InstallConsoleStreams();
    EXPECT_EQ(dynamic_cast<ConsoleBuf*>(std::cout.rdbuf()) != nullptr, outIsConsole);
    EXPECT_EQ(dynamic_cast<ConsoleBuf*>(std::cerr.rdbuf()) != nullptr, errIsConsole);
    if (!errIsConsole) GTEST_SKIP() << "standard error is not this console";
    ASSERT_TRUE(::SetConsoleOutputCP(437));  // no UTF-8 code page to hide a byte-wise write
    std::cerr << "x\xC3\xA9\xE4\xB8\xAD" << std::flush;
    EXPECT_EQ(cells(0, 4).substr(0, 3), L"x\u00e9\u4e2d");
}

TEST_F(OwnConsole, EastAsianWidthFollowsTheOutputCodePage) {
    const UINT before = ::GetConsoleOutputCP();
    for (UINT cp : {932u, 936u, 949u, 950u}) {
        ASSERT_TRUE(::SetConsoleOutputCP(cp)) << cp;
        EXPECT_TRUE(EastAsianWidth()) << cp;
    }
    for (UINT cp : {437u, 850u, 1252u, 65001u}) {
        ASSERT_TRUE(::SetConsoleOutputCP(cp)) << cp;
        EXPECT_FALSE(EastAsianWidth()) << cp;
    }
    ::SetConsoleOutputCP(before);
}

TEST_F(OwnConsole, PasswordIsReadWithoutEchoAndTheModeComesBack) {
    DWORD before = 0;
    ASSERT_TRUE(::GetConsoleMode(in, &before));
    type(L" p\u00e4ss \r");
    auto answer = ReadPassword(inFd);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, " p\xC3\xA4ss ");  // UTF-8, untrimmed, without the line end
    DWORD after = 0;
    ASSERT_TRUE(::GetConsoleMode(in, &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(cells(0, 8).find(L"ss"), std::wstring::npos) << "echoed";
}

TEST_F(OwnConsole, AnswersTypedIntoTheConsoleArriveAsUtf8) {
    FdInput input(inFd);
    std::ostringstream shown, errors;
    terminalUI ui(input, shown, errors, Palette{}, testsupport::HostEnglish());
    type(L"  caf\u00e9 \u4e2d\r");
    auto answer = ui.Ask("Name");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "caf\xC3\xA9 \xE4\xB8\xAD");
    EXPECT_EQ(shown.str(), "Name> ");  // the console echoed it already
}

// Ctrl-C while the password is read: the handler restores the mode and ends the
// process with status 2. The child shares the test's console, and Ctrl-C goes to
// every process on it: the test ignores it meanwhile. Not a *DeathTest suite,
// which would run first: under Wine the ended child's console read stays pending
// and takes the line that the console tests above type.
TEST(ConsoleInterruptTest, CtrlCDuringAPasswordEndsWithStatusTwo) {
    const HANDLE probe = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    const bool console = probe != INVALID_HANDLE_VALUE && ::GetConsoleMode(probe, &mode);
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    if (!console) GTEST_SKIP() << "no console to test on (Wine makes one only when started on a terminal)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(::SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EXIT(
        {
            ::SetConsoleCtrlHandler(nullptr, FALSE);  // the child takes Ctrl-C again
            HANDLE h = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
            int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
            std::thread interrupter([h] {
                // Once echo is off the read is under way.
                for (int i = 0; i < 500; ++i) {
                    DWORD m = 0;
                    if (::GetConsoleMode(h, &m) && (m & ENABLE_ECHO_INPUT) == 0) break;
                    ::Sleep(10);
                }
                ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            });
            interrupter.detach();
            auto answer = ReadPassword(fd);
            ::ExitProcess(answer ? 0 : 1);
        },
        ::testing::ExitedWithCode(2), "");
    ::SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace
}  // namespace terminal
