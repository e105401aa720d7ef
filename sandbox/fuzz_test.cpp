// A short, bounded fuzz of the sandbox's request handling over real sockets: random
// bytes, mutated request lines and headers, and well-formed requests with mutated
// bodies, paths and queries. The sandbox must answer every one without an internal
// error, stay up, and keep a readable state file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "test_support.h"

namespace sandbox {
namespace {

using testing::AppPath;

// Adds a raw socket client and a request generator to the in-process sandbox. The helpers draw
// from one random generator, so adding, removing or reordering a single pick changes the requests
// that follow it.
class Fuzz : public testing::InProcess {
protected:
    // Sends raw bytes on a fresh connection and returns whatever comes back.
    std::string raw(const std::string& bytes) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return {};
        // Limits each blocking send and receive to three seconds, so a sandbox that waits for
        // bytes that never come cannot hang the test. The limit holds per call, not for the whole
        // exchange.
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string out;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                // The sandbox may close the connection before it has read everything. MSG_NOSIGNAL
                // turns that into an error return; otherwise SIGPIPE would end the test process.
                ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                // Leaves only the sending loop: an answer written before the connection closed can
                // still be read below.
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            // The sending side is closed by now, so the sandbox sees the end of a body shorter
            // than announced. Reading stops at the peer's close, an error or the time-out, and
            // keeps what has arrived.
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    // The fixed seed repeats the same picks from run to run with the same standard library, though
    // the time limit may end the sequence sooner.
    std::mt19937 rng{424242};
    // Returns 0 to n - 1, so n must be at least 1; oneOf therefore needs a non-empty vector.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // The reference points into `v`. A vector built in the call itself lasts until the end of the
    // full expression, so the result must be used or copied there.
    template <class T>
    const T& oneOf(const std::vector<T>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; }

    std::string randomBytes(std::size_t max) {
        std::string s(static_cast<std::size_t>(pick(static_cast<int>(max) + 1)), '\0');
        for (char& c : s) c = static_cast<char>(pick(256));
        return s;
    }

    const std::vector<std::string> tokens = {
        "{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "-1", "0", "1e999", "1.5", "-0", "\"x\"",
        "\\u0000", "\\ud800", "\xff\xfe", "99999999999999999999", "\"instanceMinCount\"", "\"policyTriggers\"",
        "\"schedules\"", "\"repeatOn\"", "\"[\\\"8\\\"]\"", "\"24:00\"", "\"2019-02-29\"", "%", "&", "=", "\r\n",
    };

    // Applies one to four edits in turn to its own copy, each working on the result of the one
    // before.
    std::string mutate(std::string s) {
        const int ops = 1 + pick(4);
        for (int i = 0; i < ops; ++i) {
            // Position 0 of an empty string is still valid for erase, insert and substr; only
            // overwriting a byte needs the guard in case 0.
            const std::size_t at = s.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(s.size())));
            switch (pick(5)) {
                case 0:
                    if (!s.empty()) s[at] = static_cast<char>(pick(256));
                    break;
                case 1: s.erase(at, static_cast<std::size_t>(pick(12))); break;
                case 2: s.insert(at, oneOf(tokens)); break;
                // Repeats up to 39 bytes in place, which can double members, brackets or digits.
                case 3: s.insert(at, s.substr(at, static_cast<std::size_t>(pick(40)))); break;
                case 4: s = s.substr(0, at); break;
            }
        }
        return s;
    }

    std::string path() {
        const std::vector<std::string> known = {
            "/v2/info", "/v2/spaces", std::string("/v2/spaces/") + seed::kDevSpaceGuid + "/apps?q=name%3Amyapp",
            std::string("/v2/organizations/") + seed::kOrgGuid, "/oauth/token",
            AppPath(seed::kMyAppGuid) + "/policy", AppPath(seed::kBillingApiGuid) + "/policy/status",
            AppPath(seed::kBillingApiGuid) + "/scalinghistory?startTime=0&endTime=99999999999999&resultsPerPage=2&page=2",
            "/settings/policy/default",
        };
        std::string p = oneOf(known);
        if (pick(2)) {
            const std::vector<std::string> bits = {"%", "%0", "%00", "%ZZ", "%2F", "/..", "//", "?", "&", "=", "#",
                                                   "\xc3\x28", "+", ";", "q=", "name:", "startTime=", "-5"};
            // Counting down to 0 inclusive gives one to four insertions. The position may equal
            // the size, so a piece can also land at the end.
            for (int i = pick(4); i >= 0; --i) {
                p.insert(static_cast<std::size_t>(pick(static_cast<int>(p.size()) + 1)), oneOf(bits));
            }
        }
        // About one path in forty grows by up to 8999 characters, to reach the handling of
        // overlong request lines.
        if (pick(40) == 0) p += std::string(static_cast<std::size_t>(pick(9000)), 'a');
        return p;
    }
};

