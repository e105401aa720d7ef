/*
 * Answers a plugin's questions about the host's configuration, mostly by forwarding to one
 * core_config repository, with environment variables or a version check deciding a few answers.
 * Cloud Foundry questions go through a second view over the same repository, reached by CF(). Both
 * views renew tokens the same way: a callback given at construction gets the endpoint and a
 * refresh token, and its answer is stored and returned as "type token" text. The Cloud Foundry
 * refresh first takes a file lock and re-reads the stored pair; the IAM refresh asks at once.
 */
#include "sdk/plugin/context.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "sdk/skyloom/authentication/authentication.h"
#include "sdk/skyloom/env.h"

namespace plugin {

namespace {

// The Cloud Foundry view, with the token refresh added.
class cfConfigWrapper : public CFContext {
public:
    cfConfigWrapper(core_config::CFConfig& cf, TokenRefresher refresh) : cf_(cf), refresh_(std::move(refresh)) {}

    bool HasTargetedSpace() override { return cf_.HasTargetedSpace(); }
    models::SpaceFields CurrentSpace() override { return cf_.CurrentSpace(); }
    std::string APIEndpoint() override { return cf_.APIEndpoint(); }
    std::string UAAToken() override { return cf_.UAAToken(); }
    std::string UAARefreshToken() override { return cf_.UAARefreshToken(); }
    std::string APIVersion() override { return cf_.APIVersion(); }
    models::OrganizationFields CurrentOrganization() override { return cf_.CurrentOrganization(); }
    std::string DopplerEndpoint() override { return cf_.DopplerEndpoint(); }
    bool HasAPIEndpoint() override { return cf_.HasAPIEndpoint(); }
    bool HasTargetedOrganization() override { return cf_.HasTargetedOrganization(); }
    bool IsLoggedIn() override { return cf_.IsLoggedIn(); }
    std::string UAAEndpoint() override { return cf_.UAAEndpoint(); }
    std::string UserEmail() override { return cf_.UserEmail(); }
    std::string UserGUID() override { return cf_.UserGUID(); }
    std::string Username() override { return cf_.Username(); }

    // Parallel runs share one token pair, and a token service may take each refresh
    // token only once: the refresh is done under the file's lock, and a run that finds
    // the pair already renewed by another run takes that instead of refreshing again.
    types::Result<std::string> RefreshUAAToken() override {
        if (!cf_.HasAPIEndpoint()) return types::Fail("CloudFoundry API endpoint is not set");
        // Read before waiting for the lock, so a pair saved by another run during the wait is seen
        // as different. With "bearer old" here and "bearer THEIRS" in the file afterwards, the
        // stored pair is taken and no request is sent.
        const std::string refused = cf_.UAAToken();
        // The local lives until the method returns, so the re-read, the request and the save all
        // fall within its scope.
        auto lock = cf_.LockUAATokens();
        auto stored = cf_.StoredUAATokens();
        if (auto renewed = renewedElsewhere(stored, refused)) return *renewed;

        // The service takes the refresh token for good: make sure its answer can be
        // kept before asking (a full or read-only file system fails here, and the
        // login stays usable once that is mended).
        if (auto ready = cf_.PrepareUAATokensSave(); !ready) {
            return types::Fail("new tokens could not be stored, so none were requested: " + ready.error().message);
        }
        // Runs on every way out from here, an exception from the callback included, so a prepared
        // save is dropped when the refresh fails. It is declared after the lock and therefore
        // destroyed before it. It also runs after a successful save, so DropUAATokensSave() has to
        // cope with that case.
        struct dropUnsaved {
            core_config::CFConfig& cf;
            ~dropUnsaved() { cf.DropUAATokensSave(); }
        } dropLater{cf_};

        // The file may be newer than what this run loaded, so its refresh token comes first; the
        // one in memory serves only when the file gives no pair or an empty refresh token.
        std::string refreshToken = stored && !stored->RefreshToken.empty() ? stored->RefreshToken : cf_.UAARefreshToken();
        auto tokens = refresh(refreshToken);
        // Only errors about the refresh token itself lead to a second look at the file. Other
        // failures go straight to the return below.
        if (!tokens && refreshTokenRefused(tokens.error())) {
            // A writer that takes no lock may have replaced the pair while we asked.
            auto now = cf_.StoredUAATokens();
            // Sending the same refresh token again would only be refused again, so the file must
            // hold a different one.
            if (now && !now->RefreshToken.empty() && now->RefreshToken != refreshToken) {
                // If the access token changed as well, the new pair is adopted without another
                // request. If only the refresh token changed, it is sent once; there is no loop,
                // so a second refusal is the final answer.
                if (auto renewed = renewedElsewhere(now, refused)) return *renewed;
                // Kept in the same variable because the save below falls back on it, and must then
                // store the token that was accepted, not the refused one.
                refreshToken = now->RefreshToken;
                tokens = refresh(refreshToken);
            }
        }
        // The error is passed on unchanged, so the caller can still test its kind with Is().
        if (!tokens) return std::unexpected(tokens.error());
        std::string text = tokens->TokenType + " " + tokens->AccessToken;
        // An answer without a refresh token leaves the stored one usable; saving ""
        // would log the user out at the next expiry.
        cf_.SetUAATokens({text, tokens->RefreshToken.empty() ? refreshToken : tokens->RefreshToken});
        return text;
    }

private:
    static bool refreshTokenRefused(const types::Error& e) {
        return e.Is(authentication::kInvalidGrantTypeError) || e.Is(authentication::kInvalidTokenError) ||
               e.Is(authentication::kRefreshTokenExpiryError);
    }

