/*
 * Answers each HTTP request from the shared StateStore, playing three services whose replies
 * differ in their error bodies. A request passes early(), which refuses bad paths and methods,
 * then Handle(), which finds the operation with route(), asks authorize() for a bearer token
 * unless the operation is Info or Token, and calls one method per operation. Reading methods build
 * their whole reply inside StateStore::Read, while changing ones work inside StateStore::Update
 * and turn a failed Status into a reply through failure(). Install() ties this to an httplib
 * server and must run before that server takes requests. The handlers it registers keep a pointer
 * to the Service, so the Service must outlive their use.
 */
#include "service.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "catalog.h"
#include "judge.h"
#include "sdk/common/json/json_writer.h"
#include "util.h"

namespace sandbox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Compared with req.path, which httplib fills without the query string, so long filters do not
// count towards it.
constexpr std::size_t kMaxPathLength = 2048;
// Applied by recordPolicyChange() after each append; the oldest events go first.
constexpr std::size_t kMaxHistoryPerApp = 1000;
constexpr const char* kJsonType = "application/json;charset=utf-8";

// Error kinds carried through StateStore::Update to choose the status code.
constexpr const char* kNotFound = "404";
constexpr const char* kBadRequest = "400";
// Set by token() when a refresh token fails its check; failure() turns it into a 400 in the UAA
// form.
constexpr const char* kInvalidGrant = "invalid_grant";

// The other reply helpers end here, so every body they make goes through the same JSON writer. The
// headers start out empty and callers append their own.
Reply jsonReply(int status, const ordered_json& body) { return Reply{status, types::WriteJSON(body), {}}; }

// Cloud Foundry form: the HTTP status and the numeric code in the body are separate values, as in
// status 404 with code 30003 for an unknown organization.
Reply cfError(int status, int code, const char* errorCode, std::string description) {
    return jsonReply(status, {{"description", std::move(description)}, {"error_code", errorCode}, {"code", code}});
}

// Auto-scaling form. It also serves where no service family applies, such as an overlong path or
// an exception caught in Install().
Reply asError(int status, std::string message) { return jsonReply(status, {{"error", std::move(message)}}); }

// UAA form: error is a fixed word for programs to test, description is text for people.
Reply uaaError(int status, const char* error, std::string description) {
    return jsonReply(status, {{"error", error}, {"error_description", std::move(description)}});
}

// Echoed user input is cut short so that an error body stays readable.
std::string clip(std::string_view s) {
    // The limit includes the dots: 80 bytes pass unchanged, while 81 bytes become the first 77
    // plus three dots, again 80.
    if (s.size() <= 80) return std::string(s);
    return std::string(s.substr(0, 77)) + "...";
}

// Used for the authentication scheme and the media type, both of which HTTP treats as
// case-insensitive. A text shorter than the prefix never matches.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, so bytes above 127 must be
        // cast to unsigned char first.
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// A decimal count of milliseconds, or nullopt.
std::optional<std::int64_t> millis(const std::string& s) {
    // Eighteen digits stay below 10^18, which fits in 64 signed bits, so from_chars below cannot
    // overflow and its result needs no check. Signs, spaces and fractions are refused because only
    // digits pass.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Reads a whole number from 1 to max, or gives nullopt. "0" and "1001" with a max of 1000 are
// refused, while "007" gives 7.
std::optional<int> smallPositive(const std::string& s, int max) {
    // Nine digits reach at most 999,999,999, which fits in a 32-bit int, so the conversion cannot
    // overflow before the range test.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    if (v < 1 || v > max) return std::nullopt;
    return v;
}

// Texts for the error handler in Install(), which has only a status to go by. An unlisted status
// falls back on its class: 418 gives "Bad Request", 503 gives "Internal Server Error".
const char* statusText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

// Shared by getPolicy(), deletePolicy() and policyStatus(), so that a missing policy reads the
// same in all three.
const char* noPolicy = "No policy is attached to this application.";

// A scaling event for a change of the policy itself: the instance count is brought
// inside the policy's limits at once. Nothing scaled, nothing recorded: the plugin
// reads every policy-change event as a move up to the minimum or down to the maximum.
void recordPolicyChange(World& w, App& app, int after, std::int64_t now) {
    // Callers pass the count already clamped. With 1 instance and a minimum of 2, after is 2 and
    // an event from 1 to 2 is stored; with 3 instances and limits 2 to 5, after is 3 and nothing
    // happens.
    if (after == app.instances) return;
    ScalingEvent r;
    r.startTime = now;
    r.endTime = now;
    r.status = "COMPLETED";
    // The old count must be copied here, before app.instances is overwritten below.
    r.instancesBefore = app.instances;
    r.instancesAfter = after;
    r.timezone = "Etc/UTC";
    r.trigger.triggerType = "PolicyChange";
    app.instances = after;
    auto& list = w.history[app.guid];
    list.push_back(std::move(r));
    // Drops from the front, where the oldest entries are, since new ones are appended: 1001
    // entries lose exactly one.
    if (list.size() > kMaxHistoryPerApp) list.erase(list.begin(), list.end() - kMaxHistoryPerApp);
}

}  // namespace

