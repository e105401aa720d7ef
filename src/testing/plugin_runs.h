#pragma once
// End-to-end test support for the policy commands: one loopback server that plays
// both the Cloud Foundry API and the auto-scaling service, and a fixture with a
// logged-in user and a targeted space in a temporary configuration home. Only
// tests include this header.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/common/json/json_record.h"  // the JSON library

#include "testing/loopback_servers.h"
#include "testing/helpers.h"

namespace testsupport {

using testsupport::RunResult;

struct Recorded {
    std::string method;
    std::string path;
    std::string target;  // path and raw query
    std::multimap<std::string, std::string> params;
    std::string body;
    std::string authorization;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

constexpr const char* kAppsPath = "/v2/spaces/space-guid/apps";
constexpr const char* kPolicyPath = "/v1/autoscaler/apps/app-guid/policy";
constexpr const char* kStatusPath = "/v1/autoscaler/apps/app-guid/policy/status";
constexpr const char* kHistoryPath = "/v1/autoscaler/apps/app-guid/scalinghistory";
constexpr const char* kDefaultsPath = "/settings/policy/default";

// The Cloud Foundry application query knows the applications in `apps`; every
// other request is answered from `answers` by method and path, or with 404.
class FakeServices {
public:
    FakeServices() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        auto& s = server_.server();
        s.Get(".*", handler);
        s.Put(".*", handler);
        s.Post(".*", handler);
        s.Delete(".*", handler);
        s.Patch(".*", handler);
        server_.Start();
    }

    std::string url() const { return server_.url(); }

    void Set(const std::string& method, const std::string& path, Answer a) {
        std::lock_guard lock(mu_);
        answers_[method + " " + path] = std::move(a);
    }
    // A fixed answer to the application query, or (nullopt) the answer from `apps`.
    void SetApps(std::optional<Answer> a) {
        std::lock_guard lock(mu_);
        appsAnswer_ = std::move(a);
    }
    std::vector<Recorded> Requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }
    // The requests made to the auto-scaling service (not the application query).
    std::vector<Recorded> ServiceRequests() {
        std::vector<Recorded> out;
        for (auto& r : Requests())
            if (r.path != kAppsPath) out.push_back(r);
        return out;
    }

    void AddApp(const std::string& name, const std::string& guid) {
        std::lock_guard lock(mu_);
        apps_[name] = guid;
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        Recorded r{req.method, req.path, req.target, {}, req.body, req.get_header_value("Authorization")};
        for (const auto& [k, v] : req.params) r.params.emplace(k, v);
        requests_.push_back(r);
        if (req.method == "GET" && req.path == kAppsPath) {
            if (appsAnswer_) {
                res.status = appsAnswer_->status;
                res.set_content(appsAnswer_->body, appsAnswer_->contentType.c_str());
                return;
            }
            std::string q = req.get_param_value("q");
            nlohmann::json resources = nlohmann::json::array();
            if (q.starts_with("name:"))
                if (auto it = apps_.find(q.substr(5)); it != apps_.end())
                    resources.push_back({{"metadata", {{"guid", it->second}}}});
            nlohmann::json body{{"total_results", resources.size()}, {"resources", resources}};
            res.set_content(body.dump(), "application/json");
            return;
        }
        auto it = answers_.find(req.method + " " + req.path);
        if (it == answers_.end()) {
            res.status = 404;
            res.set_content("no stub for " + req.method + " " + req.path, "text/plain");
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.contentType.c_str());
    }

    std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::optional<Answer> appsAnswer_;
    std::vector<Recorded> requests_;
    std::map<std::string, std::string> apps_{{"myapp", "app-guid"}};
    testsupport::Server server_;  // last: stopped before what its handler uses goes away
};

class CommandsE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(home_.file(".cf").c_str(), 0700);
        testsupport::WriteFile(home_.file("config.json"), R"({"Locale":"en_US"})");
        nlohmann::json cf{
            {"ConfigVersion", 3},
            {"Target", services_.url()},
            {"APIVersion", "2.75.0"},
            {"AuthorizationEndpoint", "http://127.0.0.1:1"},
            {"AccessToken", "bearer access-1"},
            {"RefreshToken", "refresh-1"},
            {"OrganizationFields", {{"GUID", "org-guid"}, {"Name", "org"}}},
            {"SpaceFields", {{"GUID", "space-guid"}, {"Name", "dev"}, {"AllowSSH", false}}},
        };
        testsupport::WriteFile(home_.file(".cf/config.json"), cf.dump());
    }

    RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                  std::string stdinData = {}) {
        testsupport::RunOptions opts;
        opts.stdinData = std::move(stdinData);
        opts.env = {{"NUVRACLOUD_CONFIG_HOME", home_.path()},
                    {"AS_SERVER", services_.url()},
                    {"TZ", "UTC"},
                    {"NUVRACLOUD_COLOR", "false"}};
        for (auto& [k, v] : env) opts.env[k] = v;
        return testsupport::Run(args, opts);
    }

    // A failure: FAILED block on standard error, status 1, nothing on standard output.
    static void expectFailure(const RunResult& r, const std::string& text) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "FAILED\n" + text + "\n\n");
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        testsupport::WriteFile(home_.file(name), content);
        return home_.file(name);
    }

    testsupport::ScopedTempDir home_;
    FakeServices services_;
};

}  // namespace testsupport
