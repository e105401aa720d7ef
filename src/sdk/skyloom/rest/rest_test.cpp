// REST requests (Build) and the client's interpretation of answers (Do), over the
// recording transport; one exchange over a loopback server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "sdk/skyloom/rest/rest.h"
#include "sdk/common/json/json_writer.h"
#include "testing/helpers.h"
#include "testing/loopback_servers.h"
#include "testing/recording_transport.h"

namespace {

// A small record to decode into.
struct Thing {
    std::string name;
    int count = 0;
};
// Lies in the namespace of Thing so that argument-dependent lookup finds it from Target::Into.
// Absent members keep the values they had, and `name` is stored before a bad `count` can throw.
void from_json(const nlohmann::json& j, Thing& t) {
    if (j.contains("name")) t.name = j.at("name").get<std::string>();
    if (j.contains("count")) t.count = j.at("count").get<int>();
}
struct ServiceError {
    std::string error;
};
// A JSON body without an "error" member decodes successfully and leaves the text as it was.
void from_json(const nlohmann::json& j, ServiceError& e) {
    if (j.contains("error")) e.error = j.at("error").get<std::string>();
}

TEST(RestBuild, MergesQueryParametersIntoTheURLSorted) {
    auto r = rest::GetRequest("https://h/v2/apps?b=2&a=1");
    // b is in the URL already and c is new, which covers both ways of merging.
    r.Query("b", "3").Query("c", "name:my app");
    auto b = r.Build();
    ASSERT_TRUE(b) << b.error().message;
    // Names are sorted, while the values of b keep their order: the URL's 2, then the added 3. In
    // the value of c the colon becomes %3A and the space a plus sign.
    EXPECT_EQ(b->url.String(), "https://h/v2/apps?a=1&b=2&b=3&c=name%3Amy+app");
    EXPECT_EQ(b->method, "GET");
    EXPECT_FALSE(b->HasBody());

    // Without added parameters the URL is used as it is, unsorted.
    auto plain = rest::GetRequest("https://h/x?z=1&a=2").Build();
    EXPECT_EQ(plain->url.String(), "https://h/x?z=1&a=2");

    // The added parameter matters: it makes Build parse the query, where %zz is not a valid
    // percent escape.
    auto bad = rest::GetRequest("https://h/x?a=%zz").Query("b", "1").Build();
    ASSERT_FALSE(bad);
    auto unparsable = rest::GetRequest("://nope").Build();
    ASSERT_FALSE(unparsable);
    EXPECT_EQ(unparsable.error().message, "parse \"://nope\": missing protocol scheme");
}

TEST(RestBuild, HeaderNamesAreCanonicalAndSetReplaces) {
    auto r = rest::PostRequest("https://h/");
    // Both pairs spell one name in two ways. Add has to gather the values under a single key, and
    // Set has to replace across spellings.
    r.Add("x-custom", "1").Add("X-CUSTOM", "2").Set("authorization", "bearer a").Set("Authorization", "bearer b");
    auto b = r.Build();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->header["X-Custom"], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(b->header["Authorization"], (std::vector<std::string>{"bearer b"}));
}

TEST(RestBuild, FormFieldsAreFormEncodedWithSortedNames) {
    auto r = rest::PostRequest("https://uaa/oauth/token");
    // Added out of order to show the sorting. The empty scope must still be sent, as "scope=".
    r.Field("refresh_token", "a b&c").Field("grant_type", "refresh_token").Field("scope", "");
    // Form fields take precedence over a body value, whichever was set first.
    r.Body(std::string_view("ignored when there are form fields"));
    auto b = r.Build();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, std::optional<std::string>("grant_type=refresh_token&refresh_token=a+b%26c&scope="));
    EXPECT_EQ(http::HeaderGet(b->header, "Content-Type"), "application/x-www-form-urlencoded");
    // Looks at `r`, not at the built request: Build writes the field into the description.
    EXPECT_EQ(http::HeaderGet(r.header, "Content-Type"), "application/x-www-form-urlencoded")
        << "the description keeps the content type";
}

