#pragma once
// Questions on the terminal: a Prompt shows a message, reads one line and
// converts the answer into a typed destination, asking again or returning an
// error as its options say. Answers may come from a pipe, one per line: lines
// are read one byte at a time, so nothing after an answer is consumed.
#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/terminal/color.h"

namespace terminal {

struct PromptOptions {
    bool Required = false;     // an empty answer is an error
    bool HideInput = false;    // no echo when the input is a terminal
    bool HideDefault = false;  // the question is shown without its default
    bool NoLoop = false;       // on a bad answer return the error instead of asking again
    // Extra check of a non-empty answer before it is converted; may be empty.
    std::function<types::Status(const std::string& answer)> ValidateFunc;
};

// The distinguished prompt errors. Compare by kind: err.Is(errNotYesNo.kind).
extern const types::Error errInputEmpty;  // "input is empty"
extern const types::Error errNotNumber;   // "input is not a number"
extern const types::Error errNotFloat;    // "input is not a floating point number"
extern const types::Error errNotYesNo;    // "input must be 'y', 'n', 'yes' or 'no'"
extern const types::Error errOutOfRange;  // "input is out of range"

// An unbuffered input stream over a file descriptor: each byte is its own
// read. Prompts recognise it and ask the system whether it is a terminal.
class FdInput : public std::istream {
public:
    explicit FdInput(int fd);
    int Fd() const { return buf_.fd; }
    // What the last failed read reported; empty when the input simply ended.
    const std::string& ReadError() const { return buf_.error; }

private:
    struct Buf : std::streambuf {
        explicit Buf(int f) : fd(f) {}
        int_type underflow() override;
        int fd;
        std::string error;
        char ch = 0;
    };
    Buf buf_;
};

// Standard input as an FdInput, made on first use.
std::istream& Stdin();

namespace detail {

std::string typeName(const std::type_info& type);

// A destination after its type has been looked at, so that Resolve itself need
// not be a template.
struct Destination {
    enum class Kind { Invalid, Bool, Signed, Unsigned, Float, Text };
    Kind kind = Kind::Invalid;
    std::string type;   // what the caller passed, for messages
    std::string error;  // Invalid: the check's error
    bool nil = false;   // Invalid because no variable was given
    bool viaHolder = false;
    bool float32 = false;
    bool* boolean = nullptr;
    std::string* text = nullptr;
    std::function<std::int64_t()> getSigned;
    std::function<bool(std::int64_t)> setSigned;  // false: does not fit
    std::function<std::uint64_t()> getUnsigned;
    std::function<bool(std::uint64_t)> setUnsigned;
    std::function<double()> getFloat;
    std::function<void(double)> setFloat;
};

template <class T>
constexpr bool isCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
                             std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

Destination invalidDestination(std::string error, std::string type);
Destination nilDestination(std::string type);
Destination holderDestination(std::any* holder, std::string type);

template <class V>
Destination pointerDestination(V* p, std::string type) {
    Destination d;
    d.type = std::move(type);
    if constexpr (std::is_const_v<V> || std::is_volatile_v<V>) {
        return invalidDestination("invalid destination: unknown type " + d.type, d.type);
    } else if constexpr (std::is_same_v<V, bool>) {
        d.kind = Destination::Kind::Bool;
        d.boolean = p;
    } else if constexpr (std::is_same_v<V, std::string>) {
        d.kind = Destination::Kind::Text;
        d.text = p;
    } else if constexpr (std::signed_integral<V> && !isCharacter<V>) {
        d.kind = Destination::Kind::Signed;
        d.getSigned = [p] { return static_cast<std::int64_t>(*p); };
        d.setSigned = [p](std::int64_t v) {
            if (v < std::numeric_limits<V>::min() || v > std::numeric_limits<V>::max()) return false;
            *p = static_cast<V>(v);
            return true;
        };
    } else if constexpr (std::unsigned_integral<V> && !isCharacter<V>) {
        d.kind = Destination::Kind::Unsigned;
        d.getUnsigned = [p] { return static_cast<std::uint64_t>(*p); };
        d.setUnsigned = [p](std::uint64_t v) {
            if (v > std::numeric_limits<V>::max()) return false;
            *p = static_cast<V>(v);
            return true;
        };
    } else if constexpr (std::is_same_v<V, float> || std::is_same_v<V, double>) {
        d.kind = Destination::Kind::Float;
        d.float32 = std::is_same_v<V, float>;
        d.getFloat = [p] { return static_cast<double>(*p); };
        d.setFloat = [p](double v) { *p = static_cast<V>(v); };
    } else if constexpr (std::is_same_v<V, std::any>) {
        return holderDestination(p, d.type);
    } else {
        return invalidDestination("invalid destination: unknown type " + d.type, d.type);
    }
    return d;
}

template <class D>
Destination makeDestination(D&& dest) {
    using T = std::remove_cvref_t<D>;
    std::string type = typeName(typeid(T));
    if constexpr (std::is_null_pointer_v<T>) {
        return nilDestination(type);
    } else if constexpr (!std::is_pointer_v<T>) {
        return invalidDestination("invalid destination: non-pointer " + type, type);
    } else {
        if (dest == nullptr) return nilDestination(type);
        return pointerDestination(dest, std::move(type));
    }
}

}  // namespace detail

// One question. Made by the terminal UI's Prompt and ChoicesPrompt operations.
class Prompt {
public:
    Prompt(std::string message, std::vector<std::string> choices, PromptOptions options, std::istream& reader,
           std::ostream& writer, Palette palette, i18n::Translator texts);

    // Asks until an answer fits `dest` (a pointer to bool, an integer, float,
    // double, std::string or a std::any holding one of these), or returns the
    // error. The destination's value before the question is its default.
    template <class D>
    types::Status Resolve(D&& dest) {
        return resolve(detail::makeDestination(std::forward<D>(dest)));
    }

private:
    types::Status resolve(const detail::Destination& dest);
    types::Status resolveSingle(const detail::Destination& dest);
    types::Status resolveChoice(const detail::Destination& dest);
    types::Result<std::string> read(std::string_view text);
    void writeFailure(std::string_view text);

    std::string message;
    std::vector<std::string> choices;
    PromptOptions options;
    Palette palette;
    i18n::Translator texts;

public:
    std::istream& Reader;
    std::ostream& Writer;
};

}  // namespace terminal
