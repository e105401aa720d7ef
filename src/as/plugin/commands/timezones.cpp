// The table itself, Timezones(), is generated at build time from
// resources/timezones.txt (cmake/timezones.cmake).
#include "as/plugin/commands/timezones.h"

namespace as::commands {

const std::vector<std::string>* TimezonesFor(std::string_view key) {
    for (const auto& group : Timezones()) {
        if (group.key == key) return &group.labels;
    }
    return nullptr;
}

}  // namespace as::commands
