#pragma once
#include <optional>
#include <string>
#include <vector>

#include "as/plugin/commands/command.h"
#include "as/plugin/models/models.h"

namespace as::commands {

using ShowServices = AppCommandServices;

struct ShowOptions {
    std::optional<std::string> appName;  // absent: none on the command line
    bool json = false;
};

class ShowCommand {
public:
    explicit ShowCommand(ShowServices services) : services_(services) {}
    types::Status Run(const ShowOptions& options);

private:
    ShowServices services_;
};

// The readable summary of a policy: one entry per line written (an entry may
// start with a line feed, which gives an empty line before it).
std::vector<std::string> translate(const i18n::Translator& T, const models::Policy& policy);
std::vector<std::string> translatePolicyTriggers(const i18n::Translator& T, const std::vector<models::PolicyTrigger>& triggers);
std::vector<std::string> translateSchedules(const i18n::Translator& T, const models::Schedules& schedules);

}  // namespace as::commands