// The issuer must read options_, not the parameter, whose contents have been moved away by then.
// This works because members are initialized in the order of their declaration, so options_ has to
// stay declared before issuer_. The store is held by reference and must outlive the Service.
Service::Service(StateStore& store, ServiceOptions options)
    : store_(store), options_(std::move(options)), issuer_(options_.accessTokenTtl, options_.refreshTokenTtl) {}

// The lock is needed because httplib runs handlers on its own worker threads, and those read the
// address through baseUrl().
void Service::SetBaseUrl(std::string url) {
    std::lock_guard lock(baseMu_);
    baseUrl_ = std::move(url);
}

// Returns a copy, so the lock is released before the caller uses the text.
std::string Service::baseUrl() const {
    std::lock_guard lock(baseMu_);
    return baseUrl_;
}

// Every time in this class comes from here, so a clock given in the options governs token expiry
// and event times alike. Token code divides the result by 1000, because token lifetimes are in
// seconds.
std::int64_t Service::nowMillis() const { return options_.clockMillis ? options_.clockMillis() : NowMillis(); }

// Splits the path at slashes and compares the segments with the known patterns. A result without
// methods means an unknown path, but its family is still set so that the 404 takes the right form.
// The segments are views into the caller's path; only guid is copied out.
Service::Route Service::route(std::string_view path) {
    std::vector<std::string_view> seg;
    if (path.empty() || path[0] != '/') return {};
    path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);  // one trailing slash is tolerated
    // Cuts off one segment per turn; the last one has no slash after it and ends the loop.
    // "/v2/spaces/" gives "v2" and "spaces", and "/" gives a single empty segment, so seg[0] below
    // always exists.
    while (true) {
        std::size_t slash = path.find('/');
        seg.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    Route r;
    const std::string_view first = seg[0];
    // Chosen from the first segment alone and before any pattern is tried, so "/v1/nonsense" is
    // refused in the auto-scaling form. Anything unrecognized counts as Cloud Foundry.
    r.family = (first == "v1" || first == "settings") ? Family::AutoScaling
               : first == "oauth"                     ? Family::Uaa
                                                      : Family::CloudFoundry;
    for (auto s : seg) {
        if (s.empty()) return r;  // an empty segment matches nothing
    }
    // True when the number of segments is equal and each one is the same as its pattern, with "*"
    // standing for any segment. Empty segments were turned away above, so a "*" never yields an
    // empty guid. Whether the guid exists is left to the method that looks it up.
    auto is = [&](std::initializer_list<const char*> want) {
        if (want.size() != seg.size()) return false;
        std::size_t i = 0;
        for (const char* w : want) {
            if (*w != '*' && seg[i] != w) return false;
            ++i;
        }
        return true;
    };
    if (is({"v2", "info"})) r.methods = {{"GET", Op::Info}};
    else if (is({"v2", "spaces"})) r.methods = {{"GET", Op::Spaces}};
    else if (is({"v2", "spaces", "*", "apps"})) r.methods = {{"GET", Op::SpaceApps}}, r.guid = seg[2];
    else if (is({"v2", "organizations", "*"})) r.methods = {{"GET", Op::Organization}}, r.guid = seg[2];
    else if (is({"oauth", "token"})) r.methods = {{"POST", Op::Token}};
    else if (is({"v1", "autoscaler", "apps", "*", "policy"}))
        r.methods = {{"GET", Op::GetPolicy}, {"PUT", Op::PutPolicy}, {"DELETE", Op::DeletePolicy}}, r.guid = seg[3];
    else if (is({"v1", "autoscaler", "apps", "*", "policy", "status"}))
        r.methods = {{"PUT", Op::PolicyStatus}}, r.guid = seg[3];
    else if (is({"v1", "autoscaler", "apps", "*", "scalinghistory"}))
        r.methods = {{"GET", Op::History}}, r.guid = seg[3];
    else if (is({"settings", "policy", "default"})) r.methods = {{"GET", Op::Defaults}};
    return r;
}

