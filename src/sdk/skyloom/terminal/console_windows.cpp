#include "sdk/skyloom/terminal/console.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "sdk/common/system/utf16.h"

namespace terminal {

static_assert(console_bits::kForegroundBlue == FOREGROUND_BLUE && console_bits::kForegroundGreen == FOREGROUND_GREEN &&
              console_bits::kForegroundRed == FOREGROUND_RED &&
              console_bits::kForegroundIntensity == FOREGROUND_INTENSITY);
static_assert(console_bits::kBackgroundBlue == BACKGROUND_BLUE && console_bits::kBackgroundGreen == BACKGROUND_GREEN &&
              console_bits::kBackgroundRed == BACKGROUND_RED &&
              console_bits::kBackgroundIntensity == BACKGROUND_INTENSITY);
static_assert(console_bits::kVirtualTerminalProcessing == ENABLE_VIRTUAL_TERMINAL_PROCESSING);
static_assert(console_bits::kProcessedInput == ENABLE_PROCESSED_INPUT && console_bits::kLineInput == ENABLE_LINE_INPUT &&
              console_bits::kEchoInput == ENABLE_ECHO_INPUT);

namespace {

HANDLE handleOf(int fd) {
    const intptr_t h = ::_get_osfhandle(fd);
    return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

// GetConsoleMode answers only for a console: not for a pipe, a file or NUL,
// which the C runtime's isatty takes for terminals.
bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

std::string systemText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Reads what was typed into the console, as UTF-8. In line mode the console
// hands over at most one line; a pair of surrogates is never cut in two.
// `error`: the system's code when the read failed.
types::Result<std::string> readConsole(HANDLE h, DWORD& error) {
    wchar_t buf[257];
    DWORD n = 0;
    error = ERROR_SUCCESS;
    if (!::ReadConsoleW(h, buf, 256, &n, nullptr)) {
        error = ::GetLastError();
        return types::Fail(systemText(error));
    }
    if (n > 0 && isHighSurrogate(buf[n - 1])) {
        DWORD more = 0;
        if (::ReadConsoleW(h, buf + n, 1, &more, nullptr)) n += more;
    }
    // Ctrl-Z at the start of a line is the console's end of input.
    if (n == 0 || buf[0] == L'\x1a') return std::string();
    return system_text::Narrow(std::wstring_view(buf, n));
}

}  // namespace

bool IsTerminal(int fd) { return isConsole(handleOf(fd)); }

bool EastAsianWidth() {
    switch (::GetConsoleOutputCP()) {
        case 932:    // Japanese (Shift JIS)
        case 936:    // Simplified Chinese (GBK)
        case 949:    // Korean
        case 950:    // Traditional Chinese (Big5)
        case 51932:  // Japanese (EUC)
            return true;
        default:
            return false;
    }
}

ByteRead ReadByte(int fd) {
    const HANDLE h = handleOf(fd);
    if (isConsole(h)) {
        // The console speaks UTF-16; what it gave and the caller has not taken yet.
        static std::string pending;
        static std::size_t taken = 0;
        if (taken == pending.size()) {
            DWORD error = ERROR_SUCCESS;
            auto text = readConsole(h, error);
            if (!text) return {ByteRead::Failed, 0, "read: " + text.error().message};
            if (text->empty()) return {ByteRead::End, 0, {}};
            pending = std::move(*text);
            taken = 0;
        }
        return {ByteRead::Data, pending[taken++], {}};
    }
    char c = 0;
    for (;;) {
        const int n = ::_read(fd, &c, 1);
        if (n == 1) return {ByteRead::Data, c, {}};
        if (n == 0) return {ByteRead::End, 0, {}};
        if (errno != EINTR) return {ByteRead::Failed, 0, "read: " + std::generic_category().message(errno)};
    }
}

// ---- password ----

namespace {

// What the console control handler does while a password is read. The handler
// runs on a thread of its own.
std::mutex watchLock;
std::function<void()> onInterrupt;
HANDLE interrupted = nullptr;  // set by the handler before it ends the process

// The action runs under the lock, so that a read ending at the same moment waits
// in StopWatching for the process to end instead of leaving under the handler.
BOOL WINAPI controlHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    std::lock_guard<std::mutex> lock(watchLock);
    if (!onInterrupt) return FALSE;
    if (interrupted != nullptr) ::SetEvent(interrupted);
    onInterrupt();
    return TRUE;
}

class WindowsConsoleInput : public ConsoleInput {
public:
    explicit WindowsConsoleInput(HANDLE h) : h_(h) {}

