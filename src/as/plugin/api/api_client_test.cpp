/*
 * Exercises the API client at two levels. Most cases queue answers in a fake transport, send
 * through the client, then compare the outcome, the recorded requests and the number of token
 * refreshes. WrapNetworkErrors is also called directly with hand-made errors, one per failure
 * kind. The last cases open real connections to loopback servers, so that the wording is checked
 * against failures libcurl itself produces.
 */
#include "as/plugin/api/api_client.h"

#include <gtest/gtest.h>

#include "testing/host_files.h"
#include "as/plugin/errors/errors.h"
#include "as/plugin/models/models.h"
#include "sdk/skyloom/authentication/authentication.h"
#include "testing/fake_transport.h"
#include "testing/loopback_servers.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::api {
namespace {

using authentication::testing::FakeTransport;

// Must match the tip in WrapNetworkErrors word for word. The line break before it is not part of
// it, so the expectations add "\n" themselves.
const std::string kTip =
    "TIP: If you are behind a firewall and require an HTTP proxy, verify the https_proxy environment variable is "
    "correctly set. Else, check your network connection.";

// The real context over temporary host files; the UAA refresh answers `refreshAnswer`.
struct APIClientTest : ::testing::Test {
    // Declared before the context because members are initialised in order and the context is
    // built from these files; it is also destroyed after the context.
    testing::HostFiles files;
    int refreshCalls = 0;
    // Type and token are joined with a blank, so after a refresh the stored access token reads
    // "bearer new".
    types::Result<plugin::RefreshedTokens> refreshAnswer = plugin::RefreshedTokens{"bearer", "new", "refresh-new"};
    // The callback captures the fixture and reads refreshAnswer when it is called, so a test can
    // replace the answer after the client has been built.
    std::unique_ptr<plugin::PluginContext> context =
        files.Context({[this](const std::string&, const std::string&) {
                           ++refreshCalls;
                           return refreshAnswer;
                       },
                       nullptr});
    // Shared with the client, so a test can go on queueing answers and reading the sent requests
    // while the client uses it.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    APIClient client = NewAPIClient(std::make_shared<rest::Client>(FakeTransport::ClientOver(transport)), *context);
};

// Follows the whole recovery path: the 401 triggers the refresh, the header is replaced, the error
// value is restored and the second answer fills the result.
TEST_F(APIClientTest, RefreshesOnceOn401AndResendsWithTheNewToken) {
    transport->Answer(401, R"({"error":"token expired"})");
    transport->Answer(200, R"({"metadata":{"guid":"g1"}})");

    models::Application app;
    models::Error errorValue;
    auto req = rest::GetRequest("https://svc.test/x");
    auto out = client.Do(req, rest::Target::Into(&app), rest::Target::Into(&errorValue));

    ASSERT_TRUE(out.ok()) << out.error->Text();
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->statusCode, 200);
    EXPECT_EQ(app.Metadata.Guid, "g1");
    EXPECT_EQ(errorValue.Message, "") << "the 401 answer's error must be undone before the resend";
    EXPECT_EQ(refreshCalls, 1);
    // Two requests prove the resend; their headers show that the first carried the stored token
    // and the second the refreshed one.
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(http::HeaderGet(transport->sent[0].header, "Authorization"), "bearer old");
    EXPECT_EQ(http::HeaderGet(transport->sent[1].header, "Authorization"), "bearer new");
    EXPECT_EQ(context->CF().UAAToken(), "bearer new");
}

// The resend is outside any loop, so its 401 comes back as an ordinary error response.
TEST_F(APIClientTest, SecondAnswer401IsReturnedWithoutAnotherRefresh) {
    transport->Answer(401, "no");
    transport->Answer(401, "still no");
    auto req = rest::GetRequest("https://svc.test/x");
    auto out = client.Do(req);
    EXPECT_EQ(refreshCalls, 1);
    EXPECT_EQ(transport->sent.size(), 2u);
    ASSERT_TRUE(out.error);
    // "still no" is the second body, which shows that the outcome of the resend replaces the first
    // one entirely.
    EXPECT_EQ(out.error->Text(), "Error response from server. Status code: 401; message: still no");
}

