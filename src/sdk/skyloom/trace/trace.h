#pragma once
// The HTTP trace log: where each request and response record goes.
#include <memory>
#include <string>
#include <string_view>

namespace trace {

class Printer {
public:
    virtual ~Printer() = default;
    virtual void Print(std::string_view text) = 0;
    virtual bool WritesToConsole() const = 0;
};

class NullLogger : public Printer {
public:
    void Print(std::string_view) override {}
    bool WritesToConsole() const override { return false; }
};

// "", "false": no trace; "true": standard error; anything else: a file path.
std::shared_ptr<Printer> NewLogger(const std::string& setting);

// The process-wide printer; a NullLogger until the run installs another.
Printer& Logger();
void SetLogger(std::shared_ptr<Printer> p);

}  // namespace trace
