#include "sdk/skyloom/terminal/console.h"

#include <charconv>
#include <vector>

namespace terminal {

namespace {

namespace bits = console_bits;

constexpr char kEscape = '\x1b';
constexpr std::uint16_t kForeground = bits::kForegroundRed | bits::kForegroundGreen | bits::kForegroundBlue;
constexpr std::uint16_t kBackground = bits::kBackgroundRed | bits::kBackgroundGreen | bits::kBackgroundBlue;
// Longer parameter lists than any colour needs are not colours; they are dropped.
constexpr std::size_t kMaxParams = 32;

// SGR colour numbers count red 1, green 2, blue 4; the console's bits are the
// other way round.
std::uint16_t foreground(int ansi) {
    return static_cast<std::uint16_t>(((ansi & 1) ? bits::kForegroundRed : 0) |
                                      ((ansi & 2) ? bits::kForegroundGreen : 0) |
                                      ((ansi & 4) ? bits::kForegroundBlue : 0));
}
std::uint16_t background(int ansi) { return static_cast<std::uint16_t>(foreground(ansi) << 4); }

std::uint16_t withForeground(std::uint16_t attributes, std::uint16_t colour) {
    return static_cast<std::uint16_t>((attributes & ~kForeground) | colour);
}
std::uint16_t withBackground(std::uint16_t attributes, std::uint16_t colour) {
    return static_cast<std::uint16_t>((attributes & ~kBackground) | colour);
}

// How many leading bytes of `s` end on a character boundary: a trailing lead byte
// whose continuation bytes have not come yet is held back. Bytes that are not
// UTF-8 count as complete (the console shows a replacement character).
std::size_t completePrefix(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        std::size_t need = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

std::vector<int> sgrNumbers(std::string_view params) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = params.find(';', start);
        std::string_view field = params.substr(start, end == std::string_view::npos ? end : end - start);
        int n = 0;
        // An empty field is 0; one that is not a small number matches nothing below.
        if (!field.empty()) {
            auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
            if (ec != std::errc() || ptr != field.data() + field.size()) n = -1;
        }
        numbers.push_back(n);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return numbers;
}

}  // namespace

ConsoleBuf::ConsoleBuf(ConsoleOutput& console) : console_(console) {
    std::uint32_t mode = 0;
    if (!console_.GetMode(mode)) {
        translating_ = true;
    } else if ((mode & bits::kVirtualTerminalProcessing) == 0) {
        originalMode_ = mode;
        modeChanged_ = console_.SetMode(mode | bits::kVirtualTerminalProcessing);
        translating_ = !modeChanged_;
    }
    if (translating_ && !console_.GetAttributes(original_)) {
        original_ = kForeground;  // grey on black, what a console starts with
    }
    current_ = original_;
    setp(area_, area_ + sizeof area_);
}

ConsoleBuf::~ConsoleBuf() {
    sync();
    flushText(true);
    if (translating_ && current_ != original_) console_.SetAttributes(original_);
    if (modeChanged_) console_.SetMode(originalMode_);
}

ConsoleBuf::int_type ConsoleBuf::overflow(int_type ch) {
    consume(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    setp(area_, area_ + sizeof area_);
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        const char c = traits_type::to_char_type(ch);
        consume(std::string_view(&c, 1));
    }
    flushText(false);
    return traits_type::not_eof(ch);
}

int ConsoleBuf::sync() {
    consume(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    setp(area_, area_ + sizeof area_);
    flushText(false);
    return 0;
}

void ConsoleBuf::flushText(bool whole) {
    const std::size_t cut = whole ? text_.size() : completePrefix(text_);
    if (cut == 0) return;
    console_.WriteText(std::string_view(text_).substr(0, cut));
    text_.erase(0, cut);
}

void ConsoleBuf::consume(std::string_view bytes) {
    if (!translating_) {
        text_ += bytes;
        return;
    }
    for (char c : bytes) {
        switch (state_) {
            case State::Text:
                if (c == kEscape) state_ = State::Escape;
                else text_.push_back(c);
                break;
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                    params_.clear();
                    paramsOverflow_ = false;
                } else if (c != kEscape) {
                    // A lone escape is dropped; what follows it is text again.
                    state_ = State::Text;
                    text_.push_back(c);
                }
                break;
            case State::Csi:
                if (c >= 0x30 && c <= 0x3F) {
                    if (params_.size() < kMaxParams) params_.push_back(c);
                    else paramsOverflow_ = true;
                } else if (c >= 0x20 && c <= 0x2F) {
                    paramsOverflow_ = true;  // intermediate bytes: not a colour
                } else if (c >= 0x40 && c <= 0x7E) {
                    // Only colours are carried out; erase-line and the rest are dropped.
                    if (c == 'm' && !paramsOverflow_) {
                        flushText(true);  // the text before takes the old colour
                        applySgr();
                    }
                    state_ = State::Text;
                } else {
                    // A broken sequence: dropped, and the byte is taken as it comes.
                    state_ = c == kEscape ? State::Escape : State::Text;
                    if (c != kEscape) text_.push_back(c);
                }
                break;
        }
    }
}

void ConsoleBuf::applySgr() {
    const std::vector<int> numbers = sgrNumbers(params_);
    std::uint16_t a = current_;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (n == 0) {
            a = original_;
        } else if (n == 1) {
            a |= bits::kForegroundIntensity;
        } else if (n == 22) {
            a = static_cast<std::uint16_t>((a & ~bits::kForegroundIntensity) |
                                           (original_ & bits::kForegroundIntensity));
        } else if (n >= 30 && n <= 37) {
            a = withForeground(a, foreground(n - 30));
        } else if (n == 39) {
            a = withForeground(a, original_ & kForeground);
        } else if (n >= 40 && n <= 47) {
            a = withBackground(a, background(n - 40));
        } else if (n == 49) {
            a = withBackground(a, original_ & kBackground);
        } else if (n >= 90 && n <= 97) {
            a = static_cast<std::uint16_t>(withForeground(a, foreground(n - 90)) | bits::kForegroundIntensity);
        } else if (n >= 100 && n <= 107) {
            a = static_cast<std::uint16_t>(withBackground(a, background(n - 100)) | bits::kBackgroundIntensity);
        } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
            // 256-colour and true-colour selections: skip their arguments rather
            // than read them as attributes of their own.
            if (numbers[i + 1] == 5) i += 2;
            else if (numbers[i + 1] == 2) i += 4;
        }
    }
    if (a != current_) {
        current_ = a;
        console_.SetAttributes(a);
    }
}

types::Result<std::string> ReadConsolePassword(ConsoleInput& console) {
    std::uint32_t saved = 0;
    if (auto st = console.GetMode(saved); !st) return std::unexpected(st.error());
    console.WatchInterrupts([&console, saved] {
        (void)console.SetMode(saved);
        console.Exit(2);
    });
    // Mode first, then the watch, so that no moment is left without either.
    struct Restore {
        ConsoleInput& console;
        std::uint32_t mode;
        ~Restore() {
            (void)console.SetMode(mode);
            console.StopWatching();
        }
    } restore{console, saved};

    const std::uint32_t quiet = (saved & ~bits::kEchoInput) | bits::kLineInput | bits::kProcessedInput;
    if (auto st = console.SetMode(quiet); !st) return std::unexpected(st.error());

    std::string line;
    for (;;) {
        auto part = console.Read();
        if (!part) return std::unexpected(part.error());
        if (part->empty()) return types::Fail("EOF");
        line += *part;
        if (auto nl = line.find('\n'); nl != std::string::npos) {
            line.erase(nl);
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace terminal
