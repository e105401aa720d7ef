// The documents the services send: decoded the way the repositories decode
// answers, then written as policy-show / history-show print them and as they are
// sent back; a history is also put into history-show's table. A document that was
// read must survive being written and read again.
#include <sstream>

#include "as/plugin/commands/history_show.h"
#include "as/plugin/models/models.h"
#include "check.h"
#include "sdk/common/json/json_record.h"
#include "sdk/common/json/json_writer.h"
#include "sdk/i18n/i18n.h"
#include "sdk/skyloom/rest/rest.h"
#include "sdk/skyloom/terminal/ui.h"

namespace {

const as::i18n::Translator kEnglish = as::i18n::Init("en_US");
const i18n::Translator kHostEnglish = i18n::HostTranslator("en_US");

// history-show's table: times, durations and instance counts come from the service.
void render(const as::models::HistoryResponse& history) {
    std::istringstream in;
    std::ostringstream out, err;
    terminal::terminalUI ui(in, out, err, terminal::Palette{}, kHostEnglish);
    as::commands::translateHistory(kEnglish, history, ui);
    FUZZ_CHECK(!out.str().empty());
}
void render(const auto&) {}

template <class Doc>
void roundTrip(std::string_view body) {
    Doc doc{};
    if (!rest::Target::Into(&doc).Decode(body)) return;
    render(doc);
    (void)as::models::UserJSON(doc);
    const std::string compact = as::models::CompactJSON(doc);

    Doc again{};
    auto st = rest::Target::Into(&again).Decode(compact);
    FUZZ_CHECK(st.has_value());
    FUZZ_CHECK(again == doc);
    FUZZ_CHECK(as::models::CompactJSON(again) == compact);
}

// The history reader that converts a record at a time must agree with reading
// the whole document: the same success, the same record, the same error text. Its
// table-form writer must give what the generic writer gives.
void history(std::string_view body) {
    as::models::HistoryResponse whole{}, streamed{};
    auto a = rest::Target::Into(&whole).Decode(body);
    auto b = rest::Target::IntoWith(&streamed, as::models::DecodeHistory).Decode(body);
    FUZZ_CHECK(a.has_value() == b.has_value());
    if (!a) {
        FUZZ_CHECK(a.error().message == b.error().message);
        return;
    }
    FUZZ_CHECK(streamed == whole);
    nlohmann::ordered_json j;
    to_json(j, whole);
    FUZZ_CHECK(as::models::UserJSON(streamed) == types::WriteJSON(j, {"\t"}));
    render(streamed);
    roundTrip<as::models::HistoryResponse>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    switch (fuzzing::TakeSelector(text) % 6) {
        case 0: roundTrip<as::models::Policy>(text); break;
        case 1: history(text); break;
        case 2: roundTrip<as::models::DefaultValues>(text); break;
        case 3: roundTrip<as::models::Error>(text); break;
        case 4: {
            roundTrip<as::models::CFError>(text);
            as::models::CFError e;
            if (rest::Target::Into(&e).Decode(text)) (void)e.Text();
            break;
        }
        default: roundTrip<as::models::Application>(text); break;
    }
    // The one-value reader used for files, on the same bytes.
    (void)as::models::Parse<as::models::Policy>(text);
    return 0;
}
