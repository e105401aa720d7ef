/*
 * Turns JSON objects into configuration records and back, driven by one field table for each
 * record type. Decoding an object goes through decodeObject, which finds the field for each member
 * and hands the value to the decode overload for that field's type; nested records lead back to
 * decodeObject. One Decoder is passed by reference through the whole walk, so afterwards its
 * firstError tells whether everything decoded. Encoding walks the same tables and returns an error
 * when a value has no JSON form.
 */
#pragma once
// Decoding and encoding of the configuration records, field by field.
//
// Decoding follows the rules the host's other writers rely on: a member matches the
// field of the same name, or else a field whose name differs only in letter case;
// unknown members are ignored; a missing member, or null, leaves the field as it is
// (null empties a list); a member of the wrong type leaves the field as it is and is
// remembered as the first error, while the other members are still decoded.
//
// A record type takes part through its field table (sdk/common/json/json_fields.h):
// the same tables the strict readers use, read here with these lenient rules;
// kOmitEmpty leaves an empty string member out of the encoding.
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/common/json/json_fields.h"
#include "sdk/common/json/json_record.h"
#include "sdk/common/text/text.h"
#include "sdk/common/time/time.h"
#include "sdk/skyloom/models/models.h"

// The host's member names for the shared records.
namespace models {

// The pointer parameter is unnamed and never read; it only picks the overload by record type.
constexpr auto jsonFields(const SpaceFields*) {
    namespace jf = types::json_fields;
    return jf::table("SpaceFields", jf::field("GUID", &SpaceFields::GUID), jf::field("Name", &SpaceFields::Name),
                     jf::field("AllowSSH", &SpaceFields::AllowSSH));
}

// These names differ from the C++ ones, so the pairing matters: total_routes fills RoutesLimit and
// total_services fills ServicesLimit. An empty guid is left out when encoding.
constexpr auto jsonFields(const QuotaFields*) {
    namespace jf = types::json_fields;
    using R = QuotaFields;
    return jf::table("QuotaFields", jf::field("guid", &R::GUID, jf::kOmitEmpty), jf::field("name", &R::Name),
                     jf::field("memory_limit", &R::MemoryLimit),
                     jf::field("instance_memory_limit", &R::InstanceMemoryLimit),
                     jf::field("total_routes", &R::RoutesLimit), jf::field("total_services", &R::ServicesLimit),
                     jf::field("non_basic_services_allowed", &R::NonBasicServicesAllowed),
                     jf::field("app_instance_limit", &R::AppInstanceLimit));
}

// QuotaDefinition is itself a record, so its value goes through the QuotaFields table.
constexpr auto jsonFields(const OrganizationFields*) {
    namespace jf = types::json_fields;
    using R = OrganizationFields;
    return jf::table("OrganizationFields", jf::field("GUID", &R::GUID), jf::field("Name", &R::Name),
                     jf::field("QuotaDefinition", &R::QuotaDefinition));
}

constexpr auto jsonFields(const Account*) {
    namespace jf = types::json_fields;
    return jf::table("Account", jf::field("GUID", &Account::GUID), jf::field("Name", &Account::Name),
                     jf::field("Owner", &Account::Owner));
}

constexpr auto jsonFields(const ResourceGroup*) {
    namespace jf = types::json_fields;
    using R = ResourceGroup;
    return jf::table("ResourceGroup", jf::field("GUID", &R::GUID), jf::field("Name", &R::Name),
                     jf::field("State", &R::State), jf::field("Default", &R::Default),
                     jf::field("QuotaID", &R::QuotaID));
}

constexpr auto jsonFields(const PluginRepo*) {
    namespace jf = types::json_fields;
    return jf::table("PluginRepo", jf::field("Name", &PluginRepo::Name), jf::field("URL", &PluginRepo::URL));
}

}  // namespace models

namespace core_config::fields {

using OJ = nlohmann::ordered_json;

struct Decoder {
    std::optional<std::string> firstError;
    // Later failures change nothing. For {"HTTPTimeout": "30"} the text is "cannot decode a string
    // into field HTTPTimeout".
    void fail(std::string_view field, std::string_view what) {
        if (!firstError) firstError = "cannot decode " + std::string(what) + " into field " + std::string(field);
    }
};

// The views point at string literals, so they stay valid after the value is gone. The default
// branch takes in signed, unsigned and floating-point numbers, which the library keeps as three
// types.
inline std::string_view kindOf(const OJ& v) {
    switch (v.type()) {
        case OJ::value_t::null: return "null";
        case OJ::value_t::boolean: return "a boolean";
        case OJ::value_t::string: return "a string";
        case OJ::value_t::array: return "a list";
        case OJ::value_t::object: return "an object";
        default: return "a number";
    }
}

template <class R>
concept Record = types::json_fields::Record<R>;

// --- decoding ------------------------------------------------------------------
inline void decode(const OJ& v, std::string& out, Decoder& d, std::string_view field) {
    if (v.is_string()) {
        out = v.get<std::string>();
    } else if (!v.is_null()) {
        d.fail(field, kindOf(v));
    }
}

inline void decode(const OJ& v, bool& out, Decoder& d, std::string_view field) {
    if (v.is_boolean()) {
        out = v.get<bool>();
    } else if (!v.is_null()) {
        d.fail(field, kindOf(v));
    }
}

// Integers only: a fraction, an exponent or a value out of range is an error.
template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void decode(const OJ& v, I& out, Decoder& d, std::string_view field) {
    if (v.is_null()) return;
    // The library parses non-negative integers as unsigned and negative ones as signed, so both
    // are handled. in_range compares by value whatever the signs: 9223372036854775808 fits the
    // unsigned type but not a signed 64-bit field, and -1 fits no unsigned field.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (std::in_range<I>(u)) {
            out = static_cast<I>(u);
            return;
        }
    } else if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (std::in_range<I>(i)) {
            out = static_cast<I>(i);
            return;
        }
    }
    // Forms such as 1.5 and 1e3 are floating-point to the library, match neither branch and are
    // reported as out of range too.
    d.fail(field, v.is_number() ? "a number out of range" : kindOf(v));
}