// The kind of the refresh error picks the message, not its wording: the second case carries the
// code "invalid_token" and still counts as a failed authentication. Its text also holds
// "{{.Error}}" and a percent sign, which must come through literally instead of being expanded
// again.
TEST_F(APIClientTest, FailedRefreshGivesLoginExpiredOrAuthenticationFailed) {
    struct Case {
        const char* name;
        types::Error refreshError;
        std::string want;
    } cases[] = {
        {"invalid token", authentication::NewInvalidTokenError("gone"),
         "\nYour login state has expired. Use 'sk login' to relogin and try again.\n"},
        {"server error", authentication::NewServerError(401, "invalid_token", "50% {{.Error}} expired"),
         "\nAuthentication failed. Unable to refresh auth token: Remote server error. Status code: 401, error code: "
         "invalid_token, message: 50% {{.Error}} expired. Try again later.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback returns this on the next refresh, so one fixture serves both cases.
        refreshAnswer = std::unexpected(c.refreshError);
        // The transport outlives each round; without clearing, the count of one request below
        // would fail in the second round.
        transport->sent.clear();
        transport->Answer(401, R"({"error":"token expired"})");
        models::Error errorValue;
        auto req = rest::GetRequest("https://svc.test/x");
        auto out = client.Do(req, {}, rest::Target::Into(&errorValue));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->Text(), c.want);
        EXPECT_EQ(errorValue.Message, "") << "the refresh failure, not the 401 body, is the answer";
        ASSERT_TRUE(out.response);
        // Only the error is replaced; the response is still that of the 401.
        EXPECT_EQ(out.response->statusCode, 401);
        EXPECT_EQ(transport->sent.size(), 1u) << "nothing is resent after a failed refresh";
        // A failed refresh must leave the stored token as it was.
        EXPECT_EQ(context->CF().UAAToken(), "bearer old");
    }
}

// The client fills in a default response when the transport gives none, so callers can read a
// status of 0 without testing for a missing response.
TEST_F(APIClientTest, NoResponseGivesAnEmptyResponseAndTheWrappedError) {
    transport->Fail("could not resolve host: nowhere.test", http::kind::DialResolve);
    auto req = rest::GetRequest("https://nowhere.test/v2/spaces/x/apps?q=name%3Aapp");
    auto out = client.Do(req);
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->statusCode, 0);
    ASSERT_TRUE(out.error);
    // The URL is quoted with its "%3A" still escaped, and the tip follows on a line of its own.
    EXPECT_EQ(out.error->Text(),
              "Get \"https://nowhere.test/v2/spaces/x/apps?q=name%3Aapp\": could not resolve host: nowhere.test\n" + kTip);
    // Without an answer there is no 401, so the token is left alone.
    EXPECT_EQ(refreshCalls, 0);
}