TEST_F(Fuzz, MalformedAndMutatedRequestsNeverBreakTheSandbox) {
    const std::string auth = Auth().begin()->second;
    const std::string policyText =
        R"({"instanceMinCount":1,"instanceMaxCount":4,"policyTriggers":[{"metricType":"Memory","lowerThreshold":30,)"
        R"("upperThreshold":80,"scaleInAdjustment":"changePercentage","instanceStepCountDown":10}],"schedules":)"
        R"({"timezone":"(GMT +08:00) Asia/Shanghai","recurringSchedule":[{"minInstCount":1,"maxInstCount":2,)"
        R"("repeatOn":"[\"1\",\"3\"]","startTime":"10:00","endTime":"18:00"}],"specificDate":[{"minInstCount":1,)"
        R"("maxInstCount":3,"startDate":"2030-01-01","startTime":"00:00","endDate":"2030-01-02","endTime":"12:00"}]}})";
    const std::vector<std::string> bodies = {policyText, R"({"enable":true})",
                                             "grant_type=refresh_token&refresh_token=abc&response_type=uaa&scope=",
                                             "grant_type=password&username=sandbox-user&password=sandbox"};
    const std::vector<std::string> methods = {"GET", "PUT", "POST", "DELETE", "PATCH", "HEAD", "OPTIONS", "TRACE",
                                              "G\x01T", ""};
    std::vector<std::string> internalErrors;
    // Collects failures instead of stopping, so that the final message can give their number and
    // the first one. The request text is cut to 300 bytes.
    auto check = [&](const std::string& what, int status) {
        if (status >= 500) internalErrors.push_back(std::to_string(status) + " for " + what.substr(0, 300));
    };

    // The run ends after 2000 rounds or 25 seconds, whichever comes first. The clock is read
    // between rounds, so the last one may overrun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    int rounds = 0;
    for (; rounds < 2000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        // Of four values, 0 sends raw bytes, 1 odd framing, and 2 and 3 go through the HTTP
        // client, which gets about half the rounds.
        const int kind = pick(4);
        if (kind == 0) {
            // Bytes, possibly after a plausible request line.
            std::string req = pick(2) ? "" : oneOf(methods) + " " + path() + " HTTP/1.1\r\n";
            req += randomBytes(600);
            std::string answer = raw(req);
            // Only the first digit of the status is looked at here, so 500 stands for whatever 5xx
            // code came back.
            if (answer.rfind("HTTP/1.1 5", 0) == 0) check("raw bytes", 500);
        } else if (kind == 1) {
            // A request whose framing is wrong or odd.
            std::string body = mutate(oneOf(bodies));
            // The first entry fits the body, while the second announces 50 bytes that never
            // arrive. The others are negative, too large for 64 bits, chunked, contradictory or
            // missing.
            const std::vector<std::string> framing = {
                "Content-Length: " + std::to_string(body.size()) + "\r\n",
                "Content-Length: " + std::to_string(body.size() + 50) + "\r\n",
                "Content-Length: -1\r\n",
                "Content-Length: 99999999999999999999\r\n",
                "Transfer-Encoding: chunked\r\n",
                "Content-Length: 5\r\nContent-Length: 7\r\n",
                "",
            };
            std::string req = oneOf(methods) + " " + path() + oneOf(std::vector<std::string>{" HTTP/1.1", " HTTP/1.0", "", " HTTP/9"}) +
                              "\r\nHost: 127.0.0.1\r\n" + oneOf(framing) +
                              (pick(2) ? "Authorization: " + auth + "\r\n" : "Authorization: " + mutate(auth) + "\r\n") +
                              (pick(2) ? "Content-Type: application/x-www-form-urlencoded\r\n" : "") + "\r\n";
            // A chunked request gets a chunk text in place of the body: one well formed, one with
            // a size that is not hexadecimal, one claiming 2^64 - 1 bytes, and one whose data
            // outruns its size of 3.
            if (req.find("chunked") != std::string::npos) {
                req += oneOf(std::vector<std::string>{"5\r\nhello\r\n0\r\n\r\n", "zz\r\n", "ffffffffffffffff\r\nab", "3\r\nabcdef"});
            } else {
                req += body;
            }
            std::string answer = raw(req);
            if (answer.rfind("HTTP/1.1 5", 0) == 0) check(req, 500);
        } else {
            // Well-formed requests with mutated bodies, paths and queries.
            auto c = Client();
            httplib::Headers h = {{"Authorization", pick(5) ? auth : mutate(auth)}};
            const std::string p = path();
            std::string body = pick(3) ? mutate(oneOf(bodies)) : oneOf(bodies);
            const int method = pick(4);
            if (method == 2) h.emplace("Authorization", "Basic Y2Y6");
            auto r = method == 0   ? c.Get(p, h)
                     : method == 1 ? c.Put(p, h, body, "application/json")
                     : method == 2 ? c.Post(p, h, body, "application/x-www-form-urlencoded")
                                   : c.Delete(p, h);
            // A call without a response is not counted, since an odd request may end in a closed
            // connection. Whether the sandbox still runs is left to the probe below.
            if (r) check(p + "\n" + body, r->status);
        }
        // Probing each hundredth round narrows a crash down to the requests since the last probe,
        // and the assertion ends the test there.
        if (rounds % 100 == 0) {
            auto alive = Client().Get("/v2/info");
            ASSERT_TRUE(alive) << "the sandbox stopped answering after " << rounds << " requests";
            ASSERT_EQ(alive->status, 200);
        }
    }

    // Nesting deep enough to exhaust a recursive parser.
    for (const std::string& deep : {std::string(200000, '['), std::string(200000, '{'),
                                    "{\"schedules\":" + std::string(100000, '[')}) {
        // None of the three texts is complete JSON, so 400 is the right answer. The third puts its
        // nesting under a member name instead of at the top.
        auto r = Client().Put(AppPath(seed::kMyAppGuid) + "/policy", {{"Authorization", auth}}, deep, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
    }

    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(internalErrors.empty()) << internalErrors.size() << " internal errors, first: " << internalErrors.front();
    auto alive = Client().Get("/v2/info");
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->status, 200);
    // Requests that were accepted along the way may have changed the state, so the file is parsed
    // once more at the end.
    auto state = ParseWorld(testsupport::ReadFile(StatePath()));
    EXPECT_TRUE(state) << state.error().Text();
    // Recorded because the time limit can stop the loop early, and a pass after few rounds says
    // less.
    RecordProperty("rounds", rounds);
}

}  // namespace
}  // namespace sandbox