inline void decode(const OJ& v, types::Duration& out, Decoder& d, std::string_view field) {
    // Starts from the present value, so a null or a wrong type writes the same duration back.
    std::int64_t n = out.count();
    decode(v, n, d, field);
    out = types::Duration(n);
}

inline void decode(const OJ& v, types::Time& out, Decoder& d, std::string_view field) {
    if (v.is_null()) return;
    if (!v.is_string()) return d.fail(field, kindOf(v));
    auto t = types::Time::ParseRFC3339(v.get_ref<const std::string&>());
    if (!t) return d.fail(field, "a text that is not an RFC 3339 date-time");
    // Assigned only after parsing succeeds, so a bad date keeps the old time.
    out = *t;
}

// Declared ahead because the two templates call each other: an organization's quota goes from
// decodeObject to decode and into decodeObject again.
template <Record R>
void decodeObject(const OJ& v, R& out, Decoder& d, std::string_view field);

template <Record R>
void decode(const OJ& v, R& out, Decoder& d, std::string_view field) {
    if (v.is_null()) return;
    if (!v.is_object()) return d.fail(field, kindOf(v));
    // Fields are set in place, so those the object lacks keep what out held before, such as
    // defaults.
    decodeObject(v, out, d, field);
}

// A list replaces the old one and is not merged with it. An element that fails still takes its
// place with default values: [1, {"Name": 2}] gives two default repositories, and only the failure
// of the 1 is kept.
template <class T>
void decode(const OJ& v, std::optional<std::vector<T>>& out, Decoder& d, std::string_view field) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    if (!v.is_array()) return d.fail(field, kindOf(v));
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& e : v) {
        T item{};
        decode(e, item, d, field);
        items.push_back(std::move(item));
    }
    // An empty JSON list gives a present but empty vector, distinct from the null case above.
    out = std::move(items);
}

template <Record R>
void decodeObject(const OJ& v, R& out, Decoder& d, std::string_view) {
    struct Entry {
        std::string_view name;
        std::function<void(const OJ&)> set;
    };
    // Holds one setter for each field, bound to out and d by reference, so the entries must not
    // outlive this call.
    std::vector<Entry> entries;
    types::json_fields::tableOf<R>().each([&](const auto& f) {
        auto& member = out.*f.member;
        entries.push_back({f.name, [&d, &member, name = f.name](const OJ& value) { decode(value, member, d, name); }});
    });
    // Members are taken in document order, so when two of them match one field, a later value
    // overwrites an earlier one.
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const Entry* match = nullptr;
        for (const auto& e : entries) {
            if (e.name == key) {
                match = &e;
                break;
            }
        }
        // Tried only when no name matched exactly, so folding cannot take a member away from the
        // field spelled the same. Through it, "guid" fills GUID in an Account.
        if (match == nullptr) {
            for (const auto& e : entries) {
                if (types::EqualFold(e.name, key)) {
                    match = &e;
                    break;
                }
            }
        }
        if (match != nullptr) match->set(it.value());
    }
}

// --- encoding ------------------------------------------------------------------
inline types::Result<OJ> encode(const std::string& s) { return OJ(s); }
inline types::Result<OJ> encode(bool b) { return OJ(b); }
template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
types::Result<OJ> encode(I i) {
    return OJ(i);
}
inline types::Result<OJ> encode(types::Duration dur) { return OJ(static_cast<std::int64_t>(dur.count())); }
// The one leaf value that can fail: a time that cannot be formatted becomes an error, which passes
// up through lists and records.
inline types::Result<OJ> encode(const types::Time& t) {
    auto s = t.FormatRFC3339Nano();
    if (!s) return std::unexpected(s.error());
    return OJ(*s);
}

// Declared ahead for the list encoder below, whose elements may be records.
template <Record R>
types::Result<OJ> encode(const R& r);

template <class T>
types::Result<OJ> encode(const std::optional<std::vector<T>>& list) {
    // A list that is not set and an empty one stay apart: null here, [] below.
    if (!list) return OJ(nullptr);
    OJ out = OJ::array();
    for (const auto& e : *list) {
        auto v = encode(e);
        if (!v) return v;
        out.push_back(std::move(*v));
    }
    return out;
}

template <Record R>
types::Result<OJ> encode(const R& r) {
    OJ out = OJ::object();
    std::optional<types::Error> err;
    types::json_fields::tableOf<R>().each([&](const auto& f) {
        // The walk goes on after an error, but the remaining fields do nothing and err keeps the
        // first one.
        if (err) return;
        const auto& member = r.*f.member;
        // Decided at compile time, because members of other types need not have empty(); for them
        // the flag has no effect.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
            if ((f.flags & types::json_fields::kOmitEmpty) && member.empty()) return;
        }
        auto v = encode(member);
        if (!v) {
            err = v.error();
            return;
        }
        // The ordered JSON type keeps insertion order, so the encoded object follows the table.
        out[std::string(f.name)] = std::move(*v);
    });
    if (err) return std::unexpected(*err);
    return out;
}

}  // namespace core_config::fields