TEST(RestBuild, FilesMakeAMultipartBodyWithFieldsAfterTheFiles) {
    testsupport::ScopedTempDir dir;
    testsupport::WriteFile(dir.file("a.json"), "{\"a\":1}");
    // A real file stream is needed here because closing applies only to file streams. Binary mode
    // keeps the bytes free of line-end translation.
    auto onDisk = std::make_shared<std::ifstream>(dir.file("a.json"), std::ios::binary);
    auto r = rest::PostRequest("https://h/upload");
    // Added before the files, yet its part has to come after them.
    r.Field("note", "hello");
    // The name holds a quote and a backslash, both of which need escaping, and the empty type asks
    // for application/octet-stream.
    r.File("file", {"we\"ird\\name.json", onDisk, ""});
    // A second file under the same field name gets its own part, in the order added.
    r.File("file", {"second.txt", std::make_shared<std::istringstream>("two"), "text/plain"});
    auto b = r.Build();
    ASSERT_TRUE(b) << b.error().message;
    const std::string ct = http::HeaderGet(b->header, "Content-Type");
    std::string boundary;
    // The boundary is random, so it is taken from the header and used to assemble the expected
    // body. Its 60 hex digits come from 30 random bytes.
    ASSERT_TRUE(RE2::FullMatch(ct, R"(multipart/form-data; boundary=([0-9a-f]{60}))", &boundary)) << ct;
    const std::string d = "--" + boundary;
    EXPECT_EQ(*b->body,
              d + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"we\\\"ird\\\\name.json\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n{\"a\":1}\r\n" +
                  d + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"second.txt\"\r\n"
                      "Content-Type: text/plain\r\n\r\ntwo\r\n" +
                  d + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n" + d + "--\r\n");
    // The test and the request share one stream object, so the close done by Build is visible
    // here.
    EXPECT_FALSE(onDisk->is_open()) << "file contents are closed after the build";
    EXPECT_EQ(http::HeaderGet(r.header, "Content-Type"), ct);
}

TEST(RestBuild, EscapeQuotes) {
    // Raw strings: five characters go in, and seven come out, with one backslash added before the
    // quote and one before the backslash.
    EXPECT_EQ(rest::escapeQuotes(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(rest::escapeQuotes("plain"), "plain");
}

TEST(RestBuild, BodyValues) {
    nlohmann::ordered_json ordered;
    ordered["zeta"] = "<a&b>";
    // Whole-valued doubles are written without fraction or exponent: 1e2 as 100 and, below, 5.0 as
    // 5.
    ordered["alpha"] = 1e2;
    ordered["list"] = nlohmann::ordered_json::array({5.0, 2.5});
    nlohmann::json sorted = {{"zeta", 1}, {"alpha", nullptr}};
    struct {
        const char* name;
        // Body returns a reference to a temporary request, so each entry moves the request out
        // before that temporary is gone.
        rest::Request req;
        // No value means no body at all, which differs from an empty one. The bytes entry gives
        // its length, 3, because a leading zero byte would otherwise end the text.
        std::optional<std::string> body;
    } cases[] = {
        {"ordered JSON keeps member order, compact, escaped",
         std::move(rest::PostRequest("https://h/").Body(ordered)),
         R"({"zeta":"\u003ca\u0026b\u003e","alpha":100,"list":[5,2.5]})"},
        {"map JSON is sorted", std::move(rest::PostRequest("https://h/").Body(sorted)), R"({"alpha":null,"zeta":1})"},
        {"text as it is", std::move(rest::PostRequest("https://h/").Body(std::string_view("a<b"))), "a<b"},
        {"bytes as they are",
         std::move(rest::PostRequest("https://h/").Body(std::vector<std::uint8_t>{0, 255, 'x'})),
         std::string("\0\xffx", 3)},
        {"none", std::move(rest::PostRequest("https://h/").Body(ordered).Body(nullptr)), std::nullopt},
    };
    // A non-const reference, since Build may change the description.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.req.Build();
        ASSERT_TRUE(b) << b.error().message;
        EXPECT_EQ(b->body, c.body);
        // Built again, the body is encoded afresh and comes out the same.
        EXPECT_EQ(c.req.Build()->body, c.body);
    }

    auto stream = std::make_shared<std::istringstream>("streamed");
    auto s = rest::PostRequest("https://h/").Body(std::shared_ptr<std::istream>(stream)).Build();
    ASSERT_TRUE(s);
    // Compares pointers: the caller's stream is passed on, not a copy of its text.
    EXPECT_EQ(s->bodyStream, stream);
    // -1 stands for a length that is not known in advance.
    EXPECT_EQ(s->ContentLength(), -1);
}

TEST(RestBuild, FailuresOfTheBodyAndTheMethod) {
    // The NaN sits inside an object, so the check has to look into nested values to find it.
    nlohmann::json bad = {{"x", std::nan("")}};
    auto r = rest::PostRequest("https://h/").Body(bad).Build();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Invalid JSON request: json: unsupported value: NaN");

    // The space is not a token character.
    auto m = rest::NewRequest("BAD METHOD", "https://h/").Build();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "invalid method \"BAD METHOD\"");
    EXPECT_EQ(rest::NewRequest("", "https://h/").Build()->method, "GET");
}

// ---------------------------------------------------------------------------

class RestDo : public ::testing::Test {
protected:
    // Declared before `client`, whose initialiser uses it; members are initialised in declaration
    // order.
    std::shared_ptr<testsupport::RecordingTransport> fake = std::make_shared<testsupport::RecordingTransport>();
    rest::Client client = testsupport::RESTClientOver(fake);
};

TEST_F(RestDo, AddsJSONDefaultsAndTheDefaultHeader) {
    // Two values under one default name: both have to arrive, not just the first.
    http::HeaderAdd(client.DefaultHeader, "X-Default", "d1");
    http::HeaderAdd(client.DefaultHeader, "X-Default", "d2");
    http::HeaderAdd(client.DefaultHeader, "Authorization", "default");
    fake->Answer("GET", "/x", 200, "");
    auto req = rest::GetRequest("https://h/x");
    // A field the request sets itself shuts out the default of that name; the two are not
    // combined.
    req.Set("Authorization", "mine");
    auto out = client.Do(req);
    ASSERT_TRUE(out.ok()) << out.error->message;
    const auto h = fake->Requests().at(0).header;
    EXPECT_EQ(http::HeaderGet(h, "Accept"), "application/json");
    // Present although this GET has no body.
    EXPECT_EQ(http::HeaderGet(h, "Content-Type"), "application/json");
    EXPECT_EQ(h.at("X-Default"), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(h.at("Authorization"), (std::vector<std::string>{"mine"}));

    // The request's own Accept and Content-Type are kept.
    fake->Answer("POST", "/t", 200, "");
    auto form = rest::PostRequest("https://h/t");
    form.Field("a", "1").Set("Accept", "text/plain");
    ASSERT_TRUE(client.Do(form).ok());
    // Index 1, because the transport has recorded the first exchange as well.
    EXPECT_EQ(fake->Requests().at(1).Field("Accept"), "text/plain");
    // Build sets this field for a form, so the JSON default that Do would add does not apply.
    EXPECT_EQ(fake->Requests().at(1).Field("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(RestDo, NonSuccessAnswers) {
    struct Case {
        const char* name;
        int code;
        std::string body;
        // When false, an empty Target is passed and the body is not decoded, even though it is
        // valid JSON.
        bool withErrorValue;
        bool ok;
        // The first entry has text after its object, which decoding ignores. In the failing
        // entries the error value stays empty.
        std::string decoded;
    } cases[] = {
        {"JSON error decoded into the error value", 404, R"({"error":"no policy"} trailing)", true, true, "no policy"},
        {"empty body", 404, "", true, false, ""},
        {"body that is not JSON", 500, "<html>oops</html>", true, false, ""},
        {"no error value", 400, R"({"error":"x"})", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Answer("GET", "/p", c.code, c.body);
        ServiceError e;
        // Starts with recognisable contents so that a stray write would show.
        Thing result{"untouched", 7};
        auto req = rest::GetRequest("https://h/p");
        auto out = client.Do(req, rest::Target::Into(&result),
                             c.withErrorValue ? rest::Target::Into(&e) : rest::Target());
        ASSERT_TRUE(out.response);
        EXPECT_EQ(out.response->statusCode, c.code);
        // The 404 that decodes into the error value counts as ok; the status code alone tells it
        // from a success.
        EXPECT_EQ(out.ok(), c.ok);
        EXPECT_EQ(e.error, c.decoded);
        EXPECT_EQ(result.name, "untouched") << "a non-2xx answer never goes into the result";
        if (!c.ok) {
            ASSERT_TRUE(out.errorResponse);
            EXPECT_EQ(out.errorResponse->StatusCode, c.code);
            EXPECT_EQ(out.errorResponse->Message, c.body);
            // These bodies are short and hold no URL or control characters, so the message shows
            // them unchanged. For an empty body it ends right after "message: ".
            EXPECT_EQ(out.error->message, "Error response from server. Status code: " + std::to_string(c.code) +
                                              "; message: " + c.body);
            EXPECT_EQ(out.error->kind, rest::kErrorResponseKind);
        }
    }
}

TEST_F(RestDo, SuccessAnswers) {
    struct Case {
        const char* name;
        std::string body;
        bool withResult;
        // Empty means success, except in the "not JSON" entry, which is checked separately and
        // does not use this column.
        std::string error;
        // The underscore keeps it apart from `name`, the label of the case.
        std::string name_;
        int count;
    } cases[] = {
        {"decoded, unknown members and trailing text ignored", R"({"name":"n","count":3,"extra":true} {"x":1})", true,
         "", "n", 3},
        {"empty body with a result", "", true, "empty response body", "", 0},
        {"blank body with a result", " \n", true, "empty response body", "", 0},
        {"empty body without result", "", false, "", "", 0},
        {"not JSON", "nope", true, "", "", 0},
        {"member of the wrong kind", R"({"count":"three"})", true, "type must be number, but is string", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Answer("GET", "/p", 200, c.body);
        Thing t;
        ServiceError e{"untouched"};
        auto req = rest::GetRequest("https://h/p");
        auto out = client.Do(req, c.withResult ? rest::Target::Into(&t) : rest::Target(), rest::Target::Into(&e));
        ASSERT_TRUE(out.response);
        EXPECT_EQ(e.error, "untouched") << "a 2xx answer never goes into the error value";
        // The rest of a syntax error gives the position and details of the parser, so only its
        // beginning is compared.
        if (std::string(c.name) == "not JSON") {
            ASSERT_FALSE(out.ok());
            EXPECT_TRUE(out.error->message.starts_with("parse error")) << out.error->message;
            continue;
        }
        // For the wrong kind of member, the message is the JSON library's own with its bracketed
        // prefix removed.
        EXPECT_EQ(out.ok() ? "" : out.error->message, c.error);
        EXPECT_EQ(t.name, c.name_);
        EXPECT_EQ(t.count, c.count);
    }

    // 201 is a success like 200. The body is not JSON, which does not matter to a stream target,
    // as it takes the bytes unparsed.
    fake->Answer("POST", "/p", 201, "raw bytes");
    std::ostringstream sink;
    auto req = rest::PostRequest("https://h/p");
    auto out = client.Do(req, rest::Target::Stream(&sink));
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(sink.str(), "raw bytes");
}

TEST_F(RestDo, FailuresBeforeAnAnswerHaveNoResponse) {
    // The path is given in encoded form, the way Build writes the query added below: the colon as
    // %3A.
    fake->Fail("GET", "/v2/apps?q=name%3Aapp", std::string(http::kind::DialResolve), "could not resolve host: h");
    auto req = rest::GetRequest("https://h/v2/apps");
    req.Query("q", "name:app");
    auto out = client.Do(req);
    EXPECT_FALSE(out.response);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message, "Get \"https://h/v2/apps?q=name%3Aapp\": could not resolve host: h");
    // Do passes on the error of the HTTP client as it is, so its kind is still there for callers
    // to test.
    EXPECT_EQ(out.error->kind, http::kind::DialResolve);

    // Fails in Build, before anything is sent.
    auto bad = rest::NewRequest("NO WAY", "https://h/");
    auto out2 = client.Do(bad);
    EXPECT_FALSE(out2.response);
    EXPECT_EQ(out2.error->message, "invalid method \"NO WAY\"");
    // Only the first request reached the transport.
    EXPECT_EQ(fake->Requests().size(), 1u);
}

TEST(RestTarget, SnapshotPutsTheValueBack) {
    ServiceError e;
    auto target = rest::Target::Into(&e);
    // Taken while the error text is still empty; that empty state is what comes back later.
    auto restore = target.Snapshot();
    ASSERT_TRUE(target.Decode(R"({"error":"from the 401"})"));
    EXPECT_EQ(e.error, "from the 401");
    restore();
    EXPECT_EQ(e.error, "");

    nlohmann::ordered_json j;
    // The temporary Target is enough, as it only points at `j`.
    ASSERT_TRUE(rest::Target::Into(&j).Decode(R"({"b":1,"a":2})"));
    EXPECT_EQ(types::WriteJSON(j), R"({"b":1,"a":2})") << "members stay in the order received";
}

TEST(RestOverLoopback, ErrorBodyOfARealServer) {
    // libcurl takes proxy settings from the environment, so these are cleared for the duration of
    // the test to let the request go straight to the loopback server.
    testsupport::ScopedEnv p1("http_proxy", std::nullopt), p2("HTTP_PROXY", std::nullopt),
        p3("all_proxy", std::nullopt), p4("ALL_PROXY", std::nullopt);
    testsupport::Server server;
    std::string seenType, seenAccept, seenBody;
    // The handler records what arrived in the variables above, which are checked once Do has
    // returned.
    server.server().Put(R"(/v1/apps/(.*)/policy)", [&](const httplib::Request& req, httplib::Response& res) {
        seenType = req.get_header_value("Content-Type");
        seenAccept = req.get_header_value("Accept");
        seenBody = req.body;
        res.status = 400;
        res.set_content(R"({"error":"instanceMinCount must be less than instanceMaxCount"})", "application/json");
    });
    server.Start();
    rest::Client client = rest::NewClient();
    // The real transport takes the place of the recording one, so the header and body are seen as
    // they travel over a connection.
    client.HTTPClient = std::make_shared<http::Client>(http::NewCurlTransport());
    auto req = rest::NewRequest("PUT", server.url() + "/v1/apps/guid-1/policy");
    // A plain json document sorts its members, so instanceMaxCount is sent first although it is
    // written second here.
    req.Body(nlohmann::json{{"instanceMinCount", 5}, {"instanceMaxCount", 1}});
    ServiceError e;
    auto out = client.Do(req, {}, rest::Target::Into(&e));
    // ok() in spite of the 400, because the body was decoded into `e`.
    ASSERT_TRUE(out.ok()) << out.error->message;
    EXPECT_EQ(out.response->statusCode, 400);
    EXPECT_EQ(e.error, "instanceMinCount must be less than instanceMaxCount");
    EXPECT_EQ(seenType, "application/json");
    EXPECT_EQ(seenAccept, "application/json");
    EXPECT_EQ(seenBody, R"({"instanceMaxCount":1,"instanceMinCount":5})");
}

}  // namespace