// Certificate kinds become InvalidSSLCert, the four dial kinds keep their kind and gain the tip,
// and the last three rows come back unchanged. The cause here names no trust store, so no store
// appears in brackets.
TEST(WrapNetworkErrors, MapsTheTransportsFailureKinds) {
    struct Case {
        std::string_view kind;
        std::string want;
        std::string_view wantKind;
    } cases[] = {
        {http::kind::UnknownAuthority, "Received invalid SSL certificate from h:8443 - unknown authority",
         errors::kInvalidSSLCert},
        {http::kind::HostnameMismatch, "Received invalid SSL certificate from h:8443 - not valid for the requested host",
         errors::kInvalidSSLCert},
        {http::kind::Certificate, "Received invalid SSL certificate from h:8443", errors::kInvalidSSLCert},
        {http::kind::DialResolve, "Get \"u\": cause\n" + kTip, http::kind::DialResolve},
        {http::kind::DialRefused, "Get \"u\": cause\n" + kTip, http::kind::DialRefused},
        {http::kind::DialUnreachable, "Get \"u\": cause\n" + kTip, http::kind::DialUnreachable},
        {http::kind::DialTimeout, "Get \"u\": cause\n" + kTip, http::kind::DialTimeout},
        {http::kind::Other, "Get \"u\": cause", http::kind::Other},
        {"", "Get \"u\": cause", ""},
        {rest::kErrorResponseKind, "Get \"u\": cause", rest::kErrorResponseKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        // The host is passed on with its port, as "h:8443", and must appear that way in the
        // certificate messages.
        auto got = WrapNetworkErrors("h:8443", types::Error("Get \"u\": cause", std::string(c.kind)));
        EXPECT_EQ(got.Text(), c.want);
        EXPECT_TRUE(got.Is(c.wantKind)) << got.kind;
    }
}

// A chain checked against no trusted authority names the store it was checked
// against, as the transport ended its text with it; a name mismatch does not.
TEST(WrapNetworkErrors, CertificateFailuresNameTheTrustStore) {
    // Ends in "; " so that each case can append its store, the way the transport words it; the
    // store is then read back from the end of the text.
    const std::string cause = "Get \"u\": certificate signed by unknown authority (ssl certificate problem: x); ";
    // The same store text appears under an unknown authority and under a name mismatch, which
    // shows that the kind decides whether it is repeated.
    struct Case {
        std::string_view kind;
        std::string store, want;
    } cases[] = {
        {http::kind::UnknownAuthority, "trust store /etc/ssl/certs",
         "Received invalid SSL certificate from h:8443 - unknown authority (trust store /etc/ssl/certs)"},
        {http::kind::UnknownAuthority, "no trust store found",
         "Received invalid SSL certificate from h:8443 - unknown authority (no trust store found)"},
        {http::kind::Certificate, "trust store /c.pem from SSL_CERT_FILE",
         "Received invalid SSL certificate from h:8443 (trust store /c.pem from SSL_CERT_FILE)"},
        {http::kind::HostnameMismatch, "trust store /etc/ssl/certs",
         "Received invalid SSL certificate from h:8443 - not valid for the requested host"},
        // Not the transport's ending: nothing is taken from the text.
        {http::kind::UnknownAuthority, "something else", "Received invalid SSL certificate from h:8443 - unknown authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        auto got = WrapNetworkErrors("h:8443", types::Error(cause + c.store, std::string(c.kind)));
        EXPECT_EQ(got.Text(), c.want);
        EXPECT_TRUE(got.Is(errors::kInvalidSSLCert)) << got.kind;
    }
}

// Runs the three hooks together: BaseURL forms the address, Before can stop a request, and OnError
// words the failure of a non-2xx answer.
TEST_F(APIClientTest, HooksAndVerbHelpers) {
    client.BaseURL = [] { return std::string("https://svc.test/base"); };
    // The path is cleaned before it is joined: the double slash collapses, "b/.." cancels out and
    // the trailing slash goes, leaving "/a/c".
    EXPECT_EQ(client.url("a//b/../c/"), "https://svc.test/base/a/c");

    std::vector<std::string> beforeSeen;
    // The address is recorded before the PATCH is refused, so the list at the end holds all three
    // requests although only two are sent.
    client.Before = [&](rest::Request& r) -> types::Status {
        beforeSeen.push_back(r.rawUrl);
        if (r.method == "PATCH") return types::Fail("stopped before sending");
        return {};
    };
    client.OnError = [](int status, const std::string& body) -> std::optional<types::Error> {
        return types::Error("handled " + std::to_string(status) + " " + body);
    };

    transport->Answer(200, R"({"enable":true})");
    nlohmann::json result;
    // The number 2.0 goes out as 2, which the body check below pins down.
    auto out = client.Post("/p", nlohmann::json{{"b", 2.0}}, rest::Target::Into(&result));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(result, (nlohmann::json{{"enable", true}}));
    EXPECT_EQ(transport->sent.back().method, "POST");
    EXPECT_EQ(transport->sent.back().body, R"({"b":2})");

    transport->Answer(404, "missing");
    out = client.Delete("/d");
    ASSERT_TRUE(out.error);
    // Status and body both reach OnError, and its error replaces the one from the REST client.
    EXPECT_EQ(out.error->Text(), "handled 404 missing");
    EXPECT_EQ(transport->sent.back().method, "DELETE");
    EXPECT_EQ(transport->sent.back().url, "https://svc.test/base/d");

    // Earlier requests stay in the list, so the count before and after shows whether the PATCH
    // reached the transport.
    auto sentBefore = transport->sent.size();
    out = client.Patch("/x", nlohmann::json::object());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->Text(), "stopped before sending");
    EXPECT_EQ(transport->sent.size(), sentBefore);
    EXPECT_EQ(beforeSeen, (std::vector<std::string>{"https://svc.test/base/p", "https://svc.test/base/d",
                                                    "https://svc.test/base/x"}));
}

// GetToken only reads the stored pair; RefreshToken refreshes first and then reads it, so both
// halves change together.
TEST_F(APIClientTest, TokenPairComesFromTheContext) {
    auto t = client.GetToken();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->AccessToken, "bearer old");
    EXPECT_EQ(t->RefreshToken, "refresh-old");
    t = client.RefreshToken();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->AccessToken, "bearer new");
    EXPECT_EQ(t->RefreshToken, "refresh-new");
    auto req = rest::GetRequest("https://svc.test");
    // The access token already includes its "bearer " prefix and goes into the header as it is.
    t->SetAuthHeader(req);
    EXPECT_EQ(http::HeaderGet(req.header, "Authorization"), "bearer new");
}

