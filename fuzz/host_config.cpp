// The host's two configuration files. Whatever a file holds, reading it must not
// fail badly, and a record that was read and written again must read back to the
// same record (the host rewrites these files on every login).
#include <nlohmann/json.hpp>

#include "check.h"
#include "sdk/skyloom/configuration/core_config/records.h"

namespace {

template <class Record>
void roundTrip(std::string_view text) {
    Record first{};
    auto st = first.Unmarshal(text);
    (void)core_config::MarshalRaw(*first.raw);
    if (!st) return;
    auto written = first.Marshal();
    FUZZ_CHECK(written.has_value());
    (void)core_config::FieldsAsMap(first);

    Record second{};
    FUZZ_CHECK(second.Unmarshal(*written).has_value());
    auto rewritten = second.Marshal();
    FUZZ_CHECK(rewritten.has_value());
    FUZZ_CHECK(*rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    if (fuzzing::TakeSelector(text) % 2 == 0) {
        roundTrip<core_config::SKConfigData>(text);
    } else {
        roundTrip<core_config::CFConfigData>(text);
    }
    return 0;
}
