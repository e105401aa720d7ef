#include "as/plugin/api/endpoint.h"

#include <gtest/gtest.h>

#include "testing/helpers.h"

namespace as::api {
namespace {

TEST(RegulateAPIEndpoint, DropsOneTrailingSlashAndAddsScheme) {
    EXPECT_EQ(regulateAPIEndpoint("host:8443/v1/x/"), "https://host:8443/v1/x");
    EXPECT_EQ(regulateAPIEndpoint("http://host//"), "http://host/");
    EXPECT_EQ(regulateAPIEndpoint("https://host//settings"), "https://host//settings");
    EXPECT_EQ(regulateAPIEndpoint(""), "https://");
}

TEST(AutoscalingEndpoint, RewritesFirstAPIUnlessASServerIsSet) {
    testsupport::ScopedEnv unset("AS_SERVER", std::nullopt);
    EXPECT_EQ(autoscalingEndpoint("https://api.eu.example.com"), "https://ScalingAPI.eu.example.com");
    EXPECT_EQ(autoscalingEndpoint("https://myapi.api.example.com"), "https://myScalingAPI.api.example.com");
    EXPECT_EQ(autoscalingEndpoint("https://cf.example.com"), "https://cf.example.com");
    EXPECT_EQ(autoscalingEndpoint("https://API.example.com"), "https://API.example.com");
    {
        testsupport::ScopedEnv empty("AS_SERVER", "");
        EXPECT_EQ(autoscalingEndpoint("https://api.x"), "https://ScalingAPI.x");
    }
    testsupport::ScopedEnv set("AS_SERVER", "127.0.0.1:9/");
    EXPECT_EQ(autoscalingEndpoint("https://api.x"), "127.0.0.1:9/");
}

}  // namespace
}  // namespace as::api
