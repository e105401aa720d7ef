// Header names, form encoding, URLs, proxy choice and the client's redirect and
// error handling, over a fake transport.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "sdk/skyloom/http/http.h"

namespace {

TEST(HTTPHeader, CanonicalNames) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"content-type", "Content-Type"}, {"X-AUTH-TOKEN", "X-Auth-Token"}, {"accept", "Accept"},
        {"www-authenticate", "Www-Authenticate"}, {"x--y", "X--Y"}, {"bad name", "bad name"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::CanonicalHeaderKey(c.in), c.out) << c.in;

    http::Header h;
    http::HeaderAdd(h, "x-a", "1");
    http::HeaderAdd(h, "X-A", "2");
    EXPECT_EQ(h["X-A"], (std::vector<std::string>{"1", "2"}));
    http::HeaderSet(h, "x-a", "3");
    EXPECT_EQ(http::HeaderGet(h, "X-a"), "3");
    http::HeaderDel(h, "x-A");
    EXPECT_FALSE(http::HeaderHas(h, "X-A"));
}

TEST(HTTPForm, EscapingAndSortedEncoding) {
    EXPECT_EQ(http::QueryEscape("name:my app/é~-_.*"), "name%3Amy+app%2F%C3%A9~-_.%2A");
    http::Values v{{"z", {"2", "1"}}, {"a b", {"x&y"}}, {"m", {""}}};
    EXPECT_EQ(http::EncodeValues(v), "a+b=x%26y&m=&z=2&z=1");

    auto parsed = http::ParseQuery("q=name%3Aapp&q=two&flag&&x=a+b");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (http::Values{{"q", {"name:app", "two"}}, {"flag", {""}}, {"x", {"a b"}}}));
    auto bad = http::ParseQuery("a=%zz");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid URL escape \"%zz\"");
}

