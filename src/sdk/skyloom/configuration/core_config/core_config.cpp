/*
 * Holds the settings of the host and of its Cloud Foundry side in two records, each kept in its
 * own file by a store. A getter copies a value out under a shared lock; a setter changes the
 * record under an exclusive lock and saves it before returning. The first use of a store loads its
 * file, so building a repository loads no settings yet. Tokens take a separate path that merges
 * them into the file's present content when there is any to keep. Setters return nothing, so a
 * failed save goes to the error handler.
 */
#include "sdk/skyloom/configuration/core_config/core_config.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "sdk/common/text/text.h"
#include "sdk/skyloom/configuration/config_helpers/config_helpers.h"
#include "sdk/skyloom/configuration/core_config/records.h"
#include "sdk/skyloom/configuration/core_config/token_info.h"
#include "sdk/skyloom/version.h"

namespace core_config {

namespace {

// A raw map handed to the persistor as the record to save.
class rawRecord : public configuration::DataInterface {
public:
    // Keeps a reference, not a copy, so the map must outlive this object. saveTokens passes a
    // temporary that lasts for the Save call, over a map that data_ owns.
    explicit rawRecord(const nlohmann::json& m) : map_(m) {}
    types::Result<std::string> Marshal() const override { return MarshalRaw(map_); }
    types::Status Unmarshal(std::string_view) override { return types::Fail("a raw record is only saved"); }

private:
    const nlohmann::json& map_;
};

// One file's record with its persistor, a load-once guard and a reader-writer lock.
template <class Data>
class store {
public:
    store(Data initial, std::unique_ptr<configuration::Persistor> p, ErrorHandler onError)
        : data_(std::move(initial)), persistor_(std::move(p)), onError_(std::move(onError)) {}

    // The result is returned by value, so it does not refer into data_ once the lock is gone. The
    // first load changes data_ under a lock that is only shared; this works because readers pass
    // through ensureLoaded first, and call_once makes the others wait until the load has finished.
    template <class F>
    auto read(F&& f) {
        std::shared_lock lock(mu_);
        ensureLoaded();
        return f(std::as_const(data_));
    }

    // Whole-record save: the file afterwards holds exactly the record's fields.
    template <class F>
    void write(F&& f) {
        std::unique_lock lock(mu_);
        // The load has to come before f, or a later load would overwrite the first change. A
        // failed save does not undo the change: later reads see the new value although the file
        // may not have it.
        ensureLoaded();
        f(data_);
        if (auto st = saveWhole(); !st) report(st.error());
    }

    // member and key must name the same token: member updates the record in memory, key the JSON
    // that goes to disk.
    struct TokenChange {
        std::string Data::*member;
        const char* key;
        std::string value;
    };

    // Raw save of tokens: the file's other members stay as they are now on disk.
    // `refreshed`: the tokens replace a refresh token that the service took.
    void writeTokens(std::initializer_list<TokenChange> changes, bool refreshed = false) {
        std::unique_lock lock(mu_);
        ensureLoaded();
        for (const auto& c : changes) data_.*c.member = c.value;
        auto st = saveTokens(changes);
        if (st) return;
        if (refreshed) {
            report(types::Error("the new tokens could not be stored (" + st.error().message +
                                "); the refresh token was used up, so a new login is needed"));
        } else {
            report(st.error());
        }
    }

    // Readies the next save before tokens are refreshed; the error is why it would fail.
    types::Status prepareTokenSave(std::size_t extra) {
        std::unique_lock lock(mu_);
        ensureLoaded();
        // Foresees a case in which saveTokens is sure to fail: with no raw members it falls back
        // to saveWhole, which refuses a file that did not decode. If raw members were kept despite
        // the decode error, the tokens can still be merged, so the error does not stop them.
        if (data_.raw->empty() && undecodable_) return types::Fail(undecodable_->message + "; the file was left unchanged");
        return persistor_->PrepareSave(extra);
    }
    void dropPreparedSave() {
        std::unique_lock lock(mu_);
        persistor_->DropPreparedSave();
    }

