#pragma once
// Test support for the sandbox: an in-process sandbox on a free loopback port with a
// temporary state file and a clock the test moves, and a sandbox run as a child
// process of the built executable.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "sdk/common/base64/base64.h"
#include "server.h"
#include "state.h"
#include "testing/helpers.h"
#include "util.h"

extern char** environ;

namespace sandbox::testing {

inline const bool kIgnoreSigpipe = [] {
    std::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up must not end the test run
    return true;
}();

inline std::string AppPath(const std::string& guid) { return "/v1/autoscaler/apps/" + guid; }

// Waits (up to 10 s) until the sandbox on `port` refuses `token`: it judges expiry
// by its own clock. False when it never did.
inline bool WaitUntilRefused(int port, const std::string& token) {
    httplib::Client c("127.0.0.1", port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = c.Get(AppPath(sandbox::seed::kBillingApiGuid) + "/policy", {{"Authorization", token}});
        if (r && r->status == 401) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline nlohmann::json Body(const httplib::Result& r) {
    if (!r) return nlohmann::json();
    return nlohmann::json::parse(r->body, nullptr, false);
}

// A sandbox served from this process.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    void Start(ServerOptions o = {}) {
        if (!o.service.clockMillis) o.service.clockMillis = [this] { return clock.load(); };
        options = o;
        auto st = StateStore::Open(StatePath());
        ASSERT_TRUE(st) << st.error().Text();
        store = std::move(*st);
        auto s = Server::Start(*store, o);
        ASSERT_TRUE(s) << s.error().Text();
        server = std::move(*s);
    }
    void Stop() {
        server.reset();
        store.reset();
    }
    void Restart() {
        Stop();
        Start(options);
    }

    std::string StatePath() const { return dir.file("state.json"); }

    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

    struct Pair {
        std::string access;  // with its "bearer " prefix
        std::string refresh;
    };
    Pair PasswordLogin() {
        auto r = Client().Post("/oauth/token", {{"Authorization", "Basic " + base64::EncodeStd("cf:")}},
                               httplib::Params{{"grant_type", "password"}, {"username", "sandbox-user"},
                                               {"password", "sandbox"}});
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        auto j = Body(r);
        if (!j.is_object()) return {};
        return {"bearer " + j.value("access_token", std::string()), j.value("refresh_token", std::string())};
    }
    httplib::Headers Auth() {
        if (token.empty()) token = PasswordLogin().access;
        return {{"Authorization", token}};
    }

    testsupport::ScopedTempDir dir;
    std::atomic<std::int64_t> clock{NowMillis()};  // moved by tests; starts at the seed's time
    ServerOptions options;
    std::unique_ptr<StateStore> store;
    std::unique_ptr<Server> server;
    std::string token;
};

// The built as-sandbox executable run as a child: started with a port file and
// waited for, stopped by its process id.
class Child {
public:
    Child(const std::string& stateFile, std::vector<std::string> extra = {}) {
        portFile_ = stateFile + ".port";
        std::filesystem::remove(portFile_);
        std::vector<std::string> args = {AS_SANDBOX_BINARY, "serve", "--state", stateFile, "--port-file", portFile_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = stateFile + ".log";
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The caller's environment, less the password variable: the tests log in
        // with the default password whatever the machine has set.
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("AS_SANDBOX_PASSWORD=", 0) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string p = testsupport::ReadFile(portFile_);
            if (!p.empty() && p.back() == '\n') {
                port_ = std::stoi(p);
                return;
            }
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("as-sandbox ended at start: " + testsupport::ReadFile(log));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill(SIGKILL);
        throw std::runtime_error("as-sandbox did not start in time");
    }
    ~Child() { Kill(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sends `sig` and reaps the child; the exit status (or 128 + signal).
    int Kill(int sig) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, sig);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string portFile_;
};

}  // namespace sandbox::testing
