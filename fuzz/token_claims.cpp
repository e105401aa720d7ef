// Claims of the stored access tokens. The first byte picks the form: the input as
// a whole token, or the input as the claims JSON wrapped into a token the way the
// token services issue them (which reaches the claim decoding far more often).
#include <nlohmann/json.hpp>

#include "check.h"
#include "testing/token_fixtures.h"
#include "sdk/skyloom/configuration/core_config/token_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    std::string token;
    if (fuzzing::TakeSelector(text) % 2 == 0) {
        token = std::string(text);
    } else {
        token = testsupport::Token(text);
        auto payload = core_config::DecodeTokenPayload(token);
        FUZZ_CHECK(payload.has_value());
        FUZZ_CHECK(*payload == text);
    }
    auto iam = core_config::NewIAMTokenInfo(token);
    auto uaa = core_config::NewUAATokenInfo(token);
    (void)iam.Expiry.ToJSON();
    (void)uaa.IssueAt.ToJSON();
    return 0;
}
