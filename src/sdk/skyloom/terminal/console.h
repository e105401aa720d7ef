#pragma once
// What the terminal unit asks of the operating system: whether a descriptor is a
// terminal, the console's width convention, reading one byte or a password, and
// the console-aware standard streams. console_posix.cpp and console_windows.cpp
// implement the free functions; the classes below are portable, so that the
// Windows console's colour and password handling are tested over fakes anywhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "sdk/common/types/error.h"

namespace terminal {

inline constexpr int kStdinFd = 0;
inline constexpr int kStdoutFd = 1;

// A terminal on POSIX; on Windows a console (a pipe, a file or NUL is not, though
// the C runtime's isatty says yes to any character device).
bool IsTerminal(int fd);

// Characters of ambiguous East Asian width take two columns: a Windows console
// whose output code page is 932, 936, 949, 950 or 51932. Never on POSIX. The run
// asks once and carries the answer (plugin::SessionParts).
bool EastAsianWidth();

struct ByteRead {
    enum State { Data, End, Failed } state = End;
    char value = 0;
    std::string error;  // Failed: "read: " and the system's text
};

// One byte, nothing read ahead (a console hands over what was typed, converted
// to UTF-8, one byte at a time).
ByteRead ReadByte(int fd);

// One line from the terminal `fd` without echo, without its line end and
// untrimmed. The terminal's mode is restored however the read ends; an interrupt
// meanwhile (SIGINT or SIGTERM; Ctrl-C or Ctrl-Break) restores it and ends the
// process with status 2.
types::Result<std::string> ReadPassword(int fd);

class ConsoleOutput;

// The console screen buffer behind `fd`; empty when it is not a console, and
// always on POSIX.
std::unique_ptr<ConsoleOutput> OpenConsoleOutput(int fd);

// Puts console streams (ConsoleBuf) under std::cout and std::cerr where they are
// a Windows console; does nothing for a pipe, a file, or on POSIX. Call once at
// start-up, before anything is written, and keep what it answers for the run: when
// that ends, the streams get their old buffers back, flushed, and the consoles
// their modes. (A run that ends by exit() keeps the console streams to the end,
// which flushes them too.)
class ConsoleStreams {
public:
    virtual ~ConsoleStreams() = default;
};
std::unique_ptr<ConsoleStreams> InstallConsoleStreams();

// ---- portable parts of the Windows console, tested over fakes ----

// The console attribute and mode bits used here, as Windows defines them.
namespace console_bits {
inline constexpr std::uint16_t kForegroundBlue = 0x0001;
inline constexpr std::uint16_t kForegroundGreen = 0x0002;
inline constexpr std::uint16_t kForegroundRed = 0x0004;
inline constexpr std::uint16_t kForegroundIntensity = 0x0008;
inline constexpr std::uint16_t kBackgroundBlue = 0x0010;
inline constexpr std::uint16_t kBackgroundGreen = 0x0020;
inline constexpr std::uint16_t kBackgroundRed = 0x0040;
inline constexpr std::uint16_t kBackgroundIntensity = 0x0080;
inline constexpr std::uint32_t kVirtualTerminalProcessing = 0x0004;  // output mode
inline constexpr std::uint32_t kProcessedInput = 0x0001;             // input modes
inline constexpr std::uint32_t kLineInput = 0x0002;
inline constexpr std::uint32_t kEchoInput = 0x0004;
}  // namespace console_bits

// One console screen buffer, as ConsoleBuf uses it.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    // Whole UTF-8 characters only (a byte that is not UTF-8 stands for itself).
    virtual bool WriteText(std::string_view utf8) = 0;
    virtual bool GetAttributes(std::uint16_t& attributes) = 0;
    virtual bool SetAttributes(std::uint16_t attributes) = 0;
    virtual bool GetMode(std::uint32_t& mode) = 0;
    virtual bool SetMode(std::uint32_t mode) = 0;
};

// A stream buffer over a console. When the console takes virtual-terminal
// processing, everything is written as text and the console interprets the colour
// sequences; otherwise each SGR sequence (ESC [ n;n m) becomes text attributes, a
// reset restores the attributes the console had when the buffer was made, any
// other escape sequence is dropped, and no escape byte reaches the console. A
// UTF-8 character or a sequence split across writes is put together first.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(ConsoleOutput& console);
    ~ConsoleBuf() override;
    ConsoleBuf(const ConsoleBuf&) = delete;
    ConsoleBuf& operator=(const ConsoleBuf&) = delete;

    bool Translating() const { return translating_; }

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    void consume(std::string_view bytes);
    void flushText(bool whole);
    void applySgr();

    ConsoleOutput& console_;
    bool translating_ = false;
    bool modeChanged_ = false;
    std::uint32_t originalMode_ = 0;
    std::uint16_t original_ = 0;
    std::uint16_t current_ = 0;

    enum class State { Text, Escape, Csi } state_ = State::Text;
    std::string text_;    // bytes not yet written, perhaps ending inside a character
    std::string params_;  // of the sequence being read
    bool paramsOverflow_ = false;
    char area_[512];
};

// The console-input operations a password read needs.
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    virtual types::Status GetMode(std::uint32_t& mode) = 0;
    virtual types::Status SetMode(std::uint32_t mode) = 0;
    // Typed text in UTF-8, up to and including the line end when it came; an empty
    // text at the end of the input.
    virtual types::Result<std::string> Read() = 0;
    // From now until StopWatching, an interrupt calls `onInterrupt` (on whatever
    // thread the system delivers it).
    virtual void WatchInterrupts(std::function<void()> onInterrupt) = 0;
    virtual void StopWatching() = 0;
    [[noreturn]] virtual void Exit(int status) = 0;
};

// The password read over a console: echo off with line editing and Ctrl-C kept,
// the saved mode put back after the read and by an interrupt, which then ends the
// process with status 2.
types::Result<std::string> ReadConsolePassword(ConsoleInput& console);

}  // namespace terminal
