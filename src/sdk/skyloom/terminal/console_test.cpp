/*
 * Checks two pieces of console code against in-memory consoles, so no real console is needed:
 * ConsoleBuf, which turns coloured output into console text, and ReadConsolePassword, which reads
 * a line with echo off. Output tests push strings through a std::ostream over a ConsoleBuf into
 * FakeConsole, then compare the recorded writes, attribute runs and mode changes. Password tests
 * script the reads of FakeConsoleInput and look at the mode it held at the moments that matter: at
 * each read, when the watch stops and at exit. Restoring is the destructor's work in ConsoleBuf,
 * so tests of it let the buffer go out of scope before they look.
 */
#include "sdk/skyloom/terminal/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "sdk/skyloom/terminal/color.h"

namespace terminal {
namespace {

namespace bits = console_bits;

constexpr std::uint16_t kWhite = bits::kForegroundRed | bits::kForegroundGreen | bits::kForegroundBlue;
// Grey on blue: a console the user has coloured, so that a reset can be told from
// a return to the default.
constexpr std::uint16_t kOriginal = kWhite | bits::kBackgroundBlue;

// True when the string decodes from first byte to last, so a character cut at either end fails it.
// An empty string passes.
bool wholeUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    auto left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // utf8proc_iterate gives the length of the character or a negative error. Stopping at zero
        // as well keeps the loop from standing still.
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// A console screen buffer that records what reaches it: text runs, each with the
// attributes it was written in.
class FakeConsole : public ConsoleOutput {
public:
    struct Span {
        std::string text;
        std::uint16_t attributes;
        // Lets EXPECT_EQ compare whole vectors of runs, text and attributes together.
        bool operator==(const Span&) const = default;
    };

    // By default virtual-terminal processing is refused, which puts ConsoleBuf on the translating
    // path that most tests here are about.
    explicit FakeConsole(bool acceptsVirtualTerminal = false, std::uint32_t startMode = 0x3)
        : acceptsVt(acceptsVirtualTerminal), mode(startMode) {}

    bool WriteText(std::string_view utf8) override {
        writes.emplace_back(utf8);
        // Neighbouring writes in the same attributes join into one run, so `runs` does not depend
        // on where the output was split: "a" then "b" in one colour is the single run "ab", but
        // two entries in `writes`.
        if (!runs.empty() && runs.back().attributes == attributes) runs.back().text += utf8;
        else runs.push_back({std::string(utf8), attributes});
        return true;
    }
    bool GetAttributes(std::uint16_t& a) override {
        a = attributes;
        return true;
    }
    bool SetAttributes(std::uint16_t a) override {
        attributes = a;
        // Counts calls, not changes: setting the value already held counts too, so a test can
        // demand that the attributes were not touched at all.
        ++attributeCalls;
        return true;
    }
    bool GetMode(std::uint32_t& m) override {
        m = mode;
        return true;
    }
    bool SetMode(std::uint32_t m) override {
        // A refusal leaves the mode as it was and is not recorded, so `modesSet` lists the modes
        // that took effect, not the attempts.
        if ((m & bits::kVirtualTerminalProcessing) != 0 && !acceptsVt) return false;
        mode = m;
        modesSet.push_back(m);
        return true;
    }

    std::string text() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

