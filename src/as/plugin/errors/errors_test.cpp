/*
 * Checks the certificate error's wording with and without a reason, and the id its types::Error
 * form carries.
 */
#include "as/plugin/errors/errors.h"

#include <gtest/gtest.h>

namespace as::errors {
namespace {

TEST(InvalidSSLCert, TextNamesHostAndReasonWhenGiven) {
    const i18n::Translator english = i18n::Init("en_US");
    EXPECT_EQ(NewInvalidSSLCert("host:443", "unknown authority").Error(english),
              "Received invalid SSL certificate from host:443 - unknown authority");
    EXPECT_EQ(NewInvalidSSLCert("host:443", "").Error(english), "Received invalid SSL certificate from host:443");
    // A sentence missing from the French catalogue would come back in English, so finding no
    // "Received" shows that it was translated.
    EXPECT_EQ(NewInvalidSSLCert("host:443", "").Error(i18n::Init("fr_FR")).find("Received"), std::string::npos)
        << "worded in the run's language";
    auto e = NewInvalidSSLCert("h", "r").AsError(english);
    EXPECT_TRUE(e.Is(kInvalidSSLCert));
}

}  // namespace
}  // namespace as::errors
