// The value constraints the service sends for policy-create's questions
// ("default,lower,upper[,unit]").
#include "as/plugin/commands/create_dialogue.h"
#include "check.h"

namespace {
const as::i18n::Translator kEnglish = as::i18n::Init("en_US");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    auto c = as::commands::getConstraint(kEnglish, text);
    if (!c) {
        FUZZ_CHECK(!c.error().message.empty());
        return 0;
    }
    (void)as::commands::getConstraintPrompt(kEnglish, *c);
    return 0;
}
