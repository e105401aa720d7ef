#pragma once
// The one door through which the plugin's own requests reach the network: adds the
// user's access token, refreshes it once and resends when a server answers 401, and
// turns certificate and connection failures into messages a user can act on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/common/rest/rest.h"
#include "sdk/common/types/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::api {

using URLGetter = std::function<std::string()>;
// Turns a non-2xx answer (status, body) into the error to return; none for success.
using ErrHandler = std::function<std::optional<types::Error>(int statusCode, const std::string& body)>;
using BeforeHandler = std::function<types::Status(rest::Request&)>;

struct Token {
    std::string AccessToken;
    std::string RefreshToken;
    void SetAuthHeader(rest::Request& request) const { request.Set("Authorization", AccessToken); }
};

class APIClient {
public:
    APIClient(std::shared_ptr<rest::Client> restClient, plugin::PluginContext& context)
        : restClient_(std::move(restClient)), context_(&context) {}

    // Sends a prepared request: see the unit's source for the rules. `response` is
    // an empty response (status 0) when the first attempt got none, and none when
    // only the resend after a refresh got none.
    rest::Outcome Do(rest::Request& request, const rest::Target& result = {}, const rest::Target& errorValue = {});

    rest::Outcome Get(const std::string& path, const rest::Target& result = {});
    rest::Outcome Post(const std::string& path, const nlohmann::json& body, const rest::Target& result = {});
    rest::Outcome Put(const std::string& path, const nlohmann::json& body, const rest::Target& result = {});
    rest::Outcome Patch(const std::string& path, const nlohmann::json& body, const rest::Target& result = {});
    rest::Outcome Delete(const std::string& path);

    // The stored UAA pair; never fails.
    types::Result<Token> GetToken(const rest::Client* unused = nullptr);
    // Refreshes the UAA token through the context, then GetToken.
    types::Result<Token> RefreshToken(const rest::Client* unused = nullptr);

    // `path` alone without BaseURL; else the base URL and cleanPath(path).
    std::string url(const std::string& path) const;
    const std::shared_ptr<rest::Client>& restClient() const { return restClient_; }

    URLGetter BaseURL;
    ErrHandler OnError;
    BeforeHandler Before;
    // The run's colour decision, for the command named in the expired-login message.
    terminal::Palette Colors;

private:
    // Do without the masking of its error text.
    rest::Outcome send(rest::Request& request, const rest::Target& result, const rest::Target& errorValue);

    std::shared_ptr<rest::Client> restClient_;
    plugin::PluginContext* context_;
};

APIClient NewAPIClient(std::shared_ptr<rest::Client> restClient, plugin::PluginContext& context);

// Recognises the failure the HTTP client reports for a request to a URL and turns
// certificate faults into InvalidSSLCert and connection failures into the text
// plus the proxy tip; anything else comes back unchanged. `host` is host[:port].
types::Error WrapNetworkErrors(const std::string& host, const types::Error& error);

}  // namespace as::api
