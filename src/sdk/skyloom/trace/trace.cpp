#include "sdk/skyloom/trace/trace.h"

#include <unistd.h>

namespace trace {

namespace {
std::shared_ptr<Printer>& current() {
    static std::shared_ptr<Printer> p = std::make_shared<NullLogger>();
    return p;
}
}  // namespace

loggerImpl::loggerImpl(int fd, bool closable, bool console) : fd_(fd), closable_(closable), console_(console) {}
loggerImpl::~loggerImpl() = default;
void loggerImpl::Print(std::string_view) {}
types::Status loggerImpl::Close() { return {}; }

std::shared_ptr<Printer> NewLogger(const std::string&) { return std::make_shared<NullLogger>(); }
std::shared_ptr<PrinterCloser> NewStdLogger() { return std::make_shared<loggerImpl>(STDERR_FILENO, false, true); }
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string&) { return NewStdLogger(); }

Printer& Logger() { return *current(); }
void SetLogger(std::shared_ptr<Printer> p) { current() = p ? std::move(p) : std::make_shared<NullLogger>(); }

std::string Sanitize(std::string_view text) { return std::string(text); }

}  // namespace trace