// Puts one text into the 404 body of the family. Methods with a more exact Cloud Foundry code,
// such as organization(), build their own reply instead.
Reply Service::notFound(Family f, std::string_view what) {
    switch (f) {
        case Family::CloudFoundry: return cfError(404, 10000, "CF-NotFound", std::string(what));
        case Family::Uaa: return uaaError(404, "not_found", std::string(what));
        case Family::AutoScaling: break;
    }
    return asError(404, std::string(what));
}

// Returns the refusal, or nullopt when the request may go on. It looks at the path and the method
// alone, never at the body, so it can run before the body has arrived.
std::optional<Reply> Service::early(const httplib::Request& req) const {
    // Tested before route(), so no family is known yet and the plain error form is used.
    if (req.path.size() > kMaxPathLength) return asError(414, "The request path is too long.");
    Route r = route(req.path);
    if (r.methods.empty()) return notFound(r.family, "Unknown request");
    // HEAD is accepted wherever GET is; Handle() makes the same substitution and the two must
    // agree.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& [m, op] : r.methods) {
        if (m == method) return std::nullopt;
    }
    std::string allow;
    // Lists the methods in the order route() gives them, for instance "GET, PUT, DELETE" for a
    // policy path.
    for (const auto& [m, op] : r.methods) allow += (allow.empty() ? "" : ", ") + m;
    Reply reply;
    switch (r.family) {
        case Family::CloudFoundry: reply = cfError(405, 10000, "CF-MethodNotAllowed", "Method not allowed"); break;
        case Family::Uaa:
            reply = uaaError(405, "method_not_allowed", "Request method '" + clip(req.method) + "' not supported");
            break;
        case Family::AutoScaling: reply = asError(405, "Method " + clip(req.method) + " is not allowed here."); break;
    }
    reply.headers.emplace_back("Allow", allow);
    return reply;
}

// Returns the 401 reply, or nullopt when the token is valid. The reason for a refusal reaches the
// client only in the auto-scaling form; the Cloud Foundry form tells just a missing header (10002)
// from an unusable one (1000).
std::optional<Reply> Service::authorize(const httplib::Request& req, Family f) const {
    const std::string header = req.get_header_value("Authorization");
    std::string problem;
    if (header.empty()) {
        problem = "no access token was sent";
    } else if (!startsWithNoCase(header, "bearer ")) {
        problem = "the Authorization header does not hold a bearer token";
    } else {
        std::string_view token(header);
        // Seven is the length of "bearer " with its space, the prefix tested above. The view
        // points into header, which lives until the method returns.
        token.remove_prefix(7);
        TokenCheck c = store_.Read([&](const World& w) { return issuer_.CheckAccess(w, token, nowMillis() / 1000); });
        if (c == TokenCheck::Valid) return std::nullopt;
        problem = TokenCheckText(c);
    }
    Reply reply = f == Family::CloudFoundry
                      ? (header.empty() ? cfError(401, 10002, "CF-NotAuthenticated", "Authentication error")
                                        : cfError(401, 1000, "CF-InvalidAuthToken", "Invalid Auth Token"))
                      : asError(401, "Unauthorized: " + problem + ".");
    reply.headers.emplace_back("WWW-Authenticate", R"(Bearer realm="as-sandbox", error="invalid_token")");
    return reply;
}