    // Takes tokens that another process saved, without saving anything.
    void adoptTokens(std::initializer_list<TokenChange> changes) {
        std::unique_lock lock(mu_);
        ensureLoaded();
        for (const auto& c : changes) {
            data_.*c.member = c.value;
            // An empty raw marks a file that still needs a whole save. Adding a token would make
            // it non-empty, and the next token save would then skip that whole save.
            if (!data_.raw->empty()) (*data_.raw)[c.key] = c.value;
        }
    }

    // The file's members as they are on disk now; nothing when it cannot be read.
    std::optional<nlohmann::json> readNow() {
        std::shared_lock lock(mu_);
        // Loading comes first because it can itself create or reset the file. What is read
        // afterwards goes to the caller only; data_ keeps its own values.
        ensureLoaded();
        configuration::JSONMap current;
        if (!persistor_->Read(current)) return std::nullopt;
        return std::move(*current.map);
    }

    // Does not take mu_, so the other methods of this store stay usable meanwhile. persistor_ is
    // set in the constructor and not replaced, so reading the pointer needs no lock.
    std::optional<file_helpers::FileLock> lockFile() { return persistor_->Lock(); }

private:
    void ensureLoaded() {
        std::optional<types::Error> failed;
        // The lambda returns normally on failure too, so a failed load counts as done and is not
        // tried again; the store goes on with what data_ holds. failed is a local, so just the
        // thread that ran the load reports the error.
        std::call_once(loaded_, [&] {
            auto st = persistor_->Load(data_);
            if (st) return;
            if (st.error().Is(configuration::kDecodeError)) {
                undecodable_ = st.error();  // answered from what decoded; reported only on a save
            } else {
                failed = st.error();
            }
        });
        if (failed) report(*failed);
    }

    types::Status saveWhole() {
        // The condition depends on Data, so for the Cloud Foundry record this assignment is
        // dropped at compile time.
        if constexpr (std::is_same_v<Data, SKConfigData>) data_.SDKVersion = skyloom::SDKVersionText();
        // undecodable_ is not cleared once set, so after a decode error each whole save of this
        // store is refused and the file keeps its content. Setters still change the record in
        // memory.
        if (undecodable_) return types::Fail(undecodable_->message + "; the file was left unchanged");
        auto fieldsMap = FieldsAsMap(data_);
        if (!fieldsMap) return std::unexpected(fieldsMap.error());
        // Kept in step with the record so that the next saveTokens finds members to merge with.
        // This comes before Save, so raw holds the new fields even when the writing fails.
        data_.raw = std::move(*fieldsMap);
        return persistor_->Save(data_);
    }

    types::Status saveTokens(std::initializer_list<TokenChange> changes) {
        // A file created at load, or reset for its version, has no members to keep:
        // write it whole so that it holds every field.
        if (data_.raw->empty()) return saveWhole();
        configuration::JSONMap current;
        // The present file wins over raw, so a member that another process changed since the load
        // survives: if raw has Locale "en" and the file now has "fr", the file keeps "fr". The
        // last known raw serves only when the file cannot be read.
        nlohmann::json out = persistor_->Read(current) ? std::move(*current.map) : *data_.raw;
        for (const auto& c : changes) out[c.key] = c.value;
        data_.raw = std::move(out);
        return persistor_->Save(rawRecord(*data_.raw));
    }

    // Callers hold mu_ here, and the same thread may not lock it again, so the handler must not
    // call back into this store. With an empty handler the error is dropped.
    void report(const types::Error& e) {
        if (onError_) onError_(e);
    }

    Data data_;
    std::unique_ptr<configuration::Persistor> persistor_;
    ErrorHandler onError_;
    std::once_flag loaded_;
    std::shared_mutex mu_;
    std::optional<types::Error> undecodable_;
};

using mainStore = store<SKConfigData>;
using cfStore = store<CFConfigData>;

// The Cloud Foundry side of the repository. It owns neither store: both belong to the coreConfig
// that also holds this view. Only UnsetAPI uses the host record, to reset the CFEE fields kept
// there.
class cfConfigView : public CFConfig {
public:
    cfConfigView(cfStore& cf, mainStore& sk) : cf_(cf), sk_(sk) {}

