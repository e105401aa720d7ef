#include "sdk/skyloom/configuration/core_config/token_info.h"

#include "sdk/common/types/json_reader.h"
#include "sdk/skyloom/configuration/core_config/json_fields.h"

namespace core_config {

namespace fields {

inline void decode(const OJ& v, UnixTime& out, Decoder& d, std::string_view field) {
    auto t = UnixTime::FromJSON(v);
    if (!t) return d.fail(field, v.is_number() ? "a number that is not an integer" : kindOf(v));
    out = *t;
}

}  // namespace fields

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, IAMAccountInfo>
void visitFields(R& r, F&& f) {
    f("bss", r.AccountID);
    f("ims", r.IMSAccountID);
    f("valid", r.Valid);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, IAMTokenInfo>
void visitFields(R& r, F&& f) {
    f("iam_id", r.IAMID);
    f("id", r.ID);
    f("realmid", r.RealmID);
    f("identifier", r.Identifier);
    f("given_name", r.Firstname);
    f("family_name", r.Lastname);
    f("name", r.Fullname);
    f("email", r.UserEmail);
    f("account", r.Accounts);
    f("sub", r.Subject);
    f("sub_type", r.SubjectType);
    f("iss", r.Issuer);
    f("grant_type", r.GrantType);
    f("scope", r.Scope);
    f("exp", r.Expiry);
    f("iat", r.IssueAt);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, UAATokenInfo>
void visitFields(R& r, F&& f) {
    f("user_name", r.Username);
    f("email", r.Email);
    f("user_id", r.UserGUID);
    f("exp", r.Expiry);
    f("iat", r.IssueAt);
}

namespace {

template <class J>
types::Result<UnixTime> unixFromJSON(const J& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return UnixTime{types::Time::FromUnixLocal(v.template get<std::int64_t>())};
    if (v.is_number_unsigned() && v.template get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return UnixTime{types::Time::FromUnixLocal(static_cast<std::int64_t>(v.template get<std::uint64_t>()))};
    }
    return types::Fail("a Unix time must be an integer number of seconds");
}

// Unpadded URL-safe base64 (RFC 4648 section 5). Line breaks are skipped; "=" and any
// other character outside the alphabet fail.
types::Result<std::string> decodeBase64URL(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0, count = 0;
    for (char c : in) {
        if (c == '\r' || c == '\n') continue;
        int v = value(c);
        if (v < 0) return types::Fail("illegal base64 data");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (count % 4 == 1) return types::Fail("illegal base64 data");
    return out;
}

template <class Info>
Info decodeToken(std::string_view token) {
    auto payload = DecodeTokenPayload(token);
    if (!payload) return {};
    auto obj = types::ParseJSON<fields::OJ>(*payload);
    if (!obj || !obj->is_object()) return {};
    Info info;
    fields::Decoder d;
    fields::decodeObject(*obj, info, d, "");
    if (d.firstError) return {};
    return info;
}

}  // namespace

types::Result<UnixTime> UnixTime::FromJSON(const nlohmann::ordered_json& v) { return unixFromJSON(v); }
types::Result<UnixTime> UnixTime::FromJSON(const nlohmann::json& v) { return unixFromJSON(v); }

types::Result<std::string> DecodeTokenPayload(std::string_view token) {
    size_t first = token.find('.');
    if (first == std::string_view::npos) return types::Fail("token has no payload");
    size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos) return types::Fail("token has no payload");
    return decodeBase64URL(token.substr(first + 1, second - first - 1));
}

IAMTokenInfo NewIAMTokenInfo(std::string_view token) { return decodeToken<IAMTokenInfo>(token); }
UAATokenInfo NewUAATokenInfo(std::string_view token) { return decodeToken<UAATokenInfo>(token); }

}  // namespace core_config