// Turns an error from StateStore::Update into a reply. The kind decides the status: "save" gives
// 500, since the request itself was not at fault, the kinds declared at the top give 404 or 400,
// and any other kind gives 400.
Reply Service::failure(Family f, const types::Error& e) {
    if (e.Is("save")) {
        return f == Family::Uaa ? uaaError(500, "server_error", "The sandbox could not save its state: " + e.Text())
                                : asError(500, "The sandbox could not save its state: " + e.Text());
    }
    if (e.Is(kNotFound)) return notFound(f, e.Text());
    if (e.Is(kInvalidGrant)) return uaaError(400, "invalid_grant", e.Text());
    return f == Family::Uaa ? uaaError(400, "invalid_request", e.Text()) : asError(400, e.Text());
}

// Unknown paths and wrong methods are answered before the token is checked, so they get 404 or 405
// even without one.
Reply Service::Handle(const httplib::Request& req) {
    // Repeated although the hook in Install() has already run it, so Handle() also works when
    // called directly. The lookup below depends on it: op starts as the first enumerator, Info,
    // and would keep that value if no method matched.
    if (auto e = early(req)) return *e;
    Route r = route(req.path);
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    Op op{};
    for (const auto& [m, o] : r.methods) {
        if (m == method) op = o;
    }
    // These two must work without a token: a client reads the login address from one and gets its
    // first token from the other.
    if (op != Op::Info && op != Op::Token) {
        if (auto denied = authorize(req, r.family)) return *denied;
    }
    switch (op) {
        case Op::Info: return info();
        case Op::Spaces: return spaces();
        case Op::SpaceApps: return spaceApps(r.guid, req);
        case Op::Organization: return organization(r.guid);
        case Op::Token: return token(req);
        case Op::GetPolicy: return getPolicy(r.guid);
        case Op::PutPolicy: return putPolicy(r.guid, req.body);
        case Op::DeletePolicy: return deletePolicy(r.guid);
        case Op::PolicyStatus: return policyStatus(r.guid, req.body);
        case Op::History: return history(r.guid, req);
        case Op::Defaults: return defaults();
    }
    // Each operation returns in the switch, so this serves only to give every path a return value.
    return notFound(r.family, "Unknown request");
}

