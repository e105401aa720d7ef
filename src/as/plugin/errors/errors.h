#pragma once
// Errors of the plugin's service access.
#include <string>
#include <string_view>

#include "as/plugin/i18n/i18n.h"
#include "sdk/common/types/error.h"

namespace as::errors {

inline constexpr std::string_view kInvalidSSLCert = "as.errors.InvalidSSLCert";

// A server presented a certificate that the client does not accept. `URL` is the
// host (and port) that presented it; `Reason` may be empty.
struct InvalidSSLCert {
    std::string URL;
    std::string Reason;

    std::string Error(const i18n::Translator& T) const;
    types::Error AsError(const i18n::Translator& T) const { return types::Error(Error(T), std::string(kInvalidSSLCert)); }
};

InvalidSSLCert NewInvalidSSLCert(std::string url, std::string reason);

}  // namespace as::errors
