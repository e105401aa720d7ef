/*
 * Words the certificate error in the caller's language: only the lead-in goes through the
 * translator, while host and reason are appended as given.
 */
#include "as/plugin/errors/errors.h"

#include "as/plugin/i18n/i18n.h"

namespace as::errors {

std::string InvalidSSLCert::Error(const i18n::Translator& T) const {
    std::string text = T("Received invalid SSL certificate from ") + URL;
    if (!Reason.empty()) text += " - " + Reason;
    return text;
}

InvalidSSLCert NewInvalidSSLCert(std::string url, std::string reason) {
    return InvalidSSLCert{std::move(url), std::move(reason)};
}

}  // namespace as::errors
