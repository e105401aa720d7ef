#pragma once
// The HTTP trace log: where each request and response record goes, and the
// masking of credentials in what is written there.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sdk/common/textfmt/textfmt.h"
#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"

namespace trace {

// Writes records. Each call of Print writes one whole record; the helpers below
// format first and then print once.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void Print(std::string_view text) = 0;
    virtual bool WritesToConsole() const = 0;
    // True when every record is thrown away, so callers can skip building them.
    virtual bool Discards() const { return false; }

    // printf-style formatting, one record. A "%" in a value stays a "%".
    template <class... A>
    void Printf(std::string_view format, const A&... values) {
        Print(textfmt::Sprintf(format, values...));
    }
    // The values separated by single spaces and a line feed, one record.
    template <class... A>
    void Println(const A&... values) {
        std::string s = textfmt::Join(values...);
        s.push_back('\n');
        Print(s);
    }
};

class PrinterCloser : public Printer {
public:
    virtual types::Status Close() = 0;
};

class NullLogger : public Printer {
public:
    void Print(std::string_view) override {}
    bool WritesToConsole() const override { return false; }
    bool Discards() const override { return true; }
};

// The printer of real output: each record goes to the file descriptor in one
// write, under a lock, with a line feed appended when it does not end in one.
class loggerImpl : public PrinterCloser {
public:
    // `closable`: Close closes `fd`; otherwise Close does nothing.
    loggerImpl(int fd, bool closable, bool console);
    ~loggerImpl() override;
    loggerImpl(const loggerImpl&) = delete;
    loggerImpl& operator=(const loggerImpl&) = delete;

    void Print(std::string_view text) override;
    bool WritesToConsole() const override { return console_; }
    types::Status Close() override;

private:
    std::mutex mu_;
    int fd_;
    bool closable_;
    bool console_;
};

// Setting compared in lower case: "" or "false": no trace; "true": standard error;
// anything else: the setting as given, as a file path. No trimming.
std::shared_ptr<Printer> NewLogger(const std::string& setting, const i18n::Translator& texts);
// Standard error; never closed.
std::shared_ptr<PrinterCloser> NewStdLogger();
// Appends to `path` (created with mode 0600 when missing). When the file cannot be
// opened: a standard-error printer, on which the reason is written first.
// `texts` translates the warning shown when the file cannot be opened.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path, const i18n::Translator& texts);

// Masks credentials: Authorization, Proxy-Authorization, Cookie, Set-Cookie and
// X-Auth* header values, password=, token=, apikey=, passcode=, secret= values in
// queries and forms, the whole value (string, number, true, false, null) of JSON
// members whose name holds password, token, apikey, passcode or secret in any case
// (but "token_type", which only names the kind of token), and the password of
// every URL.
std::string Sanitize(std::string_view text);


}  // namespace trace
