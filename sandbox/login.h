#pragma once
// as-sandbox login: logs in to a running sandbox with the password grant, picks a
// space, and writes the host's two configuration files (the main file
// DIR/config.json and the Cloud Foundry file DIR/.cf/config.json) for that logged-in
// user and targeted space, so that the plugin can be run against the sandbox with
// NUVRACLOUD_CONFIG_HOME=DIR without touching any real configuration.
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/common/types/error.h"

namespace sandbox {

struct LoginOptions {
    std::string configHome;
    std::string url;           // the sandbox, e.g. http://127.0.0.1:8642
    std::string space = "dev";
    std::string user = "sandbox-user";
    std::string password = "sandbox";
    std::string locale;        // written to both files; empty: the system's locale
    bool skipSslValidation = false;  // also written as SSLDisabled
    std::string caCert;              // PEM file to trust (the sandbox's own certificate)
};

struct LoginResult {
    std::string url;
    std::string user;
    std::string organization;
    std::string space;
    std::string mainFile;
    std::string cfFile;
};

types::Result<LoginResult> Login(const LoginOptions& options);

// The two documents, exposed for tests.
struct Session {
    std::string url;
    std::string apiVersion;
    std::string accessToken;  // "bearer <jwt>"
    std::string refreshToken;
    std::string orgGuid, orgName, spaceGuid, spaceName;
    bool spaceAllowSSH = false;
    bool sslDisabled = false;
    std::string locale;
    std::string loginAt;  // RFC 3339
};
nlohmann::ordered_json MainConfig(const Session& s);
nlohmann::ordered_json CFConfig(const Session& s);

// A text safe to paste into a POSIX shell as one word.
std::string ShellQuote(const std::string& s);

}  // namespace sandbox