void Service::Install(httplib::Server& server) {
    // 1,048,576 bytes; httplib itself refuses a larger body with 413, and the error handler below
    // supplies the JSON.
    server.set_payload_max_length(1 << 20);
    auto apply = [](const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        res.set_content(reply.body, kJsonType);
    };
    // Handled ends the request with the reply just written, while Unhandled lets httplib go on to
    // the catch-all handlers. Methods without a catch-all never get that far, since no route
    // allows them.
    server.set_pre_routing_handler([this, apply](const httplib::Request& req, httplib::Response& res) {
        // Runs before the body is read: unknown paths and methods are refused early.
        if (auto e = early(req)) {
            apply(*e, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [this, apply](const httplib::Request& req, httplib::Response& res) {
        // Keeps an exception within this request and reports it as a JSON 500 that includes its
        // text.
        try {
            apply(Handle(req), res);
        } catch (const std::exception& e) {
            apply(asError(500, std::string("internal error: ") + e.what()), res);
        }
    };
    // One catch-all per method; the paths are matched by route() above.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    // Errors raised by the HTTP layer itself (a malformed request, an oversized body)
    // get a JSON body too.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            // httplib calls this for every status of 400 or above, including replies made by
            // Handle(). Those already have a body and must pass through unchanged.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(types::WriteJSON(ordered_json{{"error", statusText(res.status)}}), kJsonType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Catches what escapes the handlers above, including exceptions not derived from
    // std::exception, and gives no details.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(types::WriteJSON(ordered_json{{"error", "internal error"}}), kJsonType);
    });
}

// --- Cloud Foundry ----------------------------------------------------------

Reply Service::info() const {
    // Both endpoints name this same server, so a client that follows them sends its token requests
    // to token().
    const std::string base = baseUrl();
    return jsonReply(200, {
                              {"name", "as-sandbox"},
                              {"description", "Local stand-in for the services of the auto-scaling plugin"},
                              {"api_version", "2.164.0"},
                              {"authorization_endpoint", base},
                              {"token_endpoint", base},
                              {"min_cli_version", nullptr},
                              {"min_recommended_cli_version", nullptr},
                          });
}

Reply Service::spaces() const {
    // The JSON is built entirely inside the callback, because the references into the World are
    // meant for use only there.
    return store_.Read([](const World& w) {
        ordered_json resources = ordered_json::array();
        for (const auto& o : w.organizations) {
            for (const auto& s : o.spaces) {
                resources.push_back({
                    {"metadata", {{"guid", s.guid}, {"url", "/v2/spaces/" + s.guid}}},
                    {"entity",
                     {{"name", s.name},
                      {"organization_guid", o.guid},
                      {"allow_ssh", s.allowSSH},
                      {"organization_url", "/v2/organizations/" + o.guid},
                      {"apps_url", "/v2/spaces/" + s.guid + "/apps"}}},
                });
            }
        }
        // The count must be taken before resources is moved into the body. Everything goes out as
        // one page, hence the fixed page total and the null links.
        const auto n = resources.size();
        return jsonReply(200, {{"total_results", n}, {"total_pages", 1}, {"prev_url", nullptr}, {"next_url", nullptr},
                               {"resources", std::move(resources)}});
    });
}

Reply Service::organization(const std::string& guid) const {
    return store_.Read([&](const World& w) {
        const Organization* o = w.FindOrganization(guid);
        if (!o) return cfError(404, 30003, "CF-OrganizationNotFound", "The organization could not be found: " + clip(guid));
        return jsonReply(200, {{"metadata", {{"guid", o->guid}, {"url", "/v2/organizations/" + o->guid}}},
                               {"entity", {{"name", o->name}, {"status", "active"}}}});
    });
}

// The filters are checked before the space is looked up, so a bad one gives 400 even when the
// space does not exist.
Reply Service::spaceApps(const std::string& guid, const httplib::Request& req) const {
    // Filters: q=name:<name>, possibly repeated (all must hold).
    std::vector<std::string> names;
    auto range = req.params.equal_range("q");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& q = it->second;
        if (q.rfind("name:", 0) != 0) {
            return cfError(400, 10005, "CF-BadQueryParameter", "The query parameter is invalid: " + clip(q));
        }
        // Skips the five characters of "name:"; the rest is compared exactly, including case.
        names.push_back(q.substr(5));
    }
    return store_.Read([&](const World& w) {
        const Space* s = w.FindSpace(guid);
        if (!s) return cfError(404, 40004, "CF-SpaceNotFound", "The app space could not be found: " + clip(guid));
        ordered_json resources = ordered_json::array();
        for (const auto& a : s->apps) {
            // With no filter, all_of is true for every app and the whole space is listed. Two
            // different names match nothing, since an app has only one.
            if (!std::all_of(names.begin(), names.end(), [&](const std::string& n) { return n == a.name; })) continue;
            resources.push_back({
                {"metadata", {{"guid", a.guid}, {"url", "/v2/apps/" + a.guid}}},
                {"entity",
                 {{"name", a.name}, {"space_guid", s->guid}, {"instances", a.instances}, {"state", "STARTED"},
                  {"space_url", "/v2/spaces/" + s->guid}}},
            });
        }
        const auto n = resources.size();
        return jsonReply(200, {{"total_results", n}, {"total_pages", 1}, {"prev_url", nullptr}, {"next_url", nullptr},
                               {"resources", std::move(resources)}});
    });
}

// --- UAA --------------------------------------------------------------------

Reply Service::token(const httplib::Request& req) {
    auto unauthorized = [] {
        Reply r = uaaError(401, "unauthorized", "Bad credentials");
        r.headers.emplace_back("WWW-Authenticate", R"(Basic realm="UAA/client", error="unauthorized")");
        return r;
    };
    // The client authenticates with Basic "cf:" (the public client, empty secret).
    const std::string auth = req.get_header_value("Authorization");
    if (!startsWithNoCase(auth, "basic ")) return unauthorized();
    // Six is the length of "basic " with its space. Text that does not decode is treated like a
    // wrong client.
    auto client = Base64Decode(std::string_view(auth).substr(6));
    if (!client || *client != "cf:") return unauthorized();

    if (!startsWithNoCase(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded")) {
        return uaaError(400, "invalid_request", "The request body must be application/x-www-form-urlencoded.");
    }
    auto form = ParseForm(req.body);
    if (!form) return uaaError(400, "invalid_request", "The request body is not a valid form.");
    // A missing field reads as an empty string, so absent and empty values get the same answer.
    auto field = [&](const char* name) -> std::string {
        auto it = form->find(name);
        return it == form->end() ? std::string() : it->second;
    };
    const std::string grant = field("grant_type");
    if (grant.empty()) return uaaError(400, "invalid_request", "Missing grant type");

    // Seconds, the unit in which the issuer's lifetimes are given.
    const std::int64_t now = nowMillis() / 1000;
    const std::string issuer = baseUrl();
    TokenPair pair;
    types::Status st;
    if (grant == "refresh_token") {
        const std::string refresh = field("refresh_token");
        if (refresh.empty()) return uaaError(400, "invalid_request", "Missing refresh_token");
        // Check, removal and issue share one Update, so the old token goes and the new pair comes
        // as a single change to the state. The pair is handed out through a captured variable
        // because Update returns only a Status.
        st = store_.Update([&](World& w) -> types::Status {
            std::string id;
            TokenCheck c = issuer_.CheckRefresh(w, refresh, now, id);
            if (c != TokenCheck::Valid) return types::Fail(std::string("Invalid refresh token: ") + TokenCheckText(c), kInvalidGrant);
            w.refreshTokens.erase(id);  // a refresh token is good for one exchange
            pair = issuer_.Issue(w, options_.user, grant, issuer, now);
            return {};
        });
    } else if (grant == "password") {
        const std::string user = field("username"), password = field("password");
        // The lengths must be compared first: CRYPTO_memcmp reads password.size() bytes from both
        // buffers and would run past a shorter one. Its running time does not depend on where the
        // contents differ.
        const bool ok = user == options_.user.name && password.size() == options_.password.size() &&
                        CRYPTO_memcmp(password.data(), options_.password.data(), password.size()) == 0;
        if (!ok) return unauthorized();
        st = store_.Update([&](World& w) -> types::Status {
            pair = issuer_.Issue(w, options_.user, grant, issuer, now);
            return {};
        });
    } else {
        return uaaError(400, "unsupported_grant_type", "Unsupported grant type: " + clip(grant));
    }
    // Must come before the reply is built, so that a pair whose Update failed, for instance on
    // saving, is never sent.
    if (!st) return failure(Family::Uaa, st.error());
    Reply r = jsonReply(200, {{"access_token", pair.accessToken},
                              {"token_type", "bearer"},
                              {"refresh_token", pair.refreshToken},
                              {"expires_in", pair.expiresIn},
                              {"scope", pair.scope}});
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("Pragma", "no-cache");
    return r;
}

// --- auto-scaling -------------------------------------------------------------

Reply Service::getPolicy(const std::string& guid) const {
    return store_.Read([&](const World& w) {
        if (!w.FindApp(guid)) return asError(404, "Application " + clip(guid) + " was not found.");
        auto it = w.policies.find(guid);
        if (it == w.policies.end()) return asError(404, noPolicy);
        return jsonReply(200, ToJSON(it->second));
    });
}

// Creates or replaces a policy. Parsing and judging happen before Update, so a refused document
// never touches the state.
Reply Service::putPolicy(const std::string& guid, const std::string& body) {
    json doc;
    try {
        doc = json::parse(body);
    } catch (const std::exception& e) {
        return asError(400, "The policy is not valid JSON: " + JSONErrorText(e));
    }
    auto judged = JudgePolicy(doc);
    if (!judged) return asError(400, judged.error().Text());
    Policy policy = std::move(*judged);
    bool created = false;
    const std::int64_t now = nowMillis();
    types::Status st = store_.Update([&](World& w) -> types::Status {
        App* app = w.FindApp(guid);
        if (!app) return types::Fail("Application " + clip(guid) + " was not found.", kNotFound);
        // Has to be read before the assignment below, which adds the entry; it decides between 201
        // and 200.
        created = !w.policies.contains(guid);
        // Every PUT enables the policy and gives it a new id, even when it replaces a disabled
        // one. The reply shows both, since policy is captured by reference.
        policy.policyState = "ENABLED";
        policy.policyId = NewGuid();
        // std::clamp is defined only when the minimum is not above the maximum, which must already
        // hold for a policy that JudgePolicy accepts. With limits 2 to 5, 1 instance becomes 2 and
        // 8 become 5.
        recordPolicyChange(w, *app, std::clamp(app->instances, policy.instanceMinCount, policy.instanceMaxCount), now);
        w.policies[guid] = policy;
        return {};
    });
    if (!st) return failure(Family::AutoScaling, st.error());
    return jsonReply(created ? 201 : 200, ToJSON(policy));
}

Reply Service::deletePolicy(const std::string& guid) {
    types::Status st = store_.Update([&](World& w) -> types::Status {
        if (!w.FindApp(guid)) return types::Fail("Application " + clip(guid) + " was not found.", kNotFound);
        // erase returns the number of entries removed, so zero means there was no policy. The
        // instance count and the scaling history are left as they are.
        if (w.policies.erase(guid) == 0) return types::Fail(noPolicy, kNotFound);
        return {};
    });
    if (!st) return failure(Family::AutoScaling, st.error());
    return jsonReply(200, ordered_json::object());
}

Reply Service::policyStatus(const std::string& guid, const std::string& body) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // fails the next test along with arrays and plain values.
    json doc = json::parse(body, nullptr, false);
    // The order matters: contains() must succeed before the member is read, because operator[] on
    // a non-const object would insert a missing one. Only true and false pass, not 1 or "true".
    if (!doc.is_object() || !doc.contains("enable") || !doc["enable"].is_boolean()) {
        return asError(400, R"(The body must be a JSON object with the boolean member "enable".)");
    }
    const bool enable = doc["enable"].get<bool>();
    const std::int64_t now = nowMillis();
    std::string state;
    types::Status st = store_.Update([&](World& w) -> types::Status {
        App* app = w.FindApp(guid);
        if (!app) return types::Fail("Application " + clip(guid) + " was not found.", kNotFound);
        auto it = w.policies.find(guid);
        if (it == w.policies.end()) return types::Fail(noPolicy, kNotFound);
        auto& p = it->second;
        p.policyState = state = enable ? "ENABLED" : "DISABLED";
        // Limits are enforced only on enabling. On disabling, the current count is passed on, so
        // recordPolicyChange() sees no difference and records nothing.
        const int after = enable ? std::clamp(app->instances, p.instanceMinCount, p.instanceMaxCount) : app->instances;
        recordPolicyChange(w, *app, after, now);
        return {};
    });
    if (!st) return failure(Family::AutoScaling, st.error());
    return jsonReply(200, {{"policyState", state}});
}

// All parameters are checked before the store is read, so a bad one gives 400 even for an unknown
// app.
Reply Service::history(const std::string& guid, const httplib::Request& req) const {
    std::optional<std::int64_t> from, to;
    // Each name is paired with a pointer to its variable, so one loop body parses both bounds and
    // writes them in place. A bound that is not sent stays empty and does not limit the search.
    for (auto [name, bound] : {std::pair{"startTime", &from}, std::pair{"endTime", &to}}) {
        if (!req.has_param(name)) continue;
        *bound = millis(req.get_param_value(name));
        if (!*bound) {
            return asError(400, fmt::format("{} must be a count of milliseconds since 1970-01-01 00:00:00 UTC", name));
        }
    }
    if (from && to && *from > *to) return asError(400, "startTime must not be later than endTime");
    std::string order = req.has_param("order") ? req.get_param_value("order") : "desc";
    if (order != "asc" && order != "desc") return asError(400, R"(order must be "asc" or "desc")");
    int page = 1;
    // Stays empty when not sent, which later puts all events on one page.
    std::optional<int> perPage;
    if (req.has_param("page")) {
        auto p = smallPositive(req.get_param_value("page"), 1'000'000);
        if (!p) return asError(400, "page must be a whole number of at least 1");
        page = *p;
    }
    if (req.has_param("resultsPerPage")) {
        perPage = smallPositive(req.get_param_value("resultsPerPage"), 1000);
        if (!perPage) return asError(400, "resultsPerPage must be a whole number from 1 to 1000");
    }
    const std::int64_t now = nowMillis();
    return store_.Read([&](const World& w) {
        if (!w.FindApp(guid)) return asError(404, "Application " + clip(guid) + " was not found.");
        std::vector<const ScalingEvent*> found;
        if (auto it = w.history.find(guid); it != w.history.end()) {
            for (const auto& r : it->second) {
                // Both bounds are inclusive and both are compared with the start of the event; its
                // end time plays no part. The pointers refer to entries of the World and must not
                // leave this callback.
                if ((!from || r.startTime >= *from) && (!to || r.startTime <= *to)) found.push_back(&r);
            }
        }
        // Being stable, the sort keeps events with the same start time in stored order, in either
        // direction, so pages do not shuffle between requests.
        std::stable_sort(found.begin(), found.end(), [&](const auto* a, const auto* b) {
            return order == "asc" ? a->startTime < b->startTime : a->startTime > b->startTime;
        });
        const std::size_t total = found.size();
        // At least 1 even when nothing was found, because the next line divides by it.
        const std::size_t size = perPage ? static_cast<std::size_t>(*perPage) : std::max<std::size_t>(total, 1);
        // Rounds up: 25 events at 10 per page give (25 + 9) / 10 = 3 pages. No events still count
        // as one page.
        const std::size_t pages = std::max<std::size_t>(1, (total + size - 1) / size);
        // With those 25 events, page 3 covers indexes 20 to 24. Page 4 would start at 30, is cut
        // back to 25 and gives an empty list instead of an error. The product stays below 10^9
        // when resultsPerPage is sent, given the limits on both numbers.
        const std::size_t first = std::min(total, (static_cast<std::size_t>(page) - 1) * size);
        const std::size_t last = std::min(total, first + size);
        ordered_json data = ordered_json::array();
        for (std::size_t i = first; i < last; ++i) data.push_back(ToJSON(*found[i]));
        ordered_json body = {{"data", std::move(data)}, {"timestamp", now}};
        body["totalResults"] = total;
        body["totalPages"] = pages;
        body["page"] = page;
        body["resultsPerPage"] = size;
        return jsonReply(200, body);
    });
}

// Needs no app and does not read the store, though Handle() still asks for a token.
Reply Service::defaults() const { return jsonReply(200, ToJSON(PolicyDefaults())); }

}  // namespace sandbox
