#include "state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "judge.h"
#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/json/json_writer.h"
#include "util.h"

namespace sandbox {

using nlohmann::json;
using nlohmann::ordered_json;

const App* World::FindApp(std::string_view guid) const {
    for (const auto& o : organizations)
        for (const auto& s : o.spaces)
            for (const auto& a : s.apps)
                if (a.guid == guid) return &a;
    return nullptr;
}

App* World::FindApp(std::string_view guid) { return const_cast<App*>(std::as_const(*this).FindApp(guid)); }

const Space* World::FindSpace(std::string_view guid) const {
    for (const auto& o : organizations)
        for (const auto& s : o.spaces)
            if (s.guid == guid) return &s;
    return nullptr;
}

const Organization* World::FindOrganization(std::string_view guid) const {
    for (const auto& o : organizations)
        if (o.guid == guid) return &o;
    return nullptr;
}

namespace {

constexpr std::int64_t kMinute = 60 * 1000, kHour = 60 * kMinute, kDay = 24 * kHour;

ScalingEvent event(std::int64_t start, std::int64_t durationMs, const char* status, int before, int after) {
    ScalingEvent r;
    r.startTime = start;
    r.endTime = durationMs < 0 ? 0 : start + durationMs;
    r.status = status;
    r.instancesBefore = before;
    r.instancesAfter = after;
    r.timezone = "Etc/UTC";
    return r;
}

ScalingEvent metricEvent(std::int64_t start, std::int64_t durationMs, const char* status, int before, int after,
                         const char* metric, int threshold, const char* type, int breach) {
    auto r = event(start, durationMs, status, before, after);
    r.trigger = {breach, metric, threshold, type, "MonitorEvent"};
    return r;
}

ScalingEvent scheduleEvent(std::int64_t start, std::int64_t durationMs, int before, int after,
                           const char* scheduleType) {
    auto r = event(start, durationMs, "COMPLETED", before, after);
    r.scheduleType = scheduleType;
    return r;
}

std::string dateAfter(std::int64_t nowMillis, int days) {
    std::time_t t = static_cast<std::time_t>(nowMillis / 1000 + std::int64_t(days) * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Policy billingPolicy(std::int64_t nowMillis) {
    json doc = {
        {"instanceMinCount", 2},
        {"instanceMaxCount", 6},
        {"policyTriggers",
         {{{"metricType", "ResponseTime"}, {"lowerThreshold", 2}, {"upperThreshold", 5}, {"statWindow", 120},
           {"breachDuration", 300}, {"instanceStepCountDown", 1}, {"instanceStepCountUp", 2},
           {"stepDownCoolDownSecs", 600}, {"stepUpCoolDownSecs", 300}},
          {{"metricType", "Memory"}, {"lowerThreshold", 30}, {"upperThreshold", 80}, {"statWindow", 300},
           {"breachDuration", 600}, {"scaleInAdjustment", "changeCapacity"}, {"instanceStepCountDown", 1},
           {"scaleOutAdjustment", "changePercentage"}, {"instanceStepCountUp", 50}, {"stepDownCoolDownSecs", 600},
           {"stepUpCoolDownSecs", 600}}}},
        {"schedules",
         {{"timezone", "(GMT +01:00) Europe/London"},
          {"recurringSchedule",
           {{{"type", "RECURRING"}, {"minInstCount", 3}, {"maxInstCount", 6}, {"repeatOn", R"(["1","2","3","4","5"])"},
             {"startTime", "08:00"}, {"endTime", "18:00"}, {"timeZone", ""}}}},
          {"specificDate",
           {{{"type", "SPECIFICDATE"}, {"minInstCount", 4}, {"maxInstCount", 6}, {"startDate", dateAfter(nowMillis, 30)},
             {"startTime", "00:00"}, {"endDate", dateAfter(nowMillis, 31)}, {"endTime", "23:59"}, {"timeZone", ""}}}}}},
    };
    auto p = JudgePolicy(doc);
    if (!p) throw std::logic_error("seed policy refused: " + p.error().Text());
    p->policyState = "ENABLED";
    p->policyId = "b5e1c0a4-2d7f-4e96-8a31-6c9f0d2e7b58";
    return *p;
}

[[noreturn]] void bad(const std::string& what) { throw std::runtime_error(what); }

const json& need(const json& obj, const char* key, json::value_t type, const char* typeName) {
    auto it = obj.find(key);
    if (it == obj.end()) bad(std::string("member \"") + key + "\" is missing");
    bool ok = it->type() == type ||
              (type == json::value_t::number_integer && it->type() == json::value_t::number_unsigned);
    if (!ok) bad(std::string("member \"") + key + "\" is not " + typeName);
    return *it;
}

std::string needText(const json& obj, const char* key) {
    return need(obj, key, json::value_t::string, "a string").get<std::string>();
}

}  // namespace

World SeedWorld(std::int64_t now) {
    World w;
    w.tokenKey = RandomHex(32);
    w.organizations = {Organization{
        seed::kOrgGuid,
        "sandbox-org",
        {Space{seed::kDevSpaceGuid,
               "dev",
               true,
               {App{seed::kMyAppGuid, "myapp", 2}, App{seed::kShopFrontendGuid, "shop-frontend", 1},
                App{seed::kBillingApiGuid, "billing-api", 3}}},
         Space{seed::kStagingSpaceGuid, "staging", false,
               {App{seed::kStagingMyAppGuid, "myapp", 1}, App{seed::kReportsGuid, "reports", 1}}}}}};
    w.policies[seed::kBillingApiGuid] = billingPolicy(now);
    w.history[seed::kMyAppGuid] = {
        metricEvent(now - 3 * kDay, 45'000, "COMPLETED", 2, 3, "Memory", 80, "upper", 600),
        metricEvent(now - 2 * kDay - 4 * kHour, 30'000, "COMPLETED", 3, 2, "Memory", 30, "lower", 600),
        [&] {
            auto r = metricEvent(now - 30 * kHour, 12'000, "FAILED", 2, 2, "Throughput", 80, "upper", 300);
            r.errorCode = "CF-AppMemoryQuotaExceeded";
            return r;
        }(),
        scheduleEvent(now - 20 * kHour, 60'000, 2, 4, "RECURRING"),
        scheduleEvent(now - 6 * kHour, 40'000, 4, 2, "SPECIFICDATE"),
    };
    w.history[seed::kBillingApiGuid] = {
        [&] {
            auto r = event(now - 5 * kDay, 20'000, "COMPLETED", 1, 2);
            r.trigger.triggerType = "PolicyChange";
            return r;
        }(),
        metricEvent(now - kDay, 50'000, "COMPLETED", 2, 3, "ResponseTime", 5, "upper", 300),
        metricEvent(now - 10 * kMinute, -1, "REALIZING", 3, 4, "Memory", 80, "upper", 600),
    };
    return w;
}

std::string SerializeWorld(const World& w) {
    ordered_json j = ordered_json::object();
    j["format"] = 1;
    j["tokenKey"] = w.tokenKey;
    j["refreshTokens"] = ordered_json::object();
    for (const auto& [id, exp] : w.refreshTokens) j["refreshTokens"][id] = exp;
    j["organizations"] = ordered_json::array();
    for (const auto& o : w.organizations) {
        ordered_json spaces = ordered_json::array();
        for (const auto& s : o.spaces) {
            ordered_json apps = ordered_json::array();
            for (const auto& a : s.apps) apps.push_back({{"guid", a.guid}, {"name", a.name}, {"instances", a.instances}});
            spaces.push_back({{"guid", s.guid}, {"name", s.name}, {"allowSSH", s.allowSSH}, {"apps", std::move(apps)}});
        }
        j["organizations"].push_back({{"guid", o.guid}, {"name", o.name}, {"spaces", std::move(spaces)}});
    }
    j["policies"] = ordered_json::object();
    for (const auto& [guid, p] : w.policies) j["policies"][guid] = ToJSON(p);
    j["history"] = ordered_json::object();
    for (const auto& [guid, records] : w.history) {
        ordered_json list = ordered_json::array();
        for (const auto& r : records) list.push_back(ToJSON(r));
        j["history"][guid] = std::move(list);
    }
    return types::WriteJSON(j, {"  "}) + "\n";
}

types::Result<World> ParseWorld(std::string_view text) {
    try {
        json j = json::parse(text);
        if (!j.is_object()) bad("it is not a JSON object");
        if (need(j, "format", json::value_t::number_integer, "an integer").get<std::int64_t>() != 1) {
            bad("its format is not 1");
        }
        World w;
        w.tokenKey = needText(j, "tokenKey");
        if (w.tokenKey.size() < 32 || w.tokenKey.size() % 2 != 0 ||
            w.tokenKey.find_first_not_of("0123456789abcdef") != std::string::npos) {
            bad("member \"tokenKey\" is not a key of at least 16 bytes in lower-case hex");
        }
        for (const auto& [id, exp] : need(j, "refreshTokens", json::value_t::object, "an object").items()) {
            if (!exp.is_number_integer()) bad("a refresh token expiry is not an integer");
            w.refreshTokens[id] = exp.get<std::int64_t>();
        }
        for (const auto& oj : need(j, "organizations", json::value_t::array, "an array")) {
            if (!oj.is_object()) bad("an organization is not an object");
            Organization o{needText(oj, "guid"), needText(oj, "name"), {}};
            for (const auto& sj : need(oj, "spaces", json::value_t::array, "an array")) {
                if (!sj.is_object()) bad("a space is not an object");
                Space s{needText(sj, "guid"), needText(sj, "name"),
                        need(sj, "allowSSH", json::value_t::boolean, "a boolean").get<bool>(), {}};
                for (const auto& aj : need(sj, "apps", json::value_t::array, "an array")) {
                    if (!aj.is_object()) bad("an application is not an object");
                    const json& n = need(aj, "instances", json::value_t::number_integer, "an integer");
                    if (n.get<std::int64_t>() < 0 || n.get<std::int64_t>() > 1'000'000) bad("an instance count is out of range");
                    s.apps.push_back(App{needText(aj, "guid"), needText(aj, "name"), n.get<int>()});
                }
                o.spaces.push_back(std::move(s));
            }
            w.organizations.push_back(std::move(o));
        }
        // A stored policy is read as a sent one is judged, so the file cannot hold one
        // the service would refuse; the two members the service sets come on top.
        for (const auto& [guid, pj] : need(j, "policies", json::value_t::object, "an object").items()) {
            auto p = JudgePolicy(pj);
            if (!p) bad("the policy of " + guid + " is refused: " + p.error().Text());
            for (auto [key, field] : {std::pair{"policyState", &p->policyState}, std::pair{"policyId", &p->policyId}}) {
                if (auto it = pj.find(key); it != pj.end() && !it->is_null()) {
                    if (!it->is_string()) bad(std::string("member \"") + key + "\" is not a string");
                    *field = it->get<std::string>();
                }
            }
            w.policies[guid] = std::move(*p);
        }
        for (const auto& [guid, list] : need(j, "history", json::value_t::object, "an object").items()) {
            if (!list.is_array()) bad("a history is not an array");
            auto& records = w.history[guid];
            for (const auto& rj : list) records.push_back(EventFromJSON(rj));
        }
        return w;
    } catch (const std::exception& e) {
        return types::Fail(JSONErrorText(e));
    }
}

types::Result<std::unique_ptr<StateStore>> StateStore::Open(const std::string& path) {
    const std::string lockPath = path + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return types::Fail("cannot open " + lockPath + ": " + ErrnoText(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return types::Fail("another as-sandbox is using the state file " + path);
        return types::Fail("cannot lock " + lockPath + ": " + ErrnoText(err));
    }
    auto fail = [&](std::string text) {
        ::close(fd);
        return types::Fail(std::move(text));
    };

    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return fail("cannot read the state file " + path + ": " + ec.message());
    }
    if (ec || size == 0) {  // missing, or created empty by hand: start from the seed
        World w = SeedWorld(NowMillis());
        if (auto st = file_helpers::WriteFileAtomic(path, SerializeWorld(w)); !st) return fail(st.error().Text());
        return std::unique_ptr<StateStore>(new StateStore(path, fd, std::move(w)));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read the state file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    auto w = ParseWorld(text.str());
    // A file this program did not write whole is left alone rather than replaced.
    if (!w) {
        return fail("the state file " + path + " is not usable (" + w.error().Text() +
                    "); move it away to start from a fresh one");
    }
    return std::unique_ptr<StateStore>(new StateStore(path, fd, std::move(*w)));
}

StateStore::~StateStore() {
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

types::Status StateStore::save(const World& w) const {
    if (auto st = file_helpers::WriteFileAtomic(path_, SerializeWorld(w)); !st) return types::Fail(st.error().Text(), "save");
    return {};
}

}  // namespace sandbox