    types::Result<RefreshedTokens> refresh(const std::string& refreshToken) {
        // A context may be built without a refresher, which gives an ordinary error here instead
        // of a call through an empty callback.
        if (!refresh_) return types::Fail("token refresh is not available");
        return refresh_(cf_.AuthenticationEndpoint(), refreshToken);
    }

    // The access token the file holds when it is not the one the service refused.
    std::optional<std::string> renewedElsewhere(const std::optional<core_config::CFConfig::UAATokens>& stored,
                                                const std::string& refused) {
        // An empty result means there is nothing newer to take and the refresh has to go on: no
        // stored pair, no access token in it, or still the refused one.
        if (!stored || stored->AccessToken.empty() || stored->AccessToken == refused) return std::nullopt;
        // Brings the pair into the configuration object too, so later UAAToken() and
        // UAARefreshToken() calls agree with the text returned here.
        cf_.AdoptUAATokens(*stored);
        return stored->AccessToken;
    }

    // Not owned: the object comes from the repository held by pluginContext, which must outlive
    // this view.
    core_config::CFConfig& cf_;
    TokenRefresher refresh_;
};

class pluginContext : public PluginContext {
public:
    pluginContext(std::string pluginPath, std::unique_ptr<core_config::Repository> repo, TokenRefreshers refreshers,
                  i18n::TranslatorSource texts)
        : repo_(std::move(repo)),
          cfConfig_(repo_->CFConfig(), std::move(refreshers.uaa)),
          pluginConfig_(NewPluginConfig(pluginPath, std::move(texts))),
          pluginPath_(std::move(pluginPath)),
          refreshIAM_(std::move(refreshers.iam)) {}

    std::string APIEndpoint() override {
        // Hosts before 0.1.1 kept the endpoint in the Cloud Foundry file only.
        if (compareVersion(repo_->SDKVersion(), "0.1.1") >= 0) return repo_->APIEndpoint();
        return cfConfig_.APIEndpoint();
    }
    // Asks through APIEndpoint() so that it follows the same version choice.
    bool HasAPIEndpoint() override { return !APIEndpoint().empty(); }
    std::string Trace() override {
        // The environment is asked on each call and wins over the file; an empty value counts as
        // not set.
        auto v = skyloom::EnvTrace.Get();
        return v.empty() ? repo_->Trace() : v;
    }
    std::string ColorEnabled() override {
        auto v = skyloom::EnvColor.Get();
        return v.empty() ? repo_->ColorEnabled() : v;
    }
    // The stored setting is the negative one, hence the inversion.
    bool VersionCheckEnabled() override { return !repo_->CheckCLIVersionDisabled(); }
    std::string CommandNamespace() override { return skyloom::EnvPluginNamespace.Get(); }
    std::string CLIName() override { return skyloom::EnvCLIName.Get(); }
    std::string PluginDirectory() override { return pluginPath_; }
    plugin::PluginConfig& PluginConfig() override { return *pluginConfig_; }
    CFContext& CF() override { return cfConfig_; }

