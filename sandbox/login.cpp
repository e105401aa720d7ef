/*
 * Logs in to a sandbox over HTTP and writes two configuration files that describe the session. The
 * requests run in a fixed order because later ones use earlier answers: the password grant gives
 * the token, the token opens the list of spaces, and the chosen space names the organization to
 * read. The answers collect in one Session, which MainConfig and CFConfig turn into JSON. Nothing
 * is written until every request has succeeded, so a refused login leaves earlier files as they
 * were.
 */
#include "login.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <httplib.h>

#include "sdk/common/base64/base64.h"
#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/json/json_writer.h"
#include "util.h"

namespace sandbox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// UTC, in whole seconds. tm_year counts from 1900 and tm_mon from 0, so 124 and 5 print as
// 2024-06.
std::string rfc3339Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// The answer of one request as JSON, or an error naming the step.
types::Result<json> answer(const httplib::Result& res, const std::string& step) {
    // Without a response (refused connection, timeout, failed TLS handshake) res holds nothing, so
    // this has to come before any res->.
    if (!res) return types::Fail(step + " failed: " + httplib::to_string(res.error()));
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, for
    // which is_object() is false in both checks below.
    json body = json::parse(res->body, nullptr, false);
    if (res->status != 200) {
        // The raw body is the fallback. The first listed key that holds a string wins, so
        // {"error":"unauthorized","error_description":"Bad credentials"} is reported as "Bad
        // credentials".
        std::string why = res->body;
        if (body.is_object()) {
            for (const char* key : {"error_description", "description", "error"}) {
                if (body.contains(key) && body[key].is_string()) {
                    why = body[key].get<std::string>();
                    break;
                }
            }
        }
        return types::Fail(fmt::format("{} failed with status {}: {}", step, res->status, why));
    }
    // Callers index the result by key, which throws on an array or a plain value.
    if (!body.is_object()) return types::Fail(step + " gave an answer that is not a JSON object");
    return body;
}