    // M is a pointer to a member, fixed at compile time, and the caller gets a copy of that
    // member. Each call locks on its own, so another thread can write between two calls; checks on
    // two fields, such as HasAPIEndpoint, therefore use one read.
    template <auto M>
    auto get() {
        return cf_.read([](const CFConfigData& d) { return d.*M; });
    }
    // Saves the whole record even for a single field, and also when the value is unchanged.
    template <auto M, class V>
    void set(const V& v) {
        cf_.write([&](CFConfigData& d) { d.*M = v; });
    }

    std::string APIEndpoint() override { return get<&CFConfigData::Target>(); }
    std::string APIVersion() override { return get<&CFConfigData::APIVersion>(); }
    std::string AuthenticationEndpoint() override { return get<&CFConfigData::AuthorizationEndpoint>(); }
    std::string DopplerEndpoint() override { return get<&CFConfigData::DopplerEndpoint>(); }
    std::string LoggregatorEndpoint() override { return get<&CFConfigData::LoggregatorEndpoint>(); }
    std::string UAAEndpoint() override { return get<&CFConfigData::UaaEndpoint>(); }
    std::string RoutingAPIEndpoint() override { return get<&CFConfigData::RoutingAPIEndpoint>(); }
    std::string SSHOAuthClient() override { return get<&CFConfigData::SSHOAuthClient>(); }
    std::string MinCFCLIVersion() override { return get<&CFConfigData::MinCLIVersion>(); }
    std::string MinRecommendedCFCLIVersion() override { return get<&CFConfigData::MinRecommendedCLIVersion>(); }
    std::string UAAToken() override { return get<&CFConfigData::AccessToken>(); }
    std::string UAARefreshToken() override { return get<&CFConfigData::RefreshToken>(); }
    bool IsSSLDisabled() override { return get<&CFConfigData::SSLDisabled>(); }
    std::string Trace() override { return get<&CFConfigData::Trace>(); }
    std::string ColorEnabled() override { return get<&CFConfigData::ColorEnabled>(); }
    std::string Locale() override { return get<&CFConfigData::Locale>(); }
    types::Time LoginAt() override { return get<&CFConfigData::LoginAt>(); }
    models::OrganizationFields CurrentOrganization() override { return get<&CFConfigData::OrganizationFields>(); }
    models::SpaceFields CurrentSpace() override { return get<&CFConfigData::SpaceFields>(); }

