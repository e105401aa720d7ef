#pragma once
// Decoding and encoding of the configuration records, field by field.
//
// Decoding follows the rules the host's other writers rely on: a member matches the
// field of the same name, or else a field whose name differs only in letter case;
// unknown members are ignored; a missing member, or null, leaves the field as it is
// (null empties a list); a member of the wrong type leaves the field as it is and is
// remembered as the first error, while the other members are still decoded.
//
// A record type R takes part by offering `visitFields(R&, f)` (found by argument-
// dependent lookup or declared here), calling f(name, member[, omitEmpty]) in field
// order; omitEmpty leaves an empty string member out of the encoding.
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

#include <nlohmann/json.hpp>

#include "sdk/common/types/error.h"
#include "sdk/common/types/text.h"
#include "sdk/common/types/time.h"
#include "sdk/skyloom/models/models.h"

namespace core_config::fields {

using OJ = nlohmann::ordered_json;

struct Decoder {
    std::optional<std::string> firstError;
    void fail(std::string_view field, std::string_view what) {
        if (!firstError) firstError = "cannot decode " + std::string(what) + " into field " + std::string(field);
    }
};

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

// --- models --------------------------------------------------------------------
template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::SpaceFields>
void visitFields(R& r, F&& f) {
    f("GUID", r.GUID);
    f("Name", r.Name);
    f("AllowSSH", r.AllowSSH);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::QuotaFields>
void visitFields(R& r, F&& f) {
    f("guid", r.GUID, true);
    f("name", r.Name);
    f("memory_limit", r.MemoryLimit);
    f("instance_memory_limit", r.InstanceMemoryLimit);
    f("total_routes", r.RoutesLimit);
    f("total_services", r.ServicesLimit);
    f("non_basic_services_allowed", r.NonBasicServicesAllowed);
    f("app_instance_limit", r.AppInstanceLimit);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::OrganizationFields>
void visitFields(R& r, F&& f) {
    f("GUID", r.GUID);
    f("Name", r.Name);
    f("QuotaDefinition", r.QuotaDefinition);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::Account>
void visitFields(R& r, F&& f) {
    f("GUID", r.GUID);
    f("Name", r.Name);
    f("Owner", r.Owner);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::ResourceGroup>
void visitFields(R& r, F&& f) {
    f("GUID", r.GUID);
    f("Name", r.Name);
    f("State", r.State);
    f("Default", r.Default);
    f("QuotaID", r.QuotaID);
}

template <class R, class F>
    requires std::same_as<std::remove_const_t<R>, models::PluginRepo>
void visitFields(R& r, F&& f) {
    f("Name", r.Name);
    f("URL", r.URL);
}

template <class R>
concept Record = requires(R& r) { visitFields(r, [](std::string_view, auto&, bool = false) {}); };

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
    d.fail(field, v.is_number() ? "a number out of range" : kindOf(v));
}

inline void decode(const OJ& v, types::Duration& out, Decoder& d, std::string_view field) {
    std::int64_t n = out.count();
    decode(v, n, d, field);
    out = types::Duration(n);
}

inline void decode(const OJ& v, types::Time& out, Decoder& d, std::string_view field) {
    if (v.is_null()) return;
    if (!v.is_string()) return d.fail(field, kindOf(v));
    auto t = types::Time::ParseRFC3339(v.get_ref<const std::string&>());
    if (!t) return d.fail(field, "a text that is not an RFC 3339 date-time");
    out = *t;
}

template <Record R>
void decodeObject(const OJ& v, R& out, Decoder& d, std::string_view field);

template <Record R>
void decode(const OJ& v, R& out, Decoder& d, std::string_view field) {
    if (v.is_null()) return;
    if (!v.is_object()) return d.fail(field, kindOf(v));
    decodeObject(v, out, d, field);
}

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
    out = std::move(items);
}

template <Record R>
void decodeObject(const OJ& v, R& out, Decoder& d, std::string_view) {
    struct Entry {
        std::string_view name;
        std::function<void(const OJ&)> set;
    };
    std::vector<Entry> entries;
    visitFields(out, [&](std::string_view name, auto& member, bool = false) {
        entries.push_back({name, [&d, &member, name](const OJ& value) { decode(value, member, d, name); }});
    });
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const Entry* match = nullptr;
        for (const auto& e : entries) {
            if (e.name == key) {
                match = &e;
                break;
            }
        }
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
inline types::Result<OJ> encode(const types::Time& t) {
    auto s = t.FormatRFC3339Nano();
    if (!s) return std::unexpected(s.error());
    return OJ(*s);
}

template <Record R>
types::Result<OJ> encode(const R& r);

template <class T>
types::Result<OJ> encode(const std::optional<std::vector<T>>& list) {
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
    visitFields(r, [&](std::string_view name, const auto& member, bool omitEmpty = false) {
        if (err) return;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
            if (omitEmpty && member.empty()) return;
        }
        auto v = encode(member);
        if (!v) {
            err = v.error();
            return;
        }
        out[std::string(name)] = std::move(*v);
    });
    if (err) return std::unexpected(*err);
    return out;
}

}  // namespace core_config::fields
