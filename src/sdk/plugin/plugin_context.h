#pragma once
// The plugin's window on the host's login state, target, endpoints and tokens.
#include <string>

#include "sdk/common/types/error.h"
#include "sdk/skyloom/models/models.h"

namespace plugin {

class CFContext {
public:
    virtual ~CFContext() = default;
    virtual bool HasTargetedSpace() = 0;
    virtual models::SpaceFields CurrentSpace() = 0;
    virtual std::string APIEndpoint() = 0;
    virtual std::string UAAToken() = 0;
    virtual std::string UAARefreshToken() = 0;
    // New "type token" text; the new pair is saved into the host's files.
    virtual types::Result<std::string> RefreshUAAToken() = 0;
};

class PluginContext {
public:
    virtual ~PluginContext() = default;
    virtual bool IsLoggedIn() = 0;
    virtual CFContext& CF() = 0;
    virtual std::string Trace() = 0;
    virtual bool IsSSLDisabled() = 0;
    virtual std::string Locale() = 0;
};

}  // namespace plugin
