#include "as/plugin/errors/errors.h"

#include <gtest/gtest.h>

namespace as::errors {
namespace {

TEST(InvalidSSLCert, TextNamesHostAndReasonWhenGiven) {
    EXPECT_EQ(NewInvalidSSLCert("host:443", "unknown authority").Error(),
              "Received invalid SSL certificate from host:443 - unknown authority");
    EXPECT_EQ(NewInvalidSSLCert("host:443", "").Error(), "Received invalid SSL certificate from host:443");
    auto e = NewInvalidSSLCert("h", "r").AsError();
    EXPECT_TRUE(e.Is(kInvalidSSLCert));
}

}  // namespace
}  // namespace as::errors
