#pragma once
// The time zones policy-create offers, grouped by UTC offset. Keys are "+hh:mm" or
// "-hh:mm" (always a sign; hour 0 is "+00"). A label is "(GMT <key>) <zone name>"
// and is stored in the policy file exactly as listed, trailing blank included
// where there is one, because the service compares the text as it is.
#include <string>
#include <string_view>
#include <vector>

namespace as::commands {

struct TimezoneGroup {
    std::string key;
    std::vector<std::string> labels;
};

// All groups, in ascending offset order: the table generated from
// resources/timezones.txt.
const std::vector<TimezoneGroup>& Timezones();

// The labels offered for an offset key, or nullptr when the key has none.
const std::vector<std::string>* TimezonesFor(std::string_view key);

}  // namespace as::commands
