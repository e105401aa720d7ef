#include "sdk/skyloom/trace/trace.h"

namespace trace {

namespace {
std::shared_ptr<Printer>& current() {
    static std::shared_ptr<Printer> p = std::make_shared<NullLogger>();
    return p;
}
}  // namespace

// Only the null printer exists until the traced transport lands.
std::shared_ptr<Printer> NewLogger(const std::string&) { return std::make_shared<NullLogger>(); }

Printer& Logger() { return *current(); }
void SetLogger(std::shared_ptr<Printer> p) { current() = p ? std::move(p) : std::make_shared<NullLogger>(); }

}  // namespace trace
