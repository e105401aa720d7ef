// The trace printers, the choice of printer, and the masking of credentials.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <random>

#include <re2/re2.h>

#include "sdk/common/text/text.h"
#include "sdk/skyloom/trace/trace.h"
#include "testing/helpers.h"
#ifndef _WIN32
#include "testing/other_user_files.h"
#include "testing/translators.h"
#endif

namespace {

using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

const std::string kMask = "[PRIVATE DATA HIDDEN]";

TEST(Sanitize, MasksCredentialsAsThePatternsSay) {
    struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"authorization header to the line end, carriage return included",
         "GET / HTTP/1.1\r\nAuthorization: bearer abc.def\r\nAccept: x\r\n",
         "GET / HTTP/1.1\r\nAuthorization: " + kMask + "\nAccept: x\r\n"},
        {"x-auth prefix keeps the full name", "X-Auth-Token: secret\r\n", "X-Auth-Token: " + kMask + "\n"},
        {"X-Authorization-Whatever also", "X-Authxyz: 1", "X-Authxyz: " + kMask},
        {"lower-case name is left alone", "authorization: bearer abc\r\n", "authorization: bearer abc\r\n"},
        {"not at a line start", " Authorization: x", " Authorization: x"},
        {"query password up to the ampersand", "GET /a?password=pw&user=u HTTP/1.1",
         "GET /a?password=" + kMask + "&user=u HTTP/1.1"},
        {"token as the end of a longer name",
         "grant_type=refresh_token&refresh_token=abc&scope=", "grant_type=refresh_token&refresh_" "token=" + kMask +
                                                                   "&scope="},
        {"case-insensitive words", "APIKEY=k&PassCode=1234", "APIKEY=" + kMask + "&PassCode=" + kMask},
        {"last parameter masks to the very end of the text, across line ends",
         "GET /x?a=1&token=abc HTTP/1.1\r\nHost: h\r\n\r\n", "GET /x?a=1&token=" + kMask},
        {"json members whose key holds a word, space after colon dropped",
         R"({"access_token": "aaa","token_type":"bearer","refresh_token":"rrr"})",
         R"({"access_token":")" + kMask + R"(","token_type":"bearer","refresh_token":")" + kMask + R"("})"},
        {"uaa keys, blank before the colon dropped too", R"({"uaa_token":"t1", "uaa_refresh_token" :"t2"})",
         R"({"uaa_token":")" + kMask + R"(", "uaa_refresh_token":")" + kMask + R"("})"},
        {"password key, value without comma", R"({"Password":"p w"})", R"({"Password":")" + kMask + R"("})"},
        {"string value with a comma is masked whole", R"({"token":"a,b"})", R"({"token":")" + kMask + R"("})"},
        {"number value", R"({"apikey": 12})", R"({"apikey":")" + kMask + R"("})"},
        {"nothing to mask", "plain text\r\n", "plain text\r\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trace::Sanitize(c.in), c.out);
    }
}