    types::Result<std::string> RefreshIAMToken() override {
        std::string endpoint;
        // A variable that is set but empty is treated like a missing one, and the repository's
        // endpoint is used.
        if (const char* v = std::getenv("IAM_ENDPOINT"); v != nullptr && *v != '\0') endpoint = v;
        if (endpoint.empty()) endpoint = repo_->IAMEndpoint();
        if (endpoint.empty()) return types::Fail("IAM endpoint is not set");
        // Both branches must have one type, so the failure is wrapped in a Result explicitly.
        auto tokens = refreshIAM_ ? refreshIAM_(endpoint, repo_->IAMRefreshToken())
                                  : types::Result<RefreshedTokens>(types::Fail("token refresh is not available"));
        if (!tokens) return std::unexpected(tokens.error());
        std::string text = tokens->TokenType + " " + tokens->AccessToken;
        repo_->SetIAMToken(text);
        // An answer without a refresh token leaves the stored one in place, so a later refresh
        // still has something to send.
        if (!tokens->RefreshToken.empty()) repo_->SetIAMRefreshToken(tokens->RefreshToken);
        return text;
    }

    bool IsLoggedIn() override { return repo_->IsLoggedIn(); }
    bool IsSSLDisabled() override { return repo_->IsSSLDisabled(); }
    std::string Locale() override { return repo_->Locale(); }
    std::string CFEEEnvID() override { return repo_->CFEEEnvID(); }
    std::string CloudName() override { return repo_->CloudName(); }
    std::string CloudType() override { return repo_->CloudType(); }
    std::string ConsoleEndpoint() override { return repo_->ConsoleEndpoint(); }
    models::Account CurrentAccount() override { return repo_->CurrentAccount(); }
    models::Region CurrentRegion() override { return repo_->CurrentRegion(); }
    models::ResourceGroup CurrentResourceGroup() override { return repo_->CurrentResourceGroup(); }
    std::int64_t HTTPTimeout() override { return repo_->HTTPTimeout(); }
    bool HasTargetedAccount() override { return repo_->HasTargetedAccount(); }
    bool HasTargetedCF() override { return repo_->HasTargetedCF(); }
    bool HasTargetedCFEE() override { return repo_->HasTargetedCFEE(); }
    bool HasTargetedPublicCF() override { return repo_->HasTargetedPublicCF(); }
    bool HasTargetedRegion() override { return repo_->HasTargetedRegion(); }
    bool HasTargetedResourceGroup() override { return repo_->HasTargetedResourceGroup(); }
    std::string IAMEndpoint() override { return repo_->IAMEndpoint(); }
    std::string IAMRefreshToken() override { return repo_->IAMRefreshToken(); }
    std::string IAMToken() override { return repo_->IAMToken(); }
    std::string IMSAccountID() override { return repo_->IMSAccountID(); }
    bool IsLoggedInWithServiceID() override { return repo_->IsLoggedInWithServiceID(); }
    std::string UserEmail() override { return repo_->UserEmail(); }

private:
    // The order of these members matters, since they are initialized as declared here: cfConfig_
    // needs repo_ to be set already, and pluginConfig_ reads the path before it is moved into
    // pluginPath_.
    std::unique_ptr<core_config::Repository> repo_;
    cfConfigWrapper cfConfig_;
    std::unique_ptr<plugin::PluginConfig> pluginConfig_;
    std::string pluginPath_;
    TokenRefresher refreshIAM_;
};

// Gives at least one part, even for "", and keeps empty ones: "0..1" becomes "0", "" and "1". The
// parts are views into the caller's text and are valid only as long as it is.
std::vector<std::string_view> splitDots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

long long versionPart(const std::vector<std::string_view>& parts, size_t i) {
    if (i >= parts.size()) return 0;
    std::string_view p = parts[i];
    // std::from_chars takes a minus sign but no plus sign, so "+7" needs this to be read as 7.
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    long long v = 0;
    auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    // The whole part has to be a number: "1a" stops before its end and counts as 0, as does a
    // value too large for long long.
    if (p.empty() || r.ec != std::errc() || r.ptr != p.data() + p.size()) return 0;
    return v;
}

}  // namespace

int compareVersion(std::string_view a, std::string_view b) {
    auto pa = splitDots(a);
    auto pb = splitDots(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        long long x = versionPart(pa, i), y = versionPart(pb, i);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

// The repository must not be null, because the constructor asks it for the Cloud Foundry
// configuration.
std::unique_ptr<PluginContext> createPluginContext(std::string pluginPath,
                                                   std::unique_ptr<core_config::Repository> repository,
                                                   TokenRefreshers refreshers, i18n::TranslatorSource texts) {
    return std::make_unique<pluginContext>(std::move(pluginPath), std::move(repository), std::move(refreshers),
                                           std::move(texts));
}

}  // namespace plugin
