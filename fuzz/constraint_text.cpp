// The value constraints the service sends for policy-create's questions
// ("default,lower,upper[,unit]").
#include "as/plugin/commands/create_dialogue.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    auto c = as::commands::getConstraint(text);
    if (!c) {
        FUZZ_CHECK(!c.error().message.empty());
        return 0;
    }
    (void)as::commands::getConstraintPrompt(*c);
    return 0;
}