// Follows the keys down through nested objects. A missing key, a non-object on the way or a final
// value that is not a string all give "", so callers need a single check for emptiness.
std::string textOf(const json& j, std::initializer_list<const char*> path) {
    const json* at = &j;
    for (const char* key : path) {
        if (!at->is_object() || !at->contains(key)) return {};
        at = &(*at)[key];
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

// A directory that already exists is no error here, and it is set to mode 0700 as well.
types::Status makeDir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return types::Fail("cannot create " + dir + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
    return {};
}

}  // namespace

// Inside single quotes only the quote itself is special, so each one closes the word, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty text becomes '', which is
// still one word.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Only the address, login time, SSL setting and locale come from the session; the tokens go into
// CFConfig's document alone. ordered_json keeps the keys in the order written here, and an inner
// list made up of pairs that start with a string becomes an object.
ordered_json MainConfig(const Session& s) {
    return ordered_json{
        {"APIEndpoint", s.url},
        {"ConsoleEndpoint", ""},
        {"CloudType", ""},
        {"CloudName", ""},
        {"Region", ""},
        {"RegionID", ""},
        {"IAMEndpoint", ""},
        {"IAMToken", ""},
        {"IAMRefreshToken", ""},
        {"Account", {{"GUID", ""}, {"Name", ""}, {"Owner", ""}}},
        {"ResourceGroup", {{"GUID", ""}, {"Name", ""}, {"State", ""}, {"Default", false}, {"QuotaID", ""}}},
        {"LoginAt", s.loginAt},
        {"CFEETargeted", false},
        {"CFEEEnvID", ""},
        {"PluginRepos", nullptr},
        {"SSLDisabled", s.sslDisabled},
        {"Locale", s.locale},
        {"Trace", ""},
        {"ColorEnabled", ""},
        {"HTTPTimeout", 0},
        {"CLIInfoEndpoint", ""},
        {"CheckCLIVersionDisabled", false},
        {"UsageStatsDisabled", false},
        {"SDKVersion", "0.3.0"},
        {"UpdateCheckInterval", 0},
        {"UpdateRetryCheckInterval", 0},
        {"UpdateNotificationInterval", 0},
    };
}

// Target, authorization and UAA endpoints are the same address because the sandbox answers for all
// of them on one port.
ordered_json CFConfig(const Session& s) {
    return ordered_json{
        {"ConfigVersion", 3},
        {"Target", s.url},
        {"APIVersion", s.apiVersion},
        {"AuthorizationEndpoint", s.url},
        {"LoggregatorEndpoint", ""},
        {"DopplerEndpoint", ""},
        {"UaaEndpoint", s.url},
        {"RoutingAPIEndpoint", ""},
        {"LoginAt", s.loginAt},
        {"AccessToken", s.accessToken},
        {"RefreshToken", s.refreshToken},
        {"UAAOAuthClient", "cf"},
        {"UAAOAuthClientSecret", ""},
        {"SSHOAuthClient", ""},
        {"OrganizationFields",
         {{"GUID", s.orgGuid},
          {"Name", s.orgName},
          {"QuotaDefinition",
           {{"name", ""},
            {"memory_limit", 0},
            {"instance_memory_limit", 0},
            {"total_routes", 0},
            {"total_services", 0},
            {"non_basic_services_allowed", false},
            {"app_instance_limit", 0}}}}},
        {"SpaceFields", {{"GUID", s.spaceGuid}, {"Name", s.spaceName}, {"AllowSSH", s.spaceAllowSSH}}},
        {"SSLDisabled", s.sslDisabled},
        {"AsyncTimeout", 0},
        {"Trace", ""},
        {"ColorEnabled", ""},
        {"Locale", s.locale},
        {"PluginRepos", nullptr},
        {"MinCLIVersion", ""},
        {"MinRecommendedCLIVersion", ""},
    };
}

types::Result<LoginResult> Login(const LoginOptions& o) {
    if (o.configHome.empty()) return types::Fail("--config-home is required");
    std::string url = o.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        return types::Fail("--url must be the sandbox's address, starting with http:// or https://");
    }

    httplib::Client cli(url);
    if (!cli.is_valid()) return types::Fail("cannot use the address " + url);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(10);
    cli.enable_server_certificate_verification(!o.skipSslValidation);
    if (!o.caCert.empty()) cli.set_ca_cert_path(o.caCert.c_str());

    Session s;
    s.url = url;
    s.sslDisabled = o.skipSslValidation;
    s.locale = o.locale;
    s.loginAt = rfc3339Now();

    // Needs no token and runs before the password is sent, so an address that does not answer with
    // a JSON object ends the login here. A missing api_version is tolerated and stays empty.
    auto info = answer(cli.Get("/v2/info"), "GET " + url + "/v2/info");
    if (!info) return types::Fail(info.error().Text());
    s.apiVersion = textOf(*info, {"api_version"});

    // The client name is the one CFConfig records as UAAOAuthClient.
    httplib::Headers basic{{"Authorization", "Basic " + base64::EncodeStd("cf:")}, {"Accept", "application/json"}};
    httplib::Params form{{"grant_type", "password"}, {"username", o.user}, {"password", o.password}, {"scope", ""}};
    auto token = answer(cli.Post("/oauth/token", basic, form), "logging in as " + o.user);
    if (!token) return types::Fail(token.error().Text());
    const std::string type = textOf(*token, {"token_type"}), access = textOf(*token, {"access_token"});
    s.refreshToken = textOf(*token, {"refresh_token"});
    if (type.empty() || access.empty() || s.refreshToken.empty()) return types::Fail("the token answer lacks a token");
    // Kept as a complete Authorization value, such as "bearer abc": the requests below send it
    // unchanged and the file stores the same text.
    s.accessToken = type + " " + access;

    httplib::Headers bearer{{"Authorization", s.accessToken}, {"Accept", "application/json"}};
    auto spaces = answer(cli.Get("/v2/spaces", bearer), "listing the spaces");
    if (!spaces) return types::Fail(spaces.error().Text());
    std::string names;
    // When the key is missing, operator[] yields null, which is no array; the login then ends with
    // the "no space" error and an empty list.
    if ((*spaces)["resources"].is_array()) {
        for (const auto& r : (*spaces)["resources"]) {
            const std::string name = textOf(r, {"entity", "name"});
            // Names are collected for every space, matching or not, because the error below lists
            // them, as in "dev, staging". The loop runs on after a match, so of two spaces with
            // the same name the later one stays.
            names += (names.empty() ? "" : ", ") + name;
            if (name != o.space) continue;
            s.spaceGuid = textOf(r, {"metadata", "guid"});
            s.spaceName = name;
            s.orgGuid = textOf(r, {"entity", "organization_guid"});
            // value() returns a new object, whose life the const reference extends. Anything but a
            // boolean counts as false.
            const json& ssh = r["entity"].value("allow_ssh", json(false));
            s.spaceAllowSSH = ssh.is_boolean() && ssh.get<bool>();
        }
    }
    // An empty GUID stands for "not found", and it also catches a matching space that carries no
    // GUID.
    if (s.spaceGuid.empty()) return types::Fail("there is no space named " + o.space + " (spaces: " + names + ")");
    auto org = answer(cli.Get("/v2/organizations/" + s.orgGuid, bearer), "reading the organization");
    if (!org) return types::Fail(org.error().Text());
    s.orgName = textOf(*org, {"entity", "name"});

    const std::string cfDir = o.configHome + "/.cf";
    // Creating DIR/.cf creates DIR too, so both files have a place to go.
    if (auto st = makeDir(cfDir); !st) return types::Fail(st.error().Text());
    // The order must follow the fields of LoginResult; all six are strings, so a swapped pair
    // would still compile.
    LoginResult r{url, o.user, s.orgName, s.spaceName, o.configHome + "/config.json", cfDir + "/config.json"};
    if (auto st = file_helpers::WriteFileAtomic(r.mainFile, types::WriteJSON(MainConfig(s), {"  "})); !st) return types::Fail(st.error().Text());
    if (auto st = file_helpers::WriteFileAtomic(r.cfFile, types::WriteJSON(CFConfig(s), {"  "})); !st) return types::Fail(st.error().Text());
    return r;
}

}  // namespace sandbox