TEST(HTTPURL, PathSegmentEscapeKeepsAnIdentifierInsideItsSegment) {
    struct {
        std::string in, out;
    } cases[] = {
        {"8f1b6a4e-52c1-4c1e-9a1b-0b6c1e2d3f4a", "8f1b6a4e-52c1-4c1e-9a1b-0b6c1e2d3f4a"},
        {"../../../admin/users/1", "..%2F..%2F..%2Fadmin%2Fusers%2F1"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"a b?c#d%2e;x", "a%20b%3Fc%23d%252e;x"},
        {"..\\..\\admin", "..%5C..%5Cadmin"},
        {"\xc3\xa9\x01", "%C3%A9%01"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(http::PathSegmentEscape(c.in), c.out);
    }
}

TEST(HTTPURL, ParsesAndPutsBackTogether) {
    struct {
        const char* raw;
        const char* host;
        const char* port;
        const char* requestURI;
        const char* string;
    } cases[] = {
        {"https://api.example.com/v2/apps?q=name%3Aapp", "api.example.com", "", "/v2/apps?q=name%3Aapp",
         "https://api.example.com/v2/apps?q=name%3Aapp"},
        {"http://127.0.0.1:8080", "127.0.0.1", "8080", "/", "http://127.0.0.1:8080"},
        {"HTTPS://user:pw@h:1/a%20b/?#frag", "h", "1", "/a%20b/?", "https://user:pw@h:1/a%20b/?#frag"},
        {"http://[::1]:9/x", "::1", "9", "/x", "http://[::1]:9/x"},
        {"https://h/with space", "h", "", "/with%20space", "https://h/with%20space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto u = http::ParseURL(c.raw);
        ASSERT_TRUE(u) << u.error().message;
        EXPECT_EQ(u->Hostname(), c.host);
        EXPECT_EQ(u->Port(), c.port);
        EXPECT_EQ(u->RequestURI(), c.requestURI);
        EXPECT_EQ(u->String(), c.string);
    }
    EXPECT_EQ(http::ParseURL("https://h")->PortOrDefault(), "443");

    struct {
        const char* raw;
        const char* error;
    } bad[] = {
        {"://host/x", "parse \"://host/x\": missing protocol scheme"},
        {"http://host:port/", "parse \"http://host:port/\": invalid port \":port\" after host"},
        {"http://h/\n", "parse \"http://h/\\n\": invalid control character in URL"},
        {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
    };
    for (const auto& c : bad) {
        auto u = http::ParseURL(c.raw);
        ASSERT_FALSE(u) << c.raw;
        EXPECT_EQ(u.error().message, c.error);
    }
}

TEST(HTTPProxy, ChoiceFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* url;
        std::map<std::string, std::string> env;
        const char* proxy;
    } cases[] = {
        {"none set", "https://h/", {}, ""},
        {"https lower", "https://h/", {{"https_proxy", "http://p:3128"}}, "http://p:3128"},
        {"https upper", "https://h/", {{"HTTPS_PROXY", "p:3128"}}, "http://p:3128"},
        {"lower wins", "https://h/", {{"https_proxy", "http://lo:1"}, {"HTTPS_PROXY", "http://up:2"}}, "http://lo:1"},
        {"https ignores http_proxy", "https://h/", {{"http_proxy", "http://p:1"}}, ""},
        {"http", "http://h/", {{"http_proxy", "http://p:1"}}, "http://p:1"},
        {"http upper", "http://h/", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1"},
        {"http upper in CGI", "http://h/", {{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, ""},
        {"all_proxy", "https://h/", {{"all_proxy", "socks5://s:1080"}}, "socks5://s:1080"},
        {"no_proxy star", "https://h/", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, ""},
        {"no_proxy domain", "https://api.corp.example/", {{"https_proxy", "p:1"}, {"no_proxy", "corp.example"}}, ""},
        {"no_proxy dot", "https://api.corp.example/", {{"https_proxy", "p:1"}, {"NO_PROXY", ".corp.example"}}, ""},
        {"no_proxy not a suffix", "https://xcorp.example/", {{"https_proxy", "p:1"}, {"no_proxy", "corp.example"}},
         "http://p:1"},
        {"no_proxy list with spaces", "https://b.example/",
         {{"https_proxy", "p:1"}, {"no_proxy", "a.example, b.example"}}, ""},
        {"no_proxy port", "https://h:8443/", {{"https_proxy", "p:1"}, {"no_proxy", "h:443"}}, "http://p:1"},
        {"no_proxy port match", "https://h/", {{"https_proxy", "p:1"}, {"no_proxy", "h:443"}}, ""},
        {"no_proxy cidr", "http://10.1.2.3/", {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, ""},
        {"no_proxy cidr miss", "http://11.1.2.3/", {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://p:1"},
        {"no_proxy case", "https://API.Example/", {{"https_proxy", "p:1"}, {"no_proxy", "api.example"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lookup = [&](const char* n) {
            auto it = c.env.find(n);
            return it == c.env.end() ? std::string() : it->second;
        };
        EXPECT_EQ(http::ProxyForURL(*http::ParseURL(c.url), lookup), c.proxy);
    }
}

// A transport that answers from a queue and records what it was asked.
class FakeTransport : public http::RoundTripper {
public:
    std::deque<types::Result<http::Response>> answers;
    std::vector<http::Request> seen;

    types::Result<http::Response> RoundTrip(http::Request& r) override {
        seen.push_back(r);
        if (answers.empty()) return types::Fail("unexpected request", http::kind::Other);
        auto a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
};

http::Response redirect(int code, const std::string& to) {
    http::Response r;
    r.statusCode = code;
    http::HeaderSet(r.header, "Location", to);
    return r;
}

http::Request req(const std::string& method, const std::string& url) {
    http::Request r;
    r.method = method;
    r.url = *http::ParseURL(url);
    return r;
}

TEST(HTTPClient, FailureTextNamesMethodURLAndCauseAndKeepsTheKind) {
    auto fake = std::make_shared<FakeTransport>();
    fake->answers.push_back(types::Fail("could not resolve host: host", http::kind::DialResolve));
    http::Client c(fake);
    auto r0 = req("GET", "https://host/v2/spaces/x/apps?q=name%3Aapp");
    auto r = c.Do(r0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Get \"https://host/v2/spaces/x/apps?q=name%3Aapp\": could not resolve host: host");
    EXPECT_EQ(r.error().kind, http::kind::DialResolve);

    fake->answers.push_back(types::Fail("boom", http::kind::Other));
    auto d = req("DELETE", "https://host/p");
    EXPECT_EQ(c.Do(d).error().message, "Delete \"https://host/p\": boom");
}

TEST(HTTPClient, FollowsRedirectsLikeABrowserWould) {
    auto fake = std::make_shared<FakeTransport>();
    http::Client c(fake);

    // 302 after a POST: GET without body; credentials kept on the same host.
    fake->answers.push_back(redirect(302, "/next?x=1"));
    http::Response ok;
    ok.statusCode = 200;
    fake->answers.push_back(ok);
    auto post = req("POST", "https://h/start");
    post.body = "data";
    http::HeaderSet(post.header, "Authorization", "bearer t");
    http::HeaderSet(post.header, "Content-Type", "application/json");
    auto r = c.Do(post);
    ASSERT_TRUE(r);
    ASSERT_EQ(fake->seen.size(), 2u);
    EXPECT_EQ(fake->seen[1].method, "GET");
    EXPECT_EQ(fake->seen[1].url.String(), "https://h/next?x=1");
    EXPECT_FALSE(fake->seen[1].HasBody());
    EXPECT_EQ(http::HeaderGet(fake->seen[1].header, "Authorization"), "bearer t");
    EXPECT_FALSE(http::HeaderHas(fake->seen[1].header, "Content-Type"));

    // 307 to another host: method and body kept, credentials dropped.
    fake->seen.clear();
    fake->answers.push_back(redirect(307, "https://elsewhere/x"));
    fake->answers.push_back(ok);
    auto put = req("PUT", "https://h/a/b");
    put.body = "payload";
    http::HeaderSet(put.header, "Authorization", "bearer t");
    ASSERT_TRUE(c.Do(put));
    ASSERT_EQ(fake->seen.size(), 2u);
    EXPECT_EQ(fake->seen[1].method, "PUT");
    EXPECT_EQ(fake->seen[1].body, std::optional<std::string>("payload"));
    EXPECT_FALSE(http::HeaderHas(fake->seen[1].header, "Authorization"));

    // Relative reference with dot segments.
    fake->seen.clear();
    fake->answers.push_back(redirect(301, "../c/./d"));
    fake->answers.push_back(ok);
    auto get = req("GET", "https://h/a/b/e");
    ASSERT_TRUE(c.Do(get));
    EXPECT_EQ(fake->seen[1].url.String(), "https://h/a/c/d");
}

TEST(HTTPClient, CredentialsFollowARedirectOnlyToTheSameSchemeHostAndPort) {
    struct Case {
        const char* from;
        const char* location;
        bool kept;
    } cases[] = {
        {"https://h/a", "/b", true},
        {"https://h/a", "https://H:443/b", true},  // the default port written out
        {"http://h:8080/a", "http://h:8080/b", true},
        {"http://h:8080/a", "http://h:8081/b", false},
        {"http://h/a", "http://h:8080/b", false},
        {"http://h/a", "https://h/b", false},  // upgrade to https: another origin all the same
        {"https://h/a", "https://elsewhere/b", false},
        {"https://h/a", "//elsewhere/b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        auto fake = std::make_shared<FakeTransport>();
        fake->answers.push_back(redirect(302, c.location));
        http::Response ok;
        ok.statusCode = 200;
        fake->answers.push_back(ok);
        http::Client client(fake);
        auto r0 = req("GET", c.from);
        for (const char* f : {"Authorization", "Proxy-Authorization", "Www-Authenticate", "Cookie", "Cookie2",
                              "X-Auth-Token", "Accept"})
            http::HeaderSet(r0.header, f, "v");
        ASSERT_TRUE(client.Do(r0));
        ASSERT_EQ(fake->seen.size(), 2u);
        const auto& h = fake->seen[1].header;
        for (const char* f : {"Authorization", "Proxy-Authorization", "Www-Authenticate", "Cookie", "Cookie2",
                              "X-Auth-Token"})
            EXPECT_EQ(http::HeaderHas(h, f), c.kept) << f;
        EXPECT_TRUE(http::HeaderHas(h, "Accept")) << "fields without credentials always follow";
    }
}

TEST(HTTPClient, RedirectFromHttpsToHttpIsRefusedWithoutSending) {
    for (const char* location : {"http://h/b", "HTTP://h:443/b", "http://other/b"}) {
        SCOPED_TRACE(location);
        auto fake = std::make_shared<FakeTransport>();
        fake->answers.push_back(redirect(301, location));
        http::Client client(fake);
        auto r0 = req("GET", "https://h/a");
        auto r = client.Do(r0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Get \"https://h/a\": refused to follow a redirect from https to http: \"" +
                                         http::ParseURL(location)->String() + "\"");
        EXPECT_EQ(fake->seen.size(), 1u);
    }
}

TEST(HTTPClient, FailureTextMasksURLPasswords) {
    auto fake = std::make_shared<FakeTransport>();
    fake->answers.push_back(types::Fail("could not resolve host: host", http::kind::DialResolve));
    http::Client c(fake);
    auto r0 = req("GET", "http://bob:s3cr%40t@host/v1/x");
    auto r = c.Do(r0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Get \"http://bob:***@host/v1/x\": could not resolve host: host");
    EXPECT_EQ(fake->seen.at(0).url.userinfo, "bob:s3cr%40t") << "the request itself is not changed";

    auto bad = http::ParseURL("http://bob:secret@host:port/");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "parse \"http://bob:***@host:port/\": invalid port \":port\" after host");
}

TEST(HTTPClient, GivesUpAfterTenRedirects) {
    auto fake = std::make_shared<FakeTransport>();
    for (int i = 0; i < 11; ++i) fake->answers.push_back(redirect(302, "/loop"));
    http::Client c(fake);
    auto r0 = req("GET", "https://h/start");
    auto r = c.Do(r0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Get \"https://h/loop\": stopped after 10 redirects");
    EXPECT_EQ(fake->seen.size(), 11u);
}

TEST(HTTPClient, RedirectOfAStreamedBodyIsReturnedAsIs) {
    auto fake = std::make_shared<FakeTransport>();
    fake->answers.push_back(redirect(307, "/again"));
    http::Client c(fake);
    auto r0 = req("POST", "https://h/start");
    r0.bodyStream = std::make_shared<std::istringstream>("once");
    auto r = c.Do(r0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 307);
    EXPECT_EQ(fake->seen.size(), 1u);
}

}  // namespace
