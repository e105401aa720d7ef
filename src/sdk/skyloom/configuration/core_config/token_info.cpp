/*
 * Extracts claims from an access token. The token's second dot-separated piece is decoded from
 * base64, parsed as a JSON object and copied into a record through a table of claim names. The
 * header and signature pieces are not examined, so a record holds just what the token states.
 * Errors travel as results through the inner steps until decodeToken turns them into an empty
 * record. Callers that need the reason for a bad payload can use DecodeTokenPayload directly.
 */
#include "sdk/skyloom/configuration/core_config/token_info.h"

#include "sdk/common/json/json_reader.h"
#include "sdk/skyloom/configuration/core_config/json_fields.h"

namespace core_config {

namespace fields {

// Lets the table-driven decoder fill UnixTime members such as "exp" and "iat". On failure it
// records the error and leaves `out` unchanged.
inline void decode(const OJ& v, UnixTime& out, Decoder& d, std::string_view field) {
    auto t = UnixTime::FromJSON(v);
    if (!t) return d.fail(field, v.is_number() ? "a number that is not an integer" : kindOf(v));
    out = *t;
}

}  // namespace fields

// Describes the object nested under the "account" claim of IAMTokenInfo.
constexpr auto jsonFields(const IAMAccountInfo*) {
    namespace jf = types::json_fields;
    using R = IAMAccountInfo;
    return jf::table("IAMAccountInfo",
                     jf::field("bss", &R::AccountID),
                     jf::field("ims", &R::IMSAccountID),
                     jf::field("valid", &R::Valid));
}

// Claim names often differ from the member names, so this table is where the two are tied
// together. Renaming a member is harmless, but changing a string stops that claim from being read.
constexpr auto jsonFields(const IAMTokenInfo*) {
    namespace jf = types::json_fields;
    using R = IAMTokenInfo;
    return jf::table("IAMTokenInfo",
                     jf::field("iam_id", &R::IAMID),
                     jf::field("id", &R::ID),
                     jf::field("realmid", &R::RealmID),
                     jf::field("identifier", &R::Identifier),
                     jf::field("given_name", &R::Firstname),
                     jf::field("family_name", &R::Lastname),
                     jf::field("name", &R::Fullname),
                     jf::field("email", &R::UserEmail),
                     jf::field("account", &R::Accounts),
                     jf::field("sub", &R::Subject),
                     jf::field("sub_type", &R::SubjectType),
                     jf::field("iss", &R::Issuer),
                     jf::field("grant_type", &R::GrantType),
                     jf::field("scope", &R::Scope),
                     jf::field("exp", &R::Expiry),
                     jf::field("iat", &R::IssueAt));
}

constexpr auto jsonFields(const UAATokenInfo*) {
    namespace jf = types::json_fields;
    using R = UAATokenInfo;
    return jf::table("UAATokenInfo",
                     jf::field("user_name", &R::Username),
                     jf::field("email", &R::Email),
                     jf::field("user_id", &R::UserGUID),
                     jf::field("exp", &R::Expiry),
                     jf::field("iat", &R::IssueAt));
}

namespace {

// A template because callers pass both the ordered and the sorted JSON type.
template <class J>
types::Result<UnixTime> unixFromJSON(const J& v) {
    // In nlohmann's library is_number_integer is also true for unsigned values, so the second test
    // singles out signed ones. Parsed text gives -5 as signed and 5 as unsigned.
    if (v.is_number_integer() && !v.is_number_unsigned()) return UnixTime{types::Time::FromUnixLocal(v.template get<std::int64_t>())};
    // Without the bound, a value above INT64_MAX would turn negative in the cast. Such values, and
    // floats such as 1e9, fall through to the error.
    if (v.is_number_unsigned() && v.template get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return UnixTime{types::Time::FromUnixLocal(static_cast<std::int64_t>(v.template get<std::uint64_t>()))};
    }
    return types::Fail("a Unix time must be an integer number of seconds");
}

// Unpadded URL-safe base64 (RFC 4648 section 5). Line breaks are skipped; "=" and any
// other character outside the alphabet fail.
types::Result<std::string> decodeBase64URL(std::string_view in) {
    // Maps A-Z to 0-25, a-z to 26-51 and 0-9 to 52-61, so 'b' gives 27; -1 marks a character
    // outside the alphabet.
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
        // Each character adds 6 bits, and a byte is taken from the top once 8 are waiting. For
        // "TWE" the values are 19, 22 and 4: after W there are 12 bits, giving 'M' with 4 left;
        // after E there are 10, giving 'a' with 2 left. Older bits stay in `acc`, which is why the
        // byte is masked.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // A single character left over after groups of four carries 6 bits, too few for a byte. Two or
    // three left over give one or two bytes, and their spare bits are dropped. Line breaks are not
    // in the count.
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
    // Stricter than reading the configuration records: one claim of the wrong type discards the
    // whole result, so callers do not get a partly filled record.
    if (d.firstError) return {};
    return info;
}

}  // namespace

types::Result<UnixTime> UnixTime::FromJSON(const nlohmann::ordered_json& v) { return unixFromJSON(v); }
types::Result<UnixTime> UnixTime::FromJSON(const nlohmann::json& v) { return unixFromJSON(v); }
nlohmann::json UnixTime::ToJSON() const { return time.Unix(); }

types::Result<std::string> DecodeTokenPayload(std::string_view token) {
    size_t first = token.find('.');
    if (first == std::string_view::npos) return types::Fail("token has no payload");
    size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos) return types::Fail("token has no payload");
    // For "ab.cde.f" the dots are at 2 and 6, so 3 characters are taken from position 3. Further
    // dots after the second are ignored, and an empty middle piece decodes to an empty string
    // without an error here.
    return decodeBase64URL(token.substr(first + 1, second - first - 1));
}

IAMTokenInfo NewIAMTokenInfo(std::string_view token) { return decodeToken<IAMTokenInfo>(token); }
UAATokenInfo NewUAATokenInfo(std::string_view token) { return decodeToken<UAATokenInfo>(token); }

}  // namespace core_config
