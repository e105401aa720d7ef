#pragma once
// The three remote services of the plugin, played over HTTP on one port:
//   Cloud Foundry API   GET  /v2/info, /v2/spaces, /v2/organizations/{guid},
//                       GET  /v2/spaces/{guid}/apps?q=name:{name}
//   UAA                 POST /oauth/token  (refresh and password grants, client "cf:")
//   auto-scaling        GET|PUT|DELETE /v1/autoscaler/apps/{guid}/policy
//                       PUT  /v1/autoscaler/apps/{guid}/policy/status   {"enable":bool}
//                       GET  /v1/autoscaler/apps/{guid}/scalinghistory?startTime=&endTime=
//                       GET  /settings/policy/default
// Each answers errors in its own service's body form: {"code","description",
// "error_code"} for Cloud Foundry, {"error","error_description"} for UAA and
// {"error"} for auto-scaling. Every route but /v2/info and /oauth/token wants a
// valid, unexpired access token and answers 401 otherwise.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "state.h"
#include "tokens.h"

namespace sandbox {

struct ServiceOptions {
    std::int64_t accessTokenTtl = 3600;              // seconds
    std::int64_t refreshTokenTtl = 30 * 24 * 3600;  // seconds
    User user{"3f6d1c2a-9b8e-4f70-a5d4-2e1c0b9a8f76", "sandbox-user", "sandbox-user@example.com"};
    std::string password = "sandbox";          // of the password grant that as-sandbox login uses
    std::function<std::int64_t()> clockMillis;  // empty: the system clock
};

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Service {
public:
    Service(StateStore& store, ServiceOptions options);

    // The address clients reach this server at; named in /v2/info and in the tokens.
    void SetBaseUrl(std::string url);

    // Registers routing, early checks (unknown path, wrong method, oversized URL) and
    // JSON bodies for the errors the HTTP layer itself produces.
    void Install(httplib::Server& server);

    // Answers one request whose body has been read.
    Reply Handle(const httplib::Request& req);

private:
    enum class Family { CloudFoundry, AutoScaling, Uaa };
    enum class Op { Info, Spaces, SpaceApps, Organization, Token, GetPolicy, PutPolicy, DeletePolicy, PolicyStatus,
                    History, Defaults };
    struct Route {
        Family family = Family::CloudFoundry;
        std::vector<std::pair<std::string, Op>> methods;  // allowed methods
        std::string guid;
    };

    static Route route(std::string_view path);
    std::optional<Reply> early(const httplib::Request& req) const;
    std::optional<Reply> authorize(const httplib::Request& req, Family f) const;

    Reply info() const;
    Reply spaces() const;
    Reply organization(const std::string& guid) const;
    Reply spaceApps(const std::string& guid, const httplib::Request& req) const;
    Reply token(const httplib::Request& req);
    Reply getPolicy(const std::string& guid) const;
    Reply putPolicy(const std::string& guid, const std::string& body);
    Reply deletePolicy(const std::string& guid);
    Reply policyStatus(const std::string& guid, const std::string& body);
    Reply history(const std::string& guid, const httplib::Request& req) const;
    Reply defaults() const;

    static Reply notFound(Family f, std::string_view what);
    static Reply failure(Family f, const types::Error& e);

    std::int64_t nowMillis() const;
    std::string baseUrl() const;

    StateStore& store_;
    ServiceOptions options_;
    TokenIssuer issuer_;
    mutable std::mutex baseMu_;
    std::string baseUrl_;
};

}  // namespace sandbox