TEST(Sanitize, MasksWholeSecretValuesAndURLPasswords) {
    const std::string m = kMask;
    struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"blank before the colon", R"({"access_token" : "abc","token_type":"bearer"})",
         R"({"access_token":")" + m + R"(","token_type":"bearer"})"},
        {"line feed and tab around the colon", "{\"id_token\"\n:\t\"h.p.s\",\"x\":1}",
         R"({"id_token":")" + m + R"(","x":1})"},
        {"comma in the value", R"({"password":"a,b","user":"u"})", R"({"password":")" + m + R"(","user":"u"})"},
        {"escaped quotes and a comma", R"({"password":"a\",\"b","user":"u"})",
         R"({"password":")" + m + R"(","user":"u"})"},
        {"escaped backslash before the closing quote", R"({"refresh_token":"r\\","scope":"s"})",
         R"({"refresh_token":")" + m + R"(","scope":"s"})"},
        {"client secret with a unicode escape and a comma", R"({"client_secret":"s3,cr\u0065t","client_id":"cf"})",
         R"({"client_secret":")" + m + R"(","client_id":"cf"})"},
        {"value cut off by the end of the text", R"({"password":"abc,def)", R"({"password":")" + m + R"(")"},
        {"several members, pretty-printed",
         "{\n  \"access_token\": \"a,1\",\n  \"expires_in\": 599,\n  \"refresh_token\": \"r\\\"2\"\n}",
         "{\n  \"access_token\":\"" + m + "\",\n  \"expires_in\": 599,\n  \"refresh_token\":\"" + m + "\"\n}"},
        {"number and null values are masked, an object's own members decide",
         R"({"token": 12, "password": null, "secret": {"a":1}})",
         R"({"token":")" + m + R"(", "password":")" + m + R"(", "secret": {"a":1}})"},
        {"token_type names the kind of token and stays; other names holding a word are masked",
         R"({"token_type":"bearer","secret_name":"n","Token_Value":"v","TOKEN_TYPES":"t"})",
         R"({"token_type":"bearer","secret_name":")" + m + R"(","Token_Value":")" + m + R"(","TOKEN_TYPES":")" + m +
             R"("})"},
        {"booleans and numbers of every shape",
         R"({"passcode":true,"Secret" :false, "apikey": -1.5e+3,"x_token":0})",
         R"({"passcode":")" + m + R"(","Secret":")" + m + R"(", "apikey":")" + m + R"(","x_token":")" + m + R"("})"},
        {"cookies and proxy credentials in both directions",
         "Cookie: sid=abc\r\nProxy-Authorization: Basic YTpi\r\nSet-Cookie: sid=abc; HttpOnly\r\nAccept: */*\r\n",
         "Cookie: " + m + "\nProxy-Authorization: " + m + "\nSet-Cookie: " + m + "\nAccept: */*\r\n"},
        {"form field client_secret", "client_id=cf&client_secret=s3&grant_type=x",
         "client_id=cf&client_secret=" + m + "&grant_type=x"},
        {"URL password in a header", "Location: http://bob:secret@host:8080/x\r\n",
         "Location: http://bob:***@host:8080/x\r\n"},
        {"URL password holding an at sign, in JSON", R"({"url":"https://u:p@ss@h/a","mail":"me@x"})",
         R"({"url":"https://u:***@h/a","mail":"me@x"})"},
        {"empty user, and two URLs on one line", "http://:pw@h/ and HTTPS://bob:x@k",
         "http://:***@h/ and HTTPS://bob:***@k"},
        {"URL without password stays", "http://bob@host/ http://host:80/a@b", "http://bob@host/ http://host:80/a@b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trace::Sanitize(c.in), c.out);
    }
    EXPECT_EQ(types::MaskURLPasswords("Get \"http://bob:secret@host/v1\": connect to host:80: connection refused"),
              "Get \"http://bob:***@host/v1\": connect to host:80: connection refused");
}

// One row per word the trace masks, in each place it masks it: the header names
// (matched in their canonical case), and the words of JSON member names and of
// query and form fields (any case), each with a string and a number value, so
// that a word left out of any pattern fails the row named after it.
TEST(Sanitize, EveryMaskedWordHasItsRow) {
    const std::string m = kMask;
    struct Row {
        std::string name;
        std::string in;
        std::string out;
    };
    std::vector<Row> rows;
    for (const char* header : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "X-Auth-Token"}) {
        rows.push_back({std::string("header ") + header + ", text",
                        std::string("Accept: */*\r\n") + header + ": v=abc; Path=/\r\nHost: h\r\n",
                        std::string("Accept: */*\r\n") + header + ": " + m + "\nHost: h\r\n"});
        rows.push_back({std::string("header ") + header + ", number", std::string(header) + ": 12345678\r\n",
                        std::string(header) + ": " + m + "\n"});
    }
    // The word in mixed case inside a longer name, and in upper case alone.
    const std::pair<const char*, const char*> words[] = {
        {"password", "PaSsWoRd"}, {"token", "ToKeN"}, {"apikey", "ApiKey"}, {"passcode", "PassCode"}, {"secret", "SeCrEt"}};
    for (const auto& [word, mixed] : words) {
        std::string upper = word;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string name = std::string("My_") + mixed + "_Value";
        rows.push_back({std::string("json member ") + word,
                        "{\"" + name + "\" : \"abc\", \"" + upper + "\"\t:  12345678, \"user\": \"u\"}",
                        "{\"" + name + "\":\"" + m + "\", \"" + upper + "\":\"" + m + "\", \"user\": \"u\"}"});
        // A field name may only end with the word.
        const std::string field = std::string("client_") + mixed;
        rows.push_back({std::string("form field ") + word, "user=u&" + field + "=abc&" + upper + "=12345678&x=1",
                        "user=u&" + field + "=" + m + "&" + upper + "=" + m + "&x=1"});
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trace::Sanitize(r.in), r.out);
    }
}

TEST(Sanitize, GreedyJsonValueRunsToTheLastQuoteBeforeAComma) {
    // The value pattern stops at a comma, not at the closing quote of the value:
    // a value run may take in following members up to the next comma.
    EXPECT_EQ(trace::Sanitize(R"({"token": "a"} {"b": "c"},)"), R"({"token":")" + kMask + R"("},)");
}

