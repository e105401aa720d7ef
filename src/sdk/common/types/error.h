#pragma once
// Error values: the text is what the user finally reads. `kind` lets callers tell
// distinguished errors apart (token errors, certificate errors...) without RTTI.
#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

namespace types {

struct Error {
    std::string message;
    std::string kind;  // empty for a plain error

    Error() = default;
    explicit Error(std::string text, std::string k = {}) : message(std::move(text)), kind(std::move(k)) {}
    const std::string& Text() const { return message; }
    bool Is(std::string_view k) const { return kind == k; }
};

template <class T>
using Result = std::expected<T, Error>;

// An operation that only reports success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, std::string kind = {}) {
    return std::unexpected<Error>(Error(std::move(text), std::move(kind)));
}

// Aborts the run from deep in the host layer, where no status can be returned;
// caught once by the entry point's last-resort handler. A text that is a decimal
// integer becomes the exit status, anything else is printed.
class Abort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace types