    bool acceptsVt;
    std::uint32_t mode;
    std::uint16_t attributes = kOriginal;
    int attributeCalls = 0;
    std::vector<std::string> writes;
    std::vector<Span> runs;
    std::vector<std::uint32_t> modesSet;
};

// Writes the pieces through a stream over a ConsoleBuf, flushing after each as
// separate writes of a program would, and destroys the buffer at the end.
void writeThrough(FakeConsole& console, const std::vector<std::string>& pieces) {
    // Declared before the stream, so it outlives it. Its destructor runs on return, and callers
    // therefore see the console as ConsoleBuf leaves it.
    ConsoleBuf buf(console);
    std::ostream out(&buf);
    for (const auto& piece : pieces) {
        out << piece;
        out.flush();
    }
}

using Span = FakeConsole::Span;

// A colour replaces the three foreground colour bits and keeps the background; bold adds the
// intensity bit. Red bold on the grey-on-blue console is thus blue background, red and intensity,
// while bold alone keeps the grey and adds intensity.
TEST(ConsoleBufTest, PaletteColoursBecomeTextAttributes) {
    const Palette colors(true);
    constexpr std::uint16_t kBold = bits::kForegroundIntensity;
    constexpr std::uint16_t kBlueBackground = bits::kBackgroundBlue;
    struct Case {
        const char* name;
        std::string coloured;
        std::uint16_t attributes;
    } cases[] = {
        {"header: bold", colors.HeaderColor("t"), kOriginal | kBold},
        {"command: yellow bold", colors.CommandColor("t"),
         kBlueBackground | bits::kForegroundRed | bits::kForegroundGreen | kBold},
        {"failure: red bold", colors.FailureColor("t"), kBlueBackground | bits::kForegroundRed | kBold},
        {"success: green bold", colors.SuccessColor("t"), kBlueBackground | bits::kForegroundGreen | kBold},
        {"entity: cyan bold", colors.EntityNameColor("t"),
         kBlueBackground | bits::kForegroundGreen | bits::kForegroundBlue | kBold},
        {"warning: magenta bold", colors.WarningColor("t"),
         kBlueBackground | bits::kForegroundRed | bits::kForegroundBlue | kBold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        writeThrough(console, {"<" + c.coloured + ">"});
        // The reset gives back the console's own attributes, background included.
        EXPECT_EQ(console.runs, (std::vector<Span>{{"<", kOriginal}, {"t", c.attributes}, {">", kOriginal}}));
        // The runs would show a stray escape too; this states the rule by itself, over the joined
        // writes.
        EXPECT_EQ(console.text().find('\x1b'), std::string::npos);
    }
}

// ANSI numbers red 1 and blue 4, while the console's attribute bits have them the other way round,
// so the number cannot be copied into the attributes: 31 must give the red bit and 104 the blue
// background bit with intensity.
TEST(ConsoleBufTest, SgrNumbersMapOntoConsoleAttributes) {
    constexpr std::uint16_t kRed = bits::kForegroundRed, kBold = bits::kForegroundIntensity;
    struct Case {
        std::string sequence;
        std::uint16_t attributes;
    } cases[] = {
        {"\x1b[31m", bits::kBackgroundBlue | kRed},
        {"\x1b[1;31m", bits::kBackgroundBlue | kRed | kBold},  // order does not matter
        {"\x1b[31;1m\x1b[0m", kOriginal},
        {"\x1b[31;1m\x1b[m", kOriginal},  // no number is a reset too
        {"\x1b[31;1m\x1b[22m", bits::kBackgroundBlue | kRed},
        {"\x1b[31;1m\x1b[39m", kOriginal | kBold},
        {"\x1b[91m", bits::kBackgroundBlue | kRed | kBold},
        {"\x1b[41m", kWhite | bits::kBackgroundRed},
        {"\x1b[41m\x1b[49m", kOriginal},
        {"\x1b[104m", kWhite | bits::kBackgroundBlue | bits::kBackgroundIntensity},
        {"\x1b[1m\x1b[1m\x1b[1m", kOriginal | kBold},
        // The numbers of a 256-colour or true-colour choice are not attributes.
        {"\x1b[38;5;1m", kOriginal},
        {"\x1b[38;2;31;1;4m", kOriginal},
        {"\x1b[48;5;31m\x1b[1m", kOriginal | kBold},
    };
    for (const auto& c : cases) {
        // Without its first escape byte the sequence shows as readable text in a failure message
        // instead of acting on the terminal.
        SCOPED_TRACE(c.sequence.substr(1));
        FakeConsole console;
        writeThrough(console, {c.sequence + "x"});
        // Fatal, because the next line indexes the first run. One run also means that the sequence
        // itself left no text behind.
        ASSERT_EQ(console.runs.size(), 1u);
        EXPECT_EQ(console.runs[0], (Span{"x", c.attributes}));
    }
}

// Every way of cutting one output in two gives what the whole gives: a character
// or a sequence cut by the cut is put together, and each text handed to the
// console is whole UTF-8.
TEST(ConsoleBufTest, WritesSplitAnywhereGiveTheSameConsoleOutput) {
    const Palette colors(true);
    // Holds characters of two, three and four bytes and the colour sequences around them, so that
    // the cuts below fall inside each kind.
    const std::string whole = "x\xE4\xB8\xAD" + colors.FailureColor("\xC3\xA9\xF0\x9F\x98\x80") + "y\n";
    const std::vector<Span> want = {{"x\xE4\xB8\xAD", kOriginal},
                                   {"\xC3\xA9\xF0\x9F\x98\x80", bits::kBackgroundBlue | bits::kForegroundRed |
                                                                    bits::kForegroundIntensity},
                                   {"y\n", kOriginal}};
    // Both ends are included: at 0 and at the full size one of the pieces is empty, and flushing
    // it must change nothing.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        FakeConsole console;
        writeThrough(console, {whole.substr(0, cut), whole.substr(cut)});
        EXPECT_EQ(console.runs, want);
        // The runs join neighbouring writes and would hide a character handed over in two halves;
        // only the separate writes show it.
        for (const auto& w : console.writes) EXPECT_TRUE(wholeUtf8(w)) << w;
    }
    // One byte at a time.
    FakeConsole console;
    // Here a four-byte character spans four flushes, so an unfinished character or sequence must
    // survive several of them, not just the one of a single cut.
    std::vector<std::string> bytes;
    for (char c : whole) bytes.emplace_back(1, c);
    writeThrough(console, bytes);
    EXPECT_EQ(console.runs, want);
    for (const auto& w : console.writes) EXPECT_TRUE(wholeUtf8(w)) << w;
}

TEST(ConsoleBufTest, TextIsWrittenAtEachFlushNotHeldBack) {
    FakeConsole console;
    // Built here rather than through writeThrough, since the text has to be looked at while the
    // buffer is still alive.
    ConsoleBuf buf(console);
    std::ostream out(&buf);
    out << "first\n" << std::flush;
    EXPECT_EQ(console.text(), "first\n");
    out << "\xE4\xB8" << std::flush;  // a character's first two bytes wait for the third
    EXPECT_EQ(console.text(), "first\n");
    out << "\xAD" << std::flush;
    EXPECT_EQ(console.text(), "first\n\xE4\xB8\xAD");
    // More than the buffer holds goes out without a flush.
    out << std::string(2000, 'a');
    // Asks for a part only: the tail of the 2000 characters may still wait in the buffer, whose
    // exact size the test leaves open.
    EXPECT_GE(console.text().size(), 1000u);
}

// What breaks a sequence is not swallowed with it: the line feed after "\x1b[3" is shown, and an
// escape there starts a new sequence. A sequence still unfinished when the buffer is destroyed is
// dropped.
TEST(ConsoleBufTest, OtherSequencesAreDroppedAndNoEscapeReachesTheConsole) {
    struct Case {
        const char* name;
        std::string written;
        std::string shown;
    } cases[] = {
        {"erase line", "a\x1b[2Kb", "ab"},
        {"bar final", "a\x1b[1|b", "ab"},
        {"cursor movement", "a\x1b[10;20Hb", "ab"},
        {"private mode", "a\x1b[?25lb", "ab"},
        {"intermediate byte", "a\x1b[1 qb", "ab"},
        {"lone escape", "a\x1bxb", "axb"},
        {"two escapes", "a\x1b\x1b[2Kb", "ab"},
        {"broken by a line feed", "a\x1b[3\nb", "a\nb"},
        {"broken by an escape", "a\x1b[3\x1b[0mb", "ab"},
        {"very long", "a\x1b[" + std::string(100, '1') + "mb", "ab"},
        {"escape at the end", "ab\x1b", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        writeThrough(console, {c.written});
        EXPECT_EQ(console.text(), c.shown);
        // Covers the buffer's destruction too: with no colour changed there is nothing to give
        // back. The reset in "broken by an escape" must not cause a call either, as the attributes
        // are already the original ones.
        EXPECT_EQ(console.attributeCalls, 0);
    }
}

TEST(ConsoleBufTest, EndingMidColourGivesTheConsoleItsAttributesBack) {
    FakeConsole console;
    // The colour sequence "\x1b[31m" takes 5 bytes and "open" 4, so the first 9 bytes end just
    // before the reset.
    writeThrough(console, {Palette(true).Colorize("open", {{31}}).substr(0, 9)});  // no reset
    EXPECT_EQ(console.runs, (std::vector<Span>{{"open", bits::kBackgroundBlue | bits::kForegroundRed}}));
    EXPECT_EQ(console.attributes, kOriginal);
}

TEST(ConsoleBufTest, VirtualTerminalConsoleGetsTheBytesAndItsModeBack) {
    const std::string coloured = Palette(true).SuccessColor("OK") + "\n";
    {
        SCOPED_TRACE("turned on for the stream");
        FakeConsole console(true, 0x3);
        {
            // The inner scope destroys the buffer before the checks, so that the second mode
            // change, back to 0x3, is in the record.
            ConsoleBuf buf(console);
            EXPECT_FALSE(buf.Translating());
            std::ostream out(&buf);
            out << coloured << std::flush;
        }
        EXPECT_EQ(console.text(), coloured);
        EXPECT_EQ(console.attributeCalls, 0);
        EXPECT_EQ(console.modesSet, (std::vector<std::uint32_t>{0x3 | bits::kVirtualTerminalProcessing, 0x3}));
    }
    {
        SCOPED_TRACE("already on");
        FakeConsole console(true, 0x3 | bits::kVirtualTerminalProcessing);
        writeThrough(console, {coloured});
        EXPECT_EQ(console.text(), coloured);
        // A mode that was on beforehand belongs to the console: it is neither set again nor turned
        // off at the end.
        EXPECT_TRUE(console.modesSet.empty());
    }
    {
        SCOPED_TRACE("refused");
        FakeConsole console(false, 0x3);
        ConsoleBuf buf(console);
        EXPECT_TRUE(buf.Translating());
        EXPECT_TRUE(console.modesSet.empty());
    }
}

// ---- password over a console ----

struct ExitCalled {
    // Thrown by FakeConsoleInput::Exit: a [[noreturn]] function may not return, and throwing lets
    // the test carry on where the real one ends the process.
    int status;
};

// A console input that hands out scripted reads and records the modes it is set
// to. `duringRead` runs at each read, to play an interrupt.
class FakeConsoleInput : public ConsoleInput {
public:
    explicit FakeConsoleInput(std::uint32_t startMode) : mode(startMode) {}

    types::Status GetMode(std::uint32_t& m) override {
        if (failGetMode) return types::Fail("not a console");
        m = mode;
        return {};
    }
    types::Status SetMode(std::uint32_t m) override {
        if (failSetMode) return types::Fail("mode refused");
        mode = m;
        return {};
    }
    types::Result<std::string> Read() override {
        // Mode and watch are noted before `duringRead` runs, so they show what the reader had set
        // up and not what the interrupt did.
        modesAtRead.push_back(mode);
        watchingAtRead.push_back(static_cast<bool>(interrupt));
        if (duringRead) duringRead(*this);
        // An empty string stands for the end of input, so a script that runs out ends the input by
        // itself.
        if (reads.empty()) return std::string();
        // A copy, since erasing the element would leave a reference to it dangling.
        auto r = reads.front();
        reads.erase(reads.begin());
        return r;
    }
    void WatchInterrupts(std::function<void()> onInterrupt) override { interrupt = std::move(onInterrupt); }
    void StopWatching() override {
        interrupt = nullptr;
        // Lets a test check the order: if the watch ended first, an interrupt in between would
        // find nobody to restore the mode.
        modeWhenWatchStopped = mode;
    }
    [[noreturn]] void Exit(int status) override {
        modeAtExit = mode;
        throw ExitCalled{status};
    }

    std::uint32_t mode;
    bool failGetMode = false, failSetMode = false;
    std::vector<types::Result<std::string>> reads;
    std::function<void(FakeConsoleInput&)> duringRead;
    std::function<void()> interrupt;
    std::vector<std::uint32_t> modesAtRead;
    std::vector<bool> watchingAtRead;
    // Zero differs from the mode the tests start with, so a match proves that the moment was
    // reached.
    std::uint32_t modeWhenWatchStopped = 0, modeAtExit = 0;
};

// What a console's input mode usually holds: processed, line and echo input,
// window and mouse input, insert and quick-edit mode, extended flags.
constexpr std::uint32_t kUsualInputMode = 0x1F7;
// 0x1F7 without the echo bit 0x4 is 0x1F3; the other bits must stay as the user had them.
constexpr std::uint32_t kQuiet = kUsualInputMode & ~bits::kEchoInput;

TEST(ConsolePasswordTest, ReadsWithoutEchoAndGivesTheModeBack) {
    FakeConsoleInput console(kUsualInputMode);
    // The line arrives in two parts, so reading must go on until a line end and join them.
    console.reads = {std::string(" s3"), std::string("cret \r\n")};
    auto answer = ReadConsolePassword(console);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, " s3cret ");  // line end gone, nothing trimmed
    EXPECT_EQ(console.modesAtRead, (std::vector<std::uint32_t>{kQuiet, kQuiet}));
    EXPECT_EQ(console.watchingAtRead, (std::vector<bool>{true, true}));
    EXPECT_EQ(console.mode, kUsualInputMode);
    EXPECT_EQ(console.modeWhenWatchStopped, kUsualInputMode);  // mode back before the watch ends
    EXPECT_FALSE(console.interrupt);

    // Line editing and Ctrl-C stay on even when the console had them off.
    FakeConsoleInput raw(bits::kEchoInput);
    raw.reads = {std::string("x\n")};
    ASSERT_TRUE(ReadConsolePassword(raw));
    // From echo alone, 0x4, the read must run in line and processed input, 0x2 | 0x1 = 0x3, and
    // the mode must then return to 0x4.
    EXPECT_EQ(raw.modesAtRead, (std::vector<std::uint32_t>{bits::kLineInput | bits::kProcessedInput}));
    EXPECT_EQ(raw.mode, bits::kEchoInput);
}

// A line cut short by the end of input is an error, not a shorter password: "partial" is not
// returned.
TEST(ConsolePasswordTest, ModeIsGivenBackWhateverEndsTheRead) {
    struct Case {
        const char* name;
        std::vector<types::Result<std::string>> reads;
        std::string error;
    } cases[] = {
        {"end of input", {}, "EOF"},
        {"end of input inside the line", {std::string("partial")}, "EOF"},
        {"read error", {types::Fail("The handle is invalid.")}, "The handle is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsoleInput console(kUsualInputMode);
        console.reads = c.reads;
        auto answer = ReadConsolePassword(console);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.error);
        EXPECT_EQ(console.mode, kUsualInputMode);
        EXPECT_FALSE(console.interrupt);
    }

    FakeConsoleInput noMode(kUsualInputMode);
    noMode.failGetMode = true;
    auto answer = ReadConsolePassword(noMode);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "not a console");
    EXPECT_TRUE(noMode.modesAtRead.empty());  // nothing read without echo off

    FakeConsoleInput refused(kUsualInputMode);
    refused.failSetMode = true;
    answer = ReadConsolePassword(refused);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "mode refused");
    EXPECT_TRUE(refused.modesAtRead.empty());  // an echoing read would show the password
    EXPECT_FALSE(refused.interrupt);
}

TEST(ConsolePasswordTest, InterruptGivesTheModeBackAndEndsWithStatusTwo) {
    FakeConsoleInput console(kUsualInputMode);
    console.reads = {std::string("never\n")};
    // Plays Ctrl-C in the middle of a read, on the same thread. The exception from Exit then
    // passes out through Read and ReadConsolePassword to the catch below.
    console.duringRead = [](FakeConsoleInput& c) {
        ASSERT_TRUE(c.interrupt);
        c.interrupt();
    };
    try {
        (void)ReadConsolePassword(console);
        ADD_FAILURE() << "the interrupt did not end the process";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.status, 2);
    }
    // Checks the mode at the moment of Exit and not afterwards: the exception unwinds the stack
    // and could restore it late, which a real process exit would not do.
    EXPECT_EQ(console.modeAtExit, kUsualInputMode);
}

}  // namespace
}  // namespace terminal