    // Both fields are needed: a Target stored without an APIVersion does not count, although
    // APIEndpoint still returns it.
    bool HasAPIEndpoint() override {
        return cf_.read([](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
    }
    bool HasTargetedOrganization() override {
        return cf_.read([](const CFConfigData& d) {
            return !d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty();
        });
    }
    bool HasTargetedSpace() override {
        return cf_.read([](const CFConfigData& d) { return !d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty(); });
    }
    bool IsLoggedIn() override { return !UAAToken().empty(); }
    std::string UserEmail() override { return NewUAATokenInfo(UAAToken()).Email; }
    std::string UserGUID() override { return NewUAATokenInfo(UAAToken()).UserGUID; }
    std::string Username() override { return NewUAATokenInfo(UAAToken()).Username; }

    void SetAPIVersion(const std::string& v) override { set<&CFConfigData::APIVersion>(v); }
    void SetAPIEndpoint(const std::string& v) override { set<&CFConfigData::Target>(v); }
    void SetAuthenticationEndpoint(const std::string& v) override { set<&CFConfigData::AuthorizationEndpoint>(v); }
    void SetDopplerEndpoint(const std::string& v) override { set<&CFConfigData::DopplerEndpoint>(v); }
    void SetLoggregatorEndpoint(const std::string& v) override { set<&CFConfigData::LoggregatorEndpoint>(v); }
    void SetUAAEndpoint(const std::string& v) override { set<&CFConfigData::UaaEndpoint>(v); }
    void SetRoutingAPIEndpoint(const std::string& v) override { set<&CFConfigData::RoutingAPIEndpoint>(v); }
    void SetSSHOAuthClient(const std::string& v) override { set<&CFConfigData::SSHOAuthClient>(v); }
    void SetMinCFCLIVersion(const std::string& v) override { set<&CFConfigData::MinCLIVersion>(v); }
    void SetMinRecommendedCFCLIVersion(const std::string& v) override {
        set<&CFConfigData::MinRecommendedCLIVersion>(v);
    }
    void SetOrganization(const models::OrganizationFields& v) override { set<&CFConfigData::OrganizationFields>(v); }
    void SetSpace(const models::SpaceFields& v) override { set<&CFConfigData::SpaceFields>(v); }
    void SetLocale(const std::string& v) override { set<&CFConfigData::Locale>(v); }
    void SetSSLDisabled(bool v) override { set<&CFConfigData::SSLDisabled>(v); }
    void SetTrace(const std::string& v) override { set<&CFConfigData::Trace>(v); }
    void SetColorEnabled(const std::string& v) override { set<&CFConfigData::ColorEnabled>(v); }
    void SetLoginAt(const types::Time& v) override { set<&CFConfigData::LoginAt>(v); }

    // Two stores mean two locks and two saves, one after the other, so another thread may see the
    // endpoints gone while the CFEE fields are still set. SSHOAuthClient and the minimum CLI
    // versions stay as they are.
    void UnsetAPI() override {
        cf_.write([](CFConfigData& d) {
            d.APIVersion.clear();
            d.Target.clear();
            d.AuthorizationEndpoint.clear();
            d.UaaEndpoint.clear();
            d.RoutingAPIEndpoint.clear();
            d.LoggregatorEndpoint.clear();
            d.DopplerEndpoint.clear();
        });
        sk_.write([](SKConfigData& d) {
            d.CFEEEnvID.clear();
            d.CFEETargeted = false;
        });
    }
    // Ends the login but keeps the endpoints. Tokens, organization, space and login time leave the
    // file in one whole save.
    void ClearSession() override {
        cf_.write([](CFConfigData& d) {
            d.AccessToken.clear();
            d.RefreshToken.clear();
            d.OrganizationFields = {};
            d.SpaceFields = {};
            d.LoginAt = {};
        });
    }
    // A single token takes the merging save, so other settings on disk are not replaced by values
    // loaded earlier.
    void SetUAAToken(const std::string& v) override { cf_.writeTokens({{&CFConfigData::AccessToken, "AccessToken", v}}); }
    void SetUAARefreshToken(const std::string& v) override {
        cf_.writeTokens({{&CFConfigData::RefreshToken, "RefreshToken", v}});
    }
    // Both tokens go into one save, so a new access token is not stored beside an old refresh
    // token. The true marks the old refresh token as used up, which turns a failed save into a
    // message asking for a new login.
    void SetUAATokens(const UAATokens& t) override {
        cf_.writeTokens({{&CFConfigData::AccessToken, "AccessToken", t.AccessToken},
                         {&CFConfigData::RefreshToken, "RefreshToken", t.RefreshToken}},
                        true);
    }
    // The new pair is about as long as the old; the margin covers much longer tokens.
    types::Status PrepareUAATokensSave() override { return cf_.prepareTokenSave(64 << 10); }
    // Gives up what PrepareUAATokensSave readied, for when no token save follows.
    void DropUAATokensSave() override { cf_.dropPreparedSave(); }
    std::optional<file_helpers::FileLock> LockUAATokens() override { return cf_.lockFile(); }
    // Looks past the values in memory to tokens that another process may have stored. No result
    // means that the file could not be read or that its ConfigVersion is missing or not 3; a token
    // that is absent or not a string comes back empty instead, so callers can tell the two cases
    // apart.
    std::optional<UAATokens> StoredUAATokens() override {
        auto file = cf_.readNow();
        if (!file || file->value("ConfigVersion", nlohmann::json()) != 3) return std::nullopt;
        auto text = [&](const char* key) {
            auto it = file->find(key);
            return it != file->end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        return UAATokens{text("AccessToken"), text("RefreshToken")};
    }
    void AdoptUAATokens(const UAATokens& t) override {
        cf_.adoptTokens({{&CFConfigData::AccessToken, "AccessToken", t.AccessToken},
                         {&CFConfigData::RefreshToken, "RefreshToken", t.RefreshToken}});
    }

private:
    cfStore& cf_;
    mainStore& sk_;
};

// The repository itself: host settings come from sk_, Cloud Foundry settings through view_. Some
// answers combine both, for example IsLoggedIn, which accepts a token from either side.
class coreConfig : public Repository {
public:
    coreConfig(CFConfigData initialCF, std::unique_ptr<configuration::Persistor> cfPersistor,
               std::unique_ptr<configuration::Persistor> persistor, ErrorHandler onError)
        : sk_(SKConfigData{}, std::move(persistor), onError),
          cf_(std::move(initialCF), std::move(cfPersistor), onError),
          view_(cf_, sk_) {}

    template <auto M>
    auto get() {
        return sk_.read([](const SKConfigData& d) { return d.*M; });
    }
    template <auto M, class V>
    void set(const V& v) {
        sk_.write([&](SKConfigData& d) { d.*M = v; });
    }

    std::string APIEndpoint() override { return get<&SKConfigData::APIEndpoint>(); }
    std::string ConsoleEndpoint() override { return get<&SKConfigData::ConsoleEndpoint>(); }
    std::string CloudName() override { return get<&SKConfigData::CloudName>(); }
    std::string CloudType() override { return get<&SKConfigData::CloudType>(); }
    std::string IAMEndpoint() override { return get<&SKConfigData::IAMEndpoint>(); }
    std::string IAMToken() override { return get<&SKConfigData::IAMToken>(); }
    std::string IAMRefreshToken() override { return get<&SKConfigData::IAMRefreshToken>(); }
    std::string Locale() override { return get<&SKConfigData::Locale>(); }
    std::string Trace() override { return get<&SKConfigData::Trace>(); }
    std::string ColorEnabled() override { return get<&SKConfigData::ColorEnabled>(); }
    std::string CLIInfoEndpoint() override { return get<&SKConfigData::CLIInfoEndpoint>(); }
    std::string SDKVersion() override { return get<&SKConfigData::SDKVersion>(); }
    std::string CFEEEnvID() override { return get<&SKConfigData::CFEEEnvID>(); }
    bool IsSSLDisabled() override { return get<&SKConfigData::SSLDisabled>(); }
    std::int64_t HTTPTimeout() override { return get<&SKConfigData::HTTPTimeout>(); }
    bool CheckCLIVersionDisabled() override { return get<&SKConfigData::CheckCLIVersionDisabled>(); }
    bool UsageStatsDisabled() override { return get<&SKConfigData::UsageStatsDisabled>(); }
    types::Duration UpdateCheckInterval() override { return get<&SKConfigData::UpdateCheckInterval>(); }
    types::Duration UpdateRetryCheckInterval() override { return get<&SKConfigData::UpdateRetryCheckInterval>(); }
    types::Duration UpdateNotificationInterval() override { return get<&SKConfigData::UpdateNotificationInterval>(); }
    types::Time LoginAt() override { return get<&SKConfigData::LoginAt>(); }
    models::Account CurrentAccount() override { return get<&SKConfigData::Account>(); }
    models::ResourceGroup CurrentResourceGroup() override { return get<&SKConfigData::ResourceGroup>(); }
    std::vector<models::PluginRepo> PluginRepos() override {
        return sk_.read([](const SKConfigData& d) { return d.PluginRepos.value_or(std::vector<models::PluginRepo>{}); });
    }
    // Reads both values under one lock, as SetRegion writes both in one step, so the name and the
    // ID belong together.
    models::Region CurrentRegion() override {
        return sk_.read([](const SKConfigData& d) { return models::Region{d.RegionID, d.Region}; });
    }
    bool HasAPIEndpoint() override { return !APIEndpoint().empty(); }
    bool HasTargetedRegion() override { return !get<&SKConfigData::Region>().empty(); }
    bool HasTargetedAccount() override { return !CurrentAccount().GUID.empty(); }
    bool HasTargetedResourceGroup() override {
        auto rg = CurrentResourceGroup();
        return !rg.GUID.empty() && !rg.Name.empty();
    }
    bool IsLoggedIn() override { return !IAMToken().empty() || view_.IsLoggedIn(); }
    bool IsLoggedInWithServiceID() override {
        auto token = IAMToken();
        return !token.empty() && NewIAMTokenInfo(token).SubjectType == "ServiceId";
    }
    // Falls back to the email in the UAA token when the IAM token gives none. UserDisplayText has
    // another fallback, the Subject of the IAM token, and does not ask the Cloud Foundry side.
    std::string UserEmail() override {
        auto email = NewIAMTokenInfo(IAMToken()).UserEmail;
        return email.empty() ? view_.UserEmail() : email;
    }
    std::string UserDisplayText() override {
        auto info = NewIAMTokenInfo(IAMToken());
        return info.UserEmail.empty() ? info.Subject : info.UserEmail;
    }
    std::string IAMID() override { return NewIAMTokenInfo(IAMToken()).IAMID; }
    std::string IMSAccountID() override { return NewIAMTokenInfo(IAMToken()).Accounts.IMSAccountID; }
    std::optional<models::PluginRepo> PluginRepo(std::string_view name) override {
        return sk_.read([&](const SKConfigData& d) -> std::optional<models::PluginRepo> {
            if (d.PluginRepos) {
                for (const auto& r : *d.PluginRepos) {
                    if (types::EqualFold(r.Name, name)) return r;
                }
            }
            return std::nullopt;
        });
    }
    // With a Cloud Foundry endpoint set, CFEETargeted decides between HasTargetedCFEE and
    // HasTargetedPublicCF; without one both are false, whatever the flag says. The endpoint comes
    // from the Cloud Foundry record, the flag from the host record.
    bool HasTargetedCF() override { return view_.HasAPIEndpoint(); }
    bool HasTargetedCFEE() override { return HasTargetedCF() && get<&SKConfigData::CFEETargeted>(); }
    bool HasTargetedPublicCF() override { return HasTargetedCF() && !get<&SKConfigData::CFEETargeted>(); }

    void SetAPIEndpoint(const std::string& v) override { set<&SKConfigData::APIEndpoint>(v); }
    void SetConsoleEndpoint(const std::string& v) override { set<&SKConfigData::ConsoleEndpoint>(v); }
    void SetIAMEndpoint(const std::string& v) override { set<&SKConfigData::IAMEndpoint>(v); }
    void SetCLIInfoEndpoint(const std::string& v) override { set<&SKConfigData::CLIInfoEndpoint>(v); }
    void SetCFEEEnvID(const std::string& v) override { set<&SKConfigData::CFEEEnvID>(v); }
    void SetCFEETargeted(bool v) override { set<&SKConfigData::CFEETargeted>(v); }
    void SetCloudType(const std::string& v) override { set<&SKConfigData::CloudType>(v); }
    void SetCloudName(const std::string& v) override { set<&SKConfigData::CloudName>(v); }
    void SetHTTPTimeout(std::int64_t v) override { set<&SKConfigData::HTTPTimeout>(v); }
    void SetCheckCLIVersionDisabled(bool v) override { set<&SKConfigData::CheckCLIVersionDisabled>(v); }
    void SetUsageStatsDisabled(bool v) override { set<&SKConfigData::UsageStatsDisabled>(v); }
    void SetUpdateCheckInterval(types::Duration v) override { set<&SKConfigData::UpdateCheckInterval>(v); }
    void SetUpdateRetryCheckInterval(types::Duration v) override { set<&SKConfigData::UpdateRetryCheckInterval>(v); }
    void SetUpdateNotificationInterval(types::Duration v) override {
        set<&SKConfigData::UpdateNotificationInterval>(v);
    }
    void SetLoginAt(const types::Time& v) override { set<&SKConfigData::LoginAt>(v); }
    void SetAccount(const models::Account& v) override { set<&SKConfigData::Account>(v); }
    void SetResourceGroup(const models::ResourceGroup& v) override { set<&SKConfigData::ResourceGroup>(v); }
    void SetRegion(const models::Region& v) override {
        sk_.write([&](SKConfigData& d) {
            d.Region = v.Name;
            d.RegionID = v.MCCPID;
        });
    }
    // Appends without looking for the name, so duplicates are possible. After adding Main and then
    // main, a lookup of MAIN returns Main; one UnsetPluginRepo call for MAIN removes Main, and the
    // lookup then returns main.
    void SetPluginRepo(const models::PluginRepo& v) override {
        sk_.write([&](SKConfigData& d) {
            if (!d.PluginRepos) d.PluginRepos.emplace();
            d.PluginRepos->push_back(v);
        });
    }
    void UnsetPluginRepo(std::string_view name) override {
        const std::string wanted = types::ToLower(name);
        sk_.write([&](SKConfigData& d) {
            if (!d.PluginRepos) return;
            auto& repos = *d.PluginRepos;
            for (auto it = repos.begin(); it != repos.end(); ++it) {
                if (types::ToLower(it->Name) == wanted) {
                    // erase invalidates the iterator, so the loop must end here, and only the
                    // first match goes. The record is saved even when no name matched.
                    repos.erase(it);
                    return;
                }
            }
        });
    }
    // SSL, color, trace and locale are kept in both files, so these four setters change both, host
    // first. The getters of this class read the host's copy; a change made through the view alone
    // does not reach it.
    void SetSSLDisabled(bool v) override {
        set<&SKConfigData::SSLDisabled>(v);
        view_.SetSSLDisabled(v);
    }
    void SetColorEnabled(const std::string& v) override {
        set<&SKConfigData::ColorEnabled>(v);
        view_.SetColorEnabled(v);
    }
    void SetTrace(const std::string& v) override {
        set<&SKConfigData::Trace>(v);
        view_.SetTrace(v);
    }
    void SetLocale(const std::string& v) override {
        set<&SKConfigData::Locale>(v);
        view_.SetLocale(v);
    }
    void UnsetAPI() override {
        sk_.write([](SKConfigData& d) {
            d.APIEndpoint.clear();
            d.Region.clear();
            d.RegionID.clear();
            d.ConsoleEndpoint.clear();
            d.IAMEndpoint.clear();
            d.CloudName.clear();
            d.CloudType.clear();
        });
        // These calls stay outside the lambda above: each locks sk_ itself, which would deadlock
        // while write still holds the lock. The reset therefore takes several saves, and a failure
        // in one does not stop the next.
        SetCFEETargeted(false);
        SetCFEEEnvID("");
        view_.UnsetAPI();
    }
    // Clears both logins, each with its own save; the endpoints and the region stay.
    void ClearSession() override {
        sk_.write([](SKConfigData& d) {
            d.IAMToken.clear();
            d.IAMRefreshToken.clear();
            d.Account = {};
            d.ResourceGroup = {};
            d.LoginAt = {};
        });
        view_.ClearSession();
    }
    void SetIAMToken(const std::string& v) override { sk_.writeTokens({{&SKConfigData::IAMToken, "IAMToken", v}}); }
    void SetIAMRefreshToken(const std::string& v) override {
        sk_.writeTokens({{&SKConfigData::IAMRefreshToken, "IAMRefreshToken", v}});
    }

    // The type is qualified because inside this class the plain name CFConfig means this method.
    // The reference is valid only as long as the repository lives.
    core_config::CFConfig& CFConfig() override { return view_; }

private:
    // view_ refers to both stores, so it is declared after them and destroyed before them.
    mainStore sk_;
    cfStore cf_;
    cfConfigView view_;
};

}  // namespace

std::unique_ptr<Repository> NewCoreConfig(ErrorHandler onError) {
    // The Cloud Foundry path goes first. Both are strings, so a swap would compile and point each
    // record at the other's file.
    return NewCoreConfigFromPath(config_helpers::CFConfigFilePath(), config_helpers::ConfigFilePath(),
                                 std::move(onError));
}

std::unique_ptr<Repository> NewCoreConfigFromPath(const std::string& cfConfigPath, const std::string& configPath,
                                                  ErrorHandler onError, file_helpers::SaveCalls* saveCalls) {
    return NewCoreConfigFromPersistor(configuration::NewDiskPersistor(cfConfigPath, saveCalls),
                                      configuration::NewDiskPersistor(configPath, saveCalls), std::move(onError));
}

// Exists is asked before the persistor is moved into its store and before the first load, because
// a load can create the file and so change the answer. New gets true when there is no file and
// false when there is one.
std::unique_ptr<Repository> NewCoreConfigFromPersistor(std::unique_ptr<configuration::Persistor> cfPersistor,
                                                       std::unique_ptr<configuration::Persistor> persistor,
                                                       ErrorHandler onError) {
    // The community repository is offered only when there is no Cloud Foundry file yet.
    CFConfigData initialCF = CFConfigData::New(!cfPersistor->Exists());
    return std::make_unique<coreConfig>(std::move(initialCF), std::move(cfPersistor), std::move(persistor),
                                        std::move(onError));
}

}  // namespace core_config
