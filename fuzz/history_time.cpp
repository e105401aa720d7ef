// The time bounds of history-show. An accepted text in the plain UTC form must
// name the instant it was read as.
#include <chrono>

#include <fmt/format.h>

#include "as/plugin/commands/history_show.h"
#include "check.h"

namespace {

const as::i18n::Translator kEnglish = as::i18n::Init("en_US");

// yyyy-MM-ddTHH:mm:ssZ of an instant with no fraction of a second.
std::string utcText(as::commands::TimePoint t) {
    using namespace std::chrono;
    // In seconds: the day's start may lie before the first nanosecond instant.
    const auto whole = floor<seconds>(t);
    const auto day = floor<days>(whole);
    const year_month_day date{day};
    const hh_mm_ss clock{whole - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    auto t = as::commands::parseTime(kEnglish, text);
    if (!t) {
        FUZZ_CHECK(!t.error().message.empty());
        return 0;
    }
    if (text.size() == 20 && text.back() == 'Z') FUZZ_CHECK(utcText(*t) == text);
    return 0;
}
