// The policy file of policy-attach: decoded, then built into the request body the
// way the command sends it. What is sent must read back as what was decoded.
#include "as/plugin/commands/attach.h"
#include "as/plugin/commands/json_input.h"
#include "sdk/common/json/json_record.h"
#include "check.h"
#include "sdk/skyloom/rest/rest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    auto policy = as::commands::decodePolicyFile(text);
    if (!policy) return 0;
    FUZZ_CHECK(policy->is_object() || policy->is_null());

    auto built = rest::NewRequest("PUT", "https://autoscaler.example.com/v1/autoscaler/apps/a/policy")
                     .Body(*policy)
                     .Build();
    if (!built) return 0;  // a number the service could not take (infinite) is refused
    FUZZ_CHECK(built->body.has_value());
    auto again = as::commands::decodeOneJSONValue(*built->body);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *policy);
    return 0;
}
