#pragma once
// Values decoded from the stored access tokens (never stored themselves). A token
// that cannot be decoded gives an all-empty record; decoding never fails visibly.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/types/error.h"
#include "sdk/common/time/time.h"

namespace core_config {

// A JSON integer count of seconds since 1970-01-01T00:00:00Z. Reading accepts only an
// integer (no fraction, exponent or string) and gives the instant in the local time
// zone; writing gives the instant's whole seconds.
struct UnixTime {
    types::Time time;

    static types::Result<UnixTime> FromJSON(const nlohmann::ordered_json& v);
    static types::Result<UnixTime> FromJSON(const nlohmann::json& v);
    nlohmann::json ToJSON() const;
    bool operator==(const UnixTime&) const = default;
};

struct IAMAccountInfo {
    std::string AccountID;     // claim "bss"
    std::string IMSAccountID;  // claim "ims"
    bool Valid = false;        // claim "valid"
    bool operator==(const IAMAccountInfo&) const = default;
};

struct IAMTokenInfo {
    std::string IAMID;
    std::string ID;
    std::string RealmID;
    std::string Identifier;
    std::string Firstname;
    std::string Lastname;
    std::string Fullname;
    std::string UserEmail;
    IAMAccountInfo Accounts;
    std::string Subject;
    std::string SubjectType;
    std::string Issuer;
    std::string GrantType;
    std::string Scope;
    UnixTime Expiry;
    UnixTime IssueAt;
    bool operator==(const IAMTokenInfo&) const = default;
};

struct UAATokenInfo {
    std::string Username;
    std::string Email;
    std::string UserGUID;
    UnixTime Expiry;
    UnixTime IssueAt;
    bool operator==(const UAATokenInfo&) const = default;
};

IAMTokenInfo NewIAMTokenInfo(std::string_view token);
UAATokenInfo NewUAATokenInfo(std::string_view token);

// The JSON payload of a token ("type header.payload.signature"), or an error: fewer
// than three dot-separated pieces, or a second piece that is not unpadded URL-safe
// base64.
types::Result<std::string> DecodeTokenPayload(std::string_view token);

}  // namespace core_config
