/*
 * Plain value records with no behaviour beyond a defaulted, member-by-member equality, so two
 * records are equal only when every member matches. Numbers start at zero and flags at false,
 * which makes a default-constructed record an empty one to compare against. The records own their
 * strings, so copies are independent.
 */
#pragma once
// Records of the host's login state that the plugin context hands out.
#include <cstdint>
#include <string>

namespace models {

struct SpaceFields {
    std::string GUID;
    std::string Name;
    bool AllowSSH = false;
    bool operator==(const SpaceFields&) const = default;
};

struct QuotaFields {
    std::string GUID;
    std::string Name;
    std::int64_t MemoryLimit = 0;
    std::int64_t InstanceMemoryLimit = 0;
    std::int64_t RoutesLimit = 0;
    std::int64_t ServicesLimit = 0;
    bool NonBasicServicesAllowed = false;
    std::int64_t AppInstanceLimit = 0;
    bool operator==(const QuotaFields&) const = default;
};

struct OrganizationFields {
    std::string GUID;
    std::string Name;
    // Held by value, so comparing two organizations compares their quotas too.
    QuotaFields QuotaDefinition;
    bool operator==(const OrganizationFields&) const = default;
};

struct Account {
    std::string GUID;
    std::string Name;
    std::string Owner;
    bool operator==(const Account&) const = default;
};

struct ResourceGroup {
    std::string GUID;
    std::string Name;
    std::string State;
    bool Default = false;
    std::string QuotaID;
    bool operator==(const ResourceGroup&) const = default;
};

struct Region {
    std::string MCCPID;
    std::string Name;
    bool operator==(const Region&) const = default;
};

struct PluginRepo {
    std::string Name;
    std::string URL;
    bool operator==(const PluginRepo&) const = default;
};

}  // namespace models
