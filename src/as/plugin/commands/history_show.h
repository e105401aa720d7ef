#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "as/plugin/commands/command.h"
#include "as/plugin/models/models.h"

namespace as::commands {

using HistoryShowServices = AppCommandServices;

struct HistoryShowOptions {
    std::optional<std::string> appName;    // absent: none on the command line
    std::optional<std::string> startTime;  // --start-time as given; absent when not on the command line
    std::optional<std::string> endTime;    // --end-time, likewise
    bool json = false;
};

class HistoryShowCommand {
public:
    explicit HistoryShowCommand(HistoryShowServices services) : services_(services) {}
    types::Status Run(const HistoryShowOptions& options);

private:
    HistoryShowServices services_;
};

using TimePoint = std::chrono::system_clock::time_point;

// The bound a time flag gives: absent when the flag was not on the command line,
// else its value upper-cased and parsed (an empty value fails to parse).
types::Result<std::optional<TimePoint>> processTimeFlag(const i18n::Translator& T, const std::optional<std::string>& value);

// yyyy-MM-ddTHH:mm:ssZ or yyyy-MM-ddTHH:mm:ss+hhmm / -hhmm, a fraction of a second
// allowed after the seconds, every field in range for its date. The error text
// is the translated "Unrecognized date time input" message with `text` in it.
types::Result<TimePoint> parseTime(const i18n::Translator& T, std::string_view text);

// Writes the history table, or the one line saying there is no record.
void translateHistory(const i18n::Translator& T, const models::HistoryResponse& history, terminal::UI& ui);

// Cell formatters of the history table.
std::string getStatus(const i18n::Translator& T, std::string_view status);
std::string getEvent(const i18n::Translator& T, const models::HistoryRecord& record);
std::string getThresholdType(const i18n::Translator& T, std::string_view type);
std::string getDescription(const i18n::Translator& T, std::int64_t gap);

}  // namespace as::commands
