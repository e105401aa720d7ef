#pragma once
// Everything the sandbox remembers (the signing key of its tokens, the live refresh
// tokens, the organizations with their spaces and applications, each application's
// policy and scaling history) and the JSON file that holds it across restarts.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"
#include "sdk/common/types/error.h"

namespace sandbox {

struct App {
    std::string guid;
    std::string name;
    int instances = 1;  // what the scaling events move
};

struct Space {
    std::string guid;
    std::string name;
    bool allowSSH = true;
    std::vector<App> apps;
};

struct Organization {
    std::string guid;
    std::string name;
    std::vector<Space> spaces;
};

struct World {
    std::string tokenKey;                               // hex; signs every token issued
    std::map<std::string, std::int64_t> refreshTokens;  // token id -> expiry, Unix seconds
    std::vector<Organization> organizations;
    std::map<std::string, Policy> policies;                      // by application GUID
    std::map<std::string, std::vector<ScalingEvent>> history;  // by application GUID, oldest first

    const App* FindApp(std::string_view guid) const;
    App* FindApp(std::string_view guid);
    const Space* FindSpace(std::string_view guid) const;
    const Organization* FindOrganization(std::string_view guid) const;
};

// The fixed identifiers of the seeded world, for documentation and tests.
namespace seed {
inline constexpr const char* kOrgGuid = "5f0e6b8a-0b8e-4c47-9f4b-2c8d1a7e3b10";
inline constexpr const char* kDevSpaceGuid = "8d2b1c4e-6a3f-4e59-b1d7-0f9c2e5a7d31";
inline constexpr const char* kStagingSpaceGuid = "c7a9e0f2-3b6d-4a18-8e54-d21f6b9c0a42";
inline constexpr const char* kMyAppGuid = "2a7c5e91-4d3b-4f6a-9c08-7e1b3d5f9a20";          // dev/myapp
inline constexpr const char* kShopFrontendGuid = "6b1f0d3a-8c2e-4b7d-a5f9-3e0c7d1b2a64";  // dev/shop-frontend
inline constexpr const char* kBillingApiGuid = "9e4d2f7b-1a6c-4d83-b0e5-5c8a9f3d6e17";    // dev/billing-api (has a policy)
inline constexpr const char* kStagingMyAppGuid = "f3c8a1d6-7e9b-4c25-8d40-1b6e2a9c5f38";  // staging/myapp
inline constexpr const char* kReportsGuid = "0d6e9b2c-5f1a-4e87-9c3b-7a2d4f8e1c59";       // staging/reports
}  // namespace seed

// A fresh world: one organization with the spaces "dev" and "staging", a few
// applications, a policy on dev/billing-api and some past scaling events, dated
// relative to `nowMillis`.
World SeedWorld(std::int64_t nowMillis);

types::Result<World> ParseWorld(std::string_view text);
std::string SerializeWorld(const World& w);

// The world in memory and its file. Opening takes an exclusive lock beside the file
// (one sandbox per state file) and creates the file from the seed when it is
// missing. Every change is applied to a copy, saved atomically, and only then made
// current, so memory and file never disagree and a kill at any moment leaves either
// the old or the new file.
class StateStore {
public:
    static types::Result<std::unique_ptr<StateStore>> Open(const std::string& path);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    template <class F>
    auto Read(F&& f) const {
        std::shared_lock lock(mu_);
        return f(static_cast<const World&>(world_));
    }

    // Applies `change` to a copy of the world; when it succeeds the copy is saved and
    // becomes current. A failing change leaves everything as it was; a failing save
    // gives an error of kind "save".
    template <class F>
    types::Status Update(F&& change) {
        std::unique_lock lock(mu_);
        World next = world_;
        types::Status st = change(next);
        if (!st) return st;
        if (auto saved = save(next); !saved) return saved;
        world_ = std::move(next);
        return {};
    }

    const std::string& path() const { return path_; }

private:
    StateStore(std::string path, int lockFd, World w) : path_(std::move(path)), lockFd_(lockFd), world_(std::move(w)) {}
    types::Status save(const World& w) const;

    std::string path_;
    int lockFd_;
    mutable std::shared_mutex mu_;
    World world_;
};

}  // namespace sandbox
