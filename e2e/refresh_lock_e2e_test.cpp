// The refresh lock between runs, decided by what the token service sees and not by
// a race: the test holds the lock file itself while a run that must refresh waits
// for it, and the token service checks, while it answers, who holds the lock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testing/helpers.h"
#include "testing/loopback_servers.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The lock the executable takes: flock() on Linux; a Windows executable under Wine
// takes Windows' lock, which Wine keeps as a POSIX record lock on the whole file.
bool windowsRun() { return testsupport::BinaryPath().ends_with(".exe"); }

// Takes the lock on `fd`, waiting for it.
bool takeLock(int fd) {
    if (!windowsRun()) return ::flock(fd, LOCK_EX) == 0;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLKW, &whole) == 0;
}

// True when another process holds the lock (for flock: another open file description).
bool lockedElsewhere(const std::string& lockPath) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = false;
    if (!windowsRun()) {
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    } else {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held = ::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    }
    ::close(fd);  // releases it when this open took it
    return held;
}

bool processHasOpen(const std::string& pid, const std::string& path) {
    const std::string dir = "/proc/" + pid + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (auto* e = ::readdir(d)) {
        char target[4096];
        const std::string link = dir + "/" + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) found = true;
    }
    ::closedir(d);
    return found;
}

// Whether process `pid` has `path` open (it waits for the lock with the file open).
// A program under Wine hands its files to the Wine server, which holds them open.
bool hasOpen(pid_t pid, const std::string& path) {
    if (!windowsRun()) return processHasOpen(std::to_string(pid), path);
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return false;
    bool found = false;
    while (auto* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string comm = ReadFile("/proc/" + name + "/comm");
        if (comm.starts_with("wineserver") && processHasOpen(name, path)) found = true;
    }
    ::closedir(d);
    return found;
}

class RefreshLock : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server_.server();
        s.Get("/v2/spaces/space-guid/apps", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"total_results":1,"resources":[{"metadata":{"guid":"app-guid"}}]})", "application/json");
        });
        s.Get("/v1/autoscaler/apps/app-guid/policy", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string auth = req.get_header_value("Authorization");
            {
                std::lock_guard lock(mu_);
                policyAuth_.push_back(auth);
            }
            if (auth == "bearer access-1") {
                res.status = 401;
                res.set_content(R"({"error":"token expired"})", "application/json");
                return;
            }
            res.set_content(R"({"instanceMinCount":2,"instanceMaxCount":4})", "application/json");
        });
        s.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu_);
                tokenBodies_.push_back(req.body);
            }
            // The run is waiting for this answer: whatever holds the lock now holds
            // it across the refresh.
            heldDuringRefresh_ = lockedElsewhere(lockPath());
            ++tokenRequests_;
            // Waits for the lock the run holds; when it has it, the run's save must
            // be in the file already.
            std::lock_guard lock(mu_);
            waiters_.emplace_back([this] {
                int fd = ::open(lockPath().c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0) return;
                if (takeLock(fd)) {
                    json cf = cfFile();
                    savedBeforeRelease_ = cf.is_object() && cf.value("RefreshToken", "") == "refresh-2";
                }
                ::close(fd);
            });
            res.set_content(R"({"access_token":"access-2","refresh_token":"refresh-2","token_type":"bearer"})",
                            "application/json");
        });
        server_.Start();

        WriteFile(home_.file("config.json"), R"({"Locale":"en_US"})");
        writeCF("bearer access-1", "refresh-1");
    }
    void TearDown() override { joinWaiters(); }
    void joinWaiters() {
        std::vector<std::thread> waiters;
        {
            std::lock_guard lock(mu_);
            waiters.swap(waiters_);
        }
        for (auto& w : waiters) w.join();
    }

    void writeCF(const std::string& access, const std::string& refresh) {
        json cf{{"ConfigVersion", 3},
                {"Target", server_.url()},
                {"APIVersion", "2.75.0"},
                {"AuthorizationEndpoint", server_.url()},
                {"AccessToken", access},
                {"RefreshToken", refresh},
                {"OrganizationFields", {{"GUID", "org-guid"}, {"Name", "org"}}},
                {"SpaceFields", {{"GUID", "space-guid"}, {"Name", "dev"}, {"AllowSSH", false}}}};
        // Whole at once, as a refreshing run saves it.
        WriteFile(home_.file(".cf/config.json.new"), cf.dump(2));
        ASSERT_EQ(::rename(home_.file(".cf/config.json.new").c_str(), cfPath().c_str()), 0);
    }
    std::string cfPath() const { return home_.file(".cf/config.json"); }
    json cfFile() const { return json::parse(ReadFile(cfPath()), nullptr, false); }
    std::string lockPath() const { return home_.file(".cf/.config.json.lock"); }

    // Starts policy-show, which must refresh, while the test holds the lock; returns
    // once the run waits for the lock, still holding it. `whileHeld` runs then.
    testsupport::RunResult runAgainstTheHeldLock(const std::function<void()>& whileHeld) {
        int held = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(held, 0);
        EXPECT_TRUE(takeLock(held));

        std::promise<pid_t> started;
        testsupport::RunOptions o;
        o.env = {{"NUVRACLOUD_CONFIG_HOME", home_.path()}, {"AS_SERVER", server_.url()}, {"NUVRACLOUD_COLOR", "false"}};
        o.started = [&](pid_t pid) { started.set_value(pid); };
        auto run = std::async(std::launch::async, [&] { return testsupport::Run({"policy-show", "myapp"}, o); });
        const pid_t pid = started.get_future().get();

        // The handshake: the run has the lock file open, so it is inside its wait
        // for the lock (it opens the file only there). A run that never waits ends
        // first, and fails the expectation below.
        const std::string lockFile = lockPath();
        bool waiting = false;
        while (!(waiting = hasOpen(pid, lockFile)) &&
               run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        }
        EXPECT_TRUE(waiting) << "the run did not wait for the lock";
        EXPECT_EQ(tokenRequests_, 0) << "a token request was made while the lock was held by another";
        whileHeld();
        ::close(held);
        return run.get();
    }

    testsupport::ScopedTempDir home_;
    std::mutex mu_;
    std::vector<std::string> policyAuth_;
    std::vector<std::string> tokenBodies_;
    std::atomic<int> tokenRequests_{0};
    std::atomic<bool> heldDuringRefresh_{false};
    std::atomic<bool> savedBeforeRelease_{false};
    std::vector<std::thread> waiters_;
    testsupport::Server server_;  // last: stopped before what its handlers use goes away
};