TEST(Sanitize, BytesThatAreNotUTF8DoNotStopAMask) {
    std::string in = "password=ab\xff\xfe" "cd&next=1";
    EXPECT_EQ(trace::Sanitize(in), "password=" + kMask + "&next=1");
}

// The three patterns and replacements applied literally, one global replacement
// after another: what Sanitize must give for any text.
std::string referenceSanitize(std::string s) {
    static const RE2::Options o = [] {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        return options;
    }();
    static const RE2::Options longest = [] {
        RE2::Options options = o;
        options.set_longest_match(true);
        return options;
    }();
    static const RE2 p1(R"re((?m)^(Authorization|Proxy-Authorization|Cookie|Set-Cookie|X-Auth\S*): .*)re", o);
    static const RE2 p2(R"re((?i)(password|token|apikey|passcode|secret)=[^&]*(&|$))re", o);
    static const RE2 p3(R"re((?i)"([^"]*(?:password|apikey|passcode|secret)[^"]*|[^"]+token[^"]*|token(?:[^_"][^"]*|_(?:[^t"][^"]*|t(?:[^y"][^"]*|y(?:[^p"][^"]*|p(?:[^e"][^"]*|e[^"]+))))|_|_t|_ty|_typ)?)"\s*:\s*(?:"[^\,]*"|"(?:[^"\\]|\\[\s\S])*(?:"|$)|-?[0-9][0-9.eE+\-]*|true|false|null))re",
           longest);
    static const RE2 p4(R"re(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@\s:"'<>\\]*):[^/?#\s"'<>\\]*@)re", o);
    RE2::GlobalReplace(&s, p1, R"re(\1: [PRIVATE DATA HIDDEN])re");
    RE2::GlobalReplace(&s, p2, R"re(\1=[PRIVATE DATA HIDDEN]\2)re");
    RE2::GlobalReplace(&s, p3, R"re("\1":"[PRIVATE DATA HIDDEN]")re");
    RE2::GlobalReplace(&s, p4, R"re(\1:***@)re");
    return s;
}

TEST(Sanitize, AgreesWithThePlainGlobalReplacementOnRandomTexts) {
    // Texts made of the pieces the patterns care about, in random order.
    const std::vector<std::string> pieces = {
        "Authorization", "X-Auth", "X-AUTH", "-Token", ": ", ":", " ", "\r\n", "\n", "\r", "password", "PassWord",
        "token", "apikey", "passcode", "=", "&", "\"", "_", ",", "a", "Z", "9", "\xff", "\t", "{", "}", "refresh_",
        "secret", "\\", "\\\"", "http://", "@", "/", "bob", "Cookie", "Set-", "Proxy-", "_type", "_t", "true",
        "null", "-1.5e3", "0"};
    std::mt19937 rng(20240501);
    int masked = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
        const std::string got = trace::Sanitize(text);
        ASSERT_EQ(got, referenceSanitize(text)) << "text: " << ::testing::PrintToString(text);
        masked += got != text;
    }
    EXPECT_GT(masked, 300) << "the texts exercise the patterns";
}

TEST(Printer, FormattingHelpersWriteOneRecord) {
    struct Capture : trace::Printer {
        std::vector<std::string> records;
        void Print(std::string_view t) override { records.emplace_back(t); }
        bool WritesToConsole() const override { return false; }
    } p;
    p.Printf("\n%s [%s]\n%s\n", "A", "B", "100% sure");
    p.Println("[MULTIPART/FORM-DATA CONTENT HIDDEN]");
    p.Println("", "x", 3);
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[0], "\nA [B]\n100% sure\n");
    EXPECT_EQ(p.records[1], "[MULTIPART/FORM-DATA CONTENT HIDDEN]\n");
    EXPECT_EQ(p.records[2], " x 3\n");
}

// Points standard error at a file for the scope.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : path_(path) {
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr() { restore(); }
    std::string text() {
        restore();
        return ReadFile(path_);
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

TEST(NewLogger, SettingSelectsThePrinter) {
    ScopedTempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    struct {
        std::string setting;
        const char* expect;  // null, console, or the file name created
    } cases[] = {{"", "null"}, {"false", "null"}, {"FALSE", "null"}, {"true", "console"}, {"TRUE", "console"},
                 {"True", "console"}, {"Trace.LOG", "Trace.LOG"}, {" true", " true"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("setting '" + c.setting + "'");
        auto p = trace::NewLogger(c.setting, testsupport::HostEnglish());
        ASSERT_TRUE(p);
        std::string expect = c.expect;
        if (expect == "null") {
            EXPECT_NE(dynamic_cast<trace::NullLogger*>(p.get()), nullptr);
        } else if (expect == "console") {
            EXPECT_NE(dynamic_cast<trace::loggerImpl*>(p.get()), nullptr);
            EXPECT_TRUE(p->WritesToConsole());
        } else {
            EXPECT_FALSE(p->WritesToConsole());
            EXPECT_TRUE(std::filesystem::exists(dir.file(expect)));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("trace.log"))) << "the file name keeps its case";
    std::filesystem::current_path(cwd);
}

TEST(FileLogger, AppendsRecordsToAnOwnerOnlyFile) {
    ScopedTempDir dir;
    const std::string path = dir.file("trace.log");
    WriteFile(path, "earlier run\n");
    {
        auto p = trace::NewFileLogger(path, testsupport::HostEnglish());
        p->Print("first record");        // a line feed is added
        p->Print("second record\n");     // none added
        p->Printf("%s", "50% done");
        ASSERT_TRUE(p->Close());
    }
    EXPECT_EQ(ReadFile(path), "earlier run\nfirst record\nsecond record\n50% done\n");

    const std::string fresh = dir.file("fresh.log");
    ::umask(022);
    auto p = trace::NewFileLogger(fresh, testsupport::HostEnglish());
    struct stat st{};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLogger, UnopenablePathFallsBackToStandardErrorWithTheReason) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/no/such/dir/100%.log";
    CapturedStderr err(dir.file("stderr.txt"));
    auto p = trace::NewFileLogger(path, testsupport::HostEnglish());
    p->Print("a trace record");
    EXPECT_TRUE(p->WritesToConsole());
    EXPECT_EQ(err.text(), "An error occurred when creating log file '" + path + "':\nopen " + path +
                              ": no such file or directory\n\na trace record\n");
}

// A trace holds the run's requests: it is never appended through a link another
// user could have planted, nor to a file of another user (who could read it). The
// refusal is the reason of the usual fallback: the trace goes to standard error
// and nothing is written to the file.
TEST(FileLogger, RefusesLinksAndFilesOfAnotherUser) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX by nature: symbolic links and files given to another user";
#else
    if (!testsupport::OtherUserFiles::CanGiveAway()) GTEST_SKIP() << "needs root to plant another user's link";
    using testsupport::OtherUserFiles;
    const uid_t me = ::geteuid();
    const std::string linkRefusal = "it is a symbolic link of another user in a directory that other users can write";
    struct Case {
        const char* name;
        std::string at;  // the trace path, under the test's folder
        bool link;
        bool toTheirs;
        uid_t owner;
        std::string refusal;  // empty: appended
    } cases[] = {
        {"their link in a shared folder, to my file", "shared/x.log", true, false, OtherUserFiles::kOther,
         linkRefusal},
        {"their link in a shared folder, to a file not there yet", "shared/new.log", true, false,
         OtherUserFiles::kOther, linkRefusal},
        {"my link to their file", "mine/x.log", true, true, me, "it is a symbolic link to a file of another user"},
        {"their file named directly", "their-file", false, true, 0, "the file belongs to another user"},
        {"my link in a shared folder, to my file", "shared/mine.log", true, false, me, ""},
        {"their link in my own folder, to my file", "mine/given.log", true, false, OtherUserFiles::kOther, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherUserFiles files;
        const std::string path = files.dir.file(c.at);
        std::string target = c.toTheirs ? files.theirFile : files.myFile;
        if (std::string(c.name).find("not there yet") != std::string::npos) target = files.dir.file("mine/absent");
        if (c.link) {
            ASSERT_NO_FATAL_FAILURE(OtherUserFiles::Link(path, target, c.owner));
        }
        const std::string before = ReadFile(target);

        CapturedStderr err(files.dir.file("stderr.txt"));
        auto p = trace::NewFileLogger(path, testsupport::HostEnglish());
        p->Print("a trace record");
        const std::string shown = err.text();
        if (c.refusal.empty()) {
            EXPECT_FALSE(p->WritesToConsole());
            EXPECT_EQ(shown, "");
            EXPECT_EQ(ReadFile(target), before + "a trace record\n");
            continue;
        }
        EXPECT_TRUE(p->WritesToConsole());
        EXPECT_EQ(shown, "An error occurred when creating log file '" + path + "':\nrefusing to write to " + path +
                             ": " + c.refusal + "\n\na trace record\n");
        EXPECT_EQ(ReadFile(target), before);
        EXPECT_EQ(::access(files.dir.file("mine/absent").c_str(), F_OK), -1) << "nothing created through a link";
    }
#endif
}

}  // namespace