// Real connections: certificate and connection failures as libcurl reports them.
struct APIClientNetworkTest : ::testing::Test {
    testing::HostFiles files;
    std::unique_ptr<plugin::PluginContext> context = files.Context();
    testing_helpers::ScopedTempDir certDir;

    APIClient clientWith(http::TransportOptions options) {
        auto rc = std::make_shared<rest::Client>(rest::NewClient());
        // Swaps in a libcurl transport with the given certificate options while the rest of the
        // client stays as in normal use.
        rc->HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport(options));
        return NewAPIClient(rc, *context);
    }
    static void serveOK(loopback::Server& s) {
        // The route is registered before the server starts, so the first request already finds it.
        s.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"metadata":{"guid":"g"}})", "application/json");
        });
        s.Start();
    }
    types::Result<models::Application> get(APIClient& c, const std::string& url) {
        models::Application app;
        auto req = rest::GetRequest(url);
        auto out = c.Do(req, rest::Target::Into(&app));
        // Reduces the outcome to either the error or the decoded application, which is all these
        // tests compare.
        if (out.error) return std::unexpected(*out.error);
        return app;
    }
};

TEST_F(APIClientNetworkTest, UntrustedOrWrongHostCertificatesUnlessSSLIsDisabled) {
    // The first certificate names the address being called, so only its issuer is at fault; the
    // second names another host.
    auto selfSigned = loopback::MakeCert(certDir.path(), "self", {"127.0.0.1", "localhost"});
    auto otherHost = loopback::MakeCert(certDir.path(), "other", {"other.example"});
    loopback::Server unknownCA(selfSigned);
    serveOK(unknownCA);
    loopback::Server wrongHost(otherHost);
    serveOK(wrongHost);
    const std::string unknownHost = "127.0.0.1:" + std::to_string(unknownCA.port());
    const std::string wrongHostPort = "127.0.0.1:" + std::to_string(wrongHost.port());

    auto verifying = clientWith({.verifyCertificates = true});
    {
        // A directory of certificates none of which is named by subject hash.
        testing_helpers::ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
        // With SSL_CERT_FILE out of the way, the directory is the store that the message must
        // name. The certificate lies in it, yet is not found, as OpenSSL looks files up by hash
        // name.
        testing_helpers::ScopedEnv dir("SSL_CERT_DIR", certDir.path());
        auto r = get(verifying, unknownCA.url("https") + "/ok");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "Received invalid SSL certificate from " + unknownHost + " - unknown authority (trust store " +
                                        certDir.path() + " from SSL_CERT_DIR)");
    }
    types::Result<models::Application> r;

    // Trusting the certificate leaves only the name at fault.
    auto trusting = clientWith({.verifyCertificates = true, .caFile = otherHost.cert});
    // The server's own certificate serves as the CA file, so the chain check passes and the name
    // check is what fails.
    r = get(trusting, wrongHost.url("https") + "/ok");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(),
              "Received invalid SSL certificate from " + wrongHostPort + " - not valid for the requested host");

    auto lenient = clientWith({.verifyCertificates = false});
    // Both servers that were refused above now answer, so neither the issuer nor the name is
    // checked.
    for (auto* s : {&unknownCA, &wrongHost}) {
        r = get(lenient, s->url("https") + "/ok");
        ASSERT_TRUE(r) << r.error().Text();
        EXPECT_EQ(r->Metadata.Guid, "g");
    }
}

// libcurl's own wording in the middle of the message is left open; only the start with method and
// URL and the end with the tip are fixed.
TEST_F(APIClientNetworkTest, RefusedConnectionGivesTheErrorAndTheTip) {
    auto client = clientWith({});
    auto url = "http://127.0.0.1:" + std::to_string(loopback::FreePort()) + "/v1/x";
    auto r = get(client, url);
    ASSERT_FALSE(r);
    const std::string& text = r.error().Text();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("Get \"" + url + "\": ", 0), 0u) << text;
    // Stops the test on a short text, for which the subtraction below would wrap around and make
    // substr throw.
    ASSERT_GT(text.size(), kTip.size() + 1);
    EXPECT_EQ(text.substr(text.size() - kTip.size() - 1), "\n" + kTip) << text;
}

}  // namespace
}  // namespace as::api