// Released unchanged: the run refreshes once, holding the lock through the refresh
// and its save.
TEST_F(RefreshLock, TheRunRefreshesOnceTheLockIsFreeAndHoldsItThroughTheSave) {
    auto r = runAgainstTheHeldLock([] {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tokenRequests_, 1);
    EXPECT_TRUE(heldDuringRefresh_) << "the lock was not held while the token service answered";
    joinWaiters();
    EXPECT_TRUE(savedBeforeRelease_) << "the lock was released before the new tokens were saved";
    EXPECT_EQ(cfFile()["AccessToken"], "bearer access-2");
    EXPECT_EQ(cfFile()["RefreshToken"], "refresh-2");
    std::lock_guard lock(mu_);
    EXPECT_EQ(policyAuth_, (std::vector<std::string>{"bearer access-1", "bearer access-2"}));
}

// Another run renewed the pair while this one waited: reading the file under the
// lock, this run takes that pair and asks the token service for nothing.
TEST_F(RefreshLock, APairRenewedWhileTheRunWaitedIsTakenWithoutARefresh) {
    auto r = runAgainstTheHeldLock([this] { writeCF("bearer access-renewed", "refresh-renewed"); });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tokenRequests_, 0);
    EXPECT_EQ(cfFile()["RefreshToken"], "refresh-renewed");
    std::lock_guard lock(mu_);
    EXPECT_EQ(policyAuth_, (std::vector<std::string>{"bearer access-1", "bearer access-renewed"}));
}

// A full disk, for real: the host's folder on a small file system of its own (in a
// mount namespace of the runs, so nothing else sees it), filled up. The first run
// cannot keep new tokens, so it asks for none; once room is made, the next run
// refreshes with the same refresh token and needs no new login.
using RefreshOnAFullDisk = RefreshLock;

TEST_F(RefreshOnAFullDisk, NoRefreshTokenIsSpentAndTheNextRunRefreshes) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    auto probe = testsupport::RunProgram("/usr/bin/unshare", {"-m", "true"});
    if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;

    const std::string out = home_.file("out");
    ::mkdir(out.c_str(), 0700);
    const std::string saved = home_.file("cf-saved.json");
    ASSERT_EQ(::rename(cfPath().c_str(), saved.c_str()), 0);
    const std::string script = R"(
        set -e
        mount -t tmpfs -o size=256k,mode=0700 tmpfs "$CFDIR"
        cp "$SAVED" "$CFDIR/config.json"
        dd if=/dev/zero of="$CFDIR/filler" bs=4096 2>/dev/null || true
        set +e
        "$BIN" policy-show myapp >"$OUT/1.out" 2>"$OUT/1.err"; echo $? >"$OUT/1.status"
        cp "$CFDIR/config.json" "$OUT/1.cf"
        rm "$CFDIR/filler"
        "$BIN" policy-show myapp >"$OUT/2.out" 2>"$OUT/2.err"; echo $? >"$OUT/2.status"
        cp "$CFDIR/config.json" "$OUT/2.cf"
    )";
    testsupport::RunOptions o;
    o.env = {{"NUVRACLOUD_CONFIG_HOME", home_.path()}, {"AS_SERVER", server_.url()}, {"NUVRACLOUD_COLOR", "false"},
             {"CFDIR", home_.file(".cf")}, {"SAVED", saved}, {"OUT", out}, {"BIN", testsupport::BinaryPath()}};
    auto r = testsupport::RunProgram("/usr/bin/unshare", {"-m", "sh", "-c", script}, o);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(ReadFile(out + "/1.status"), "1\n");
    EXPECT_EQ(ReadFile(out + "/1.err"),
              "FAILED\nError when trying to get auto-scaling policy of application 'myapp'.\nError: \nAuthentication failed. Unable to refresh auth token: new tokens could not be stored, so none "
              "were requested: write " + cfPath() + ": no space left on device. Try again later.\n\n\n");
    EXPECT_EQ(ReadFile(out + "/1.cf"), ReadFile(saved));

    EXPECT_EQ(ReadFile(out + "/2.status"), "0\n") << ReadFile(out + "/2.err");
    std::lock_guard lock(mu_);
    ASSERT_EQ(tokenBodies_.size(), 1u) << "the first run asked for tokens it could not keep";
    EXPECT_NE(tokenBodies_[0].find("refresh_token=refresh-1&"), std::string::npos) << tokenBodies_[0];
    json after = json::parse(ReadFile(out + "/2.cf"));
    EXPECT_EQ(after["RefreshToken"], "refresh-2");
}

}  // namespace