    types::Status GetMode(std::uint32_t& mode) override {
        DWORD m = 0;
        if (!::GetConsoleMode(h_, &m)) return types::Fail(systemText(::GetLastError()));
        mode = m;
        return {};
    }
    types::Status SetMode(std::uint32_t mode) override {
        if (!::SetConsoleMode(h_, mode)) return types::Fail(systemText(::GetLastError()));
        return {};
    }
    types::Result<std::string> Read() override {
        DWORD error = ERROR_SUCCESS;
        auto text = readConsole(h_, error);
        // Ctrl-C and Ctrl-Break end the read before the handler has run: leave the
        // ending to it rather than report a failed read.
        if (!text && error == ERROR_OPERATION_ABORTED && interrupted != nullptr &&
            ::WaitForSingleObject(interrupted, 1000) == WAIT_OBJECT_0) {
            ::Sleep(INFINITE);
        }
        return text;
    }
    void WatchInterrupts(std::function<void()> act) override {
        {
            std::lock_guard<std::mutex> lock(watchLock);
            onInterrupt = std::move(act);
            if (interrupted == nullptr) interrupted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (interrupted != nullptr) ::ResetEvent(interrupted);
        }
        ::SetConsoleCtrlHandler(controlHandler, TRUE);
    }
    void StopWatching() override {
        ::SetConsoleCtrlHandler(controlHandler, FALSE);
        std::lock_guard<std::mutex> lock(watchLock);
        onInterrupt = nullptr;
    }
    [[noreturn]] void Exit(int status) override { ::ExitProcess(static_cast<UINT>(status)); }

private:
    HANDLE h_;
};

}  // namespace

types::Result<std::string> ReadPassword(int fd) {
    WindowsConsoleInput console(handleOf(fd));
    return ReadConsolePassword(console);
}

// ---- console streams ----

namespace {

class WindowsConsoleOutput : public ConsoleOutput {
public:
    explicit WindowsConsoleOutput(HANDLE h) : h_(h) {}

    bool WriteText(std::string_view utf8) override {
        const std::wstring text = system_text::Widen(utf8);
        // In pieces: old consoles refuse very large writes. A piece never ends
        // between the two halves of a surrogate pair.
        constexpr std::size_t kPiece = 8192;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t n = std::min(kPiece, text.size() - at);
            if (at + n < text.size() && isHighSurrogate(text[at + n - 1])) --n;
            DWORD written = 0;
            if (!::WriteConsoleW(h_, text.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0)
                return false;
            at += written;
        }
        return true;
    }
    bool GetAttributes(std::uint16_t& attributes) override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(h_, &info)) return false;
        attributes = info.wAttributes;
        return true;
    }
    bool SetAttributes(std::uint16_t attributes) override { return ::SetConsoleTextAttribute(h_, attributes) != 0; }
    bool GetMode(std::uint32_t& mode) override {
        DWORD m = 0;
        if (!::GetConsoleMode(h_, &m)) return false;
        mode = m;
        return true;
    }
    bool SetMode(std::uint32_t mode) override { return ::SetConsoleMode(h_, mode) != 0; }

private:
    HANDLE h_;
};

// One standard stream on its console. Members go in reverse: the stream gets its
// old buffer back, then the console buffer flushes and restores the console.
class InstalledStream {
public:
    InstalledStream(std::ostream& stream, HANDLE h) : stream_(stream), console_(h), buf_(console_) {
        stream_.flush();
        previous_ = stream_.rdbuf(&buf_);
    }
    ~InstalledStream() {
        stream_.flush();
        stream_.rdbuf(previous_);
    }
    InstalledStream(const InstalledStream&) = delete;
    InstalledStream& operator=(const InstalledStream&) = delete;

private:
    std::ostream& stream_;
    WindowsConsoleOutput console_;
    ConsoleBuf buf_;
    std::streambuf* previous_ = nullptr;
};

}  // namespace

std::unique_ptr<ConsoleOutput> OpenConsoleOutput(int fd) {
    const HANDLE h = handleOf(fd);
    if (!isConsole(h)) return nullptr;
    return std::make_unique<WindowsConsoleOutput>(h);
}

namespace {
struct InstalledStreams : ConsoleStreams {
    std::unique_ptr<InstalledStream> out, err;
};
}  // namespace

std::unique_ptr<ConsoleStreams> InstallConsoleStreams() {
    auto streams = std::make_unique<InstalledStreams>();
    if (HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE); isConsole(h)) {
        streams->out = std::make_unique<InstalledStream>(std::cout, h);
    }
    if (HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE); isConsole(h)) {
        streams->err = std::make_unique<InstalledStream>(std::cerr, h);
    }
    return streams;
}

}  // namespace terminal
