#pragma once
// The strict reader and the writers driven by field tables (json_fields.h).
//
// Reading (Decode): members a record does not have are ignored; a missing member,
// or null, leaves the field as it is, except that null empties an optional list,
// map or record. A member of the wrong JSON kind, or a number that does not fit an
// integer field, fails the whole read with a DecodeError naming the member:
//   json: cannot unmarshal number 1.5 into field Policy.instanceMinCount of type int
// A record that is itself the wrong kind (the whole document, an element of a
// list, a value of a map) is named as a value:
//   json: cannot unmarshal array into value of type Policy
//
// Writing: members in table order, maps sorted by key, an absent list, map or
// record as null, an empty list as []. Encode builds the JSON library's ordered
// value; Write appends the same text types::WriteJSON would give for it, without
// building the value.
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/common/json/json_fields.h"
#include "sdk/common/json/json_writer.h"

namespace types::json_fields {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using type = T;
};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {
    using type = T;
};

template <class T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

}  // namespace detail

// The member's type as the error texts name it: string, int, int64, []T,
// map[string]T, or the record's name.
template <class T>
std::string typeName() {
    if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::chrono::sys_seconds>) return "int64";
    else if constexpr (std::is_same_v<T, int>) return "int";
    else if constexpr (detail::IsOptional<T>::value) return typeName<typename detail::IsOptional<T>::type>();
    else if constexpr (detail::IsVector<T>::value) return "[]" + typeName<typename detail::IsVector<T>::type>();
    else if constexpr (detail::IsMap<T>::value) return "map[string]" + typeName<typename detail::IsMap<T>::type>();
    else return std::string(tableOf<T>().name);
}

// --- strict reading --------------------------------------------------------------

// Where a value sits: the record and member the error texts name.
struct Where {
    std::string_view record;
    std::string_view key;
};

template <Record R>
void Decode(const nlohmann::json& v, R& out);

template <class T>
void decodeMember(const nlohmann::json& v, T& out, Where at, unsigned flags = kNone);

// An element of a list or a value of a map: a record is named as a value, anything
// else as the member holding the list.
template <class T>
void decodeElement(const nlohmann::json& v, T& out, Where at) {
    if constexpr (Record<T>) Decode(v, out);
    else decodeMember(v, out, at);
}

template <class T>
void decodeMember(const nlohmann::json& v, T& out, Where at, unsigned flags) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_null()) return;
        if (!v.is_string()) mismatch(v, at.record, at.key, "string");
        out = v.get_ref<const std::string&>();
    } else if constexpr (detail::isInteger<T>) {
        if (v.is_null()) return;
        out = static_cast<T>(integer(v, at.record, at.key, typeName<T>(), std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max()));
    } else if constexpr (std::is_same_v<T, std::chrono::sys_seconds>) {
        std::int64_t seconds = out.time_since_epoch().count();
        decodeMember(v, seconds, at);
        out = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    } else if constexpr (Record<T>) {
        if (v.is_null()) return;
        if (!v.is_object() && !(flags & kReportAsValue)) mismatch(v, at.record, at.key, typeName<T>());
        Decode(v, out);
    } else if constexpr (detail::IsOptional<T>::value) {
        using V = typename detail::IsOptional<T>::type;
        if (v.is_null()) {
            out.reset();
            return;
        }
        if constexpr (Record<V>) {
            if (!v.is_object()) mismatch(v, at.record, at.key, typeName<V>());
            V value{};
            Decode(v, value);
            out = std::move(value);
        } else {
            V value{};
            decodeMember(v, value, at);
            out = std::move(value);
        }
    } else if constexpr (detail::IsVector<T>::value) {
        if (v.is_null()) return;
        if (!v.is_array()) mismatch(v, at.record, at.key, typeName<T>());
        T items;
        items.reserve(v.size());
        for (const auto& e : v) {
            typename T::value_type item{};
            decodeElement(e, item, at);
            items.push_back(std::move(item));
        }
        out = std::move(items);
    } else if constexpr (detail::IsMap<T>::value) {
        if (!v.is_object()) mismatch(v, at.record, at.key, typeName<T>());
        T items;
        for (auto it = v.begin(); it != v.end(); ++it) decodeElement(it.value(), items[it.key()], at);
        out = std::move(items);
    } else {
        static_assert(sizeof(T) == 0, "no strict reading for this member type");
    }
}

// Reads the members of a record (null reads as nothing). Throws DecodeError.
template <Record R>
void Decode(const nlohmann::json& v, R& out) {
    constexpr auto t = tableOf<R>();
    if (!v.is_object()) {
        if (v.is_null()) return;
        mismatch(v, t.name, "", t.name);
    }
    t.each([&](const auto& f) {
        auto it = v.find(f.name);
        if (it != v.end()) decodeMember(*it, out.*f.member, Where{t.name, f.name}, f.flags);
    });
}

// --- writing ---------------------------------------------------------------------

template <class T>
bool omitted(const T& value, unsigned flags) {
    if constexpr (std::is_same_v<T, std::string>) return (flags & kOmitEmpty) && value.empty();
    else return false;
}

template <Record R>
nlohmann::ordered_json Encode(const R& r);

template <class T>
nlohmann::ordered_json encodeValue(const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || detail::isInteger<T>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::chrono::sys_seconds>) {
        return static_cast<std::int64_t>(v.time_since_epoch().count());
    } else if constexpr (Record<T>) {
        return Encode(v);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!v) return nullptr;
        return encodeValue(*v);
    } else if constexpr (detail::IsVector<T>::value) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& e : v) a.push_back(encodeValue(e));
        return a;
    } else if constexpr (detail::IsMap<T>::value) {
        nlohmann::ordered_json m = nlohmann::ordered_json::object();
        for (const auto& [key, e] : v) m[key] = encodeValue(e);  // std::map: sorted by key
        return m;
    } else {
        static_assert(sizeof(T) == 0, "no encoding for this member type");
    }
}

// The record as the JSON library's ordered value.
template <Record R>
nlohmann::ordered_json Encode(const R& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    tableOf<R>().each([&](const auto& f) {
        const auto& member = r.*f.member;
        if (!omitted(member, f.flags)) j[std::string(f.name)] = encodeValue(member);
    });
    return j;
}

namespace detail {
inline void newline(std::string& out, const JSONStyle& st, int depth) {
    out.push_back('\n');
    for (int i = 0; i < depth; ++i) out += st.indent;
}
}  // namespace detail

template <class T>
void writeValue(std::string& out, const T& v, const JSONStyle& st, int depth);

// Appends `{` ... `}` with the members `each(emit)` offers; {} when there are none.
template <class Each>
void writeObject(std::string& out, const JSONStyle& st, int depth, Each each) {
    const bool pretty = !st.indent.empty();
    bool first = true;
    each([&](std::string_view key, const auto& value) {
        out.push_back(first ? '{' : ',');
        first = false;
        if (pretty) detail::newline(out, st, depth + 1);
        AppendJSONString(out, key, st.escapeHTML);
        out += pretty ? ": " : ":";
        writeValue(out, value, st, depth + 1);
    });
    if (first) {
        out += "{}";
        return;
    }
    if (pretty) detail::newline(out, st, depth);
    out.push_back('}');
}

template <class T>
void writeValue(std::string& out, const T& v, const JSONStyle& st, int depth) {
    if constexpr (std::is_same_v<T, std::string>) {
        AppendJSONString(out, v, st.escapeHTML);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (detail::isInteger<T>) {
        out += std::to_string(v);
    } else if constexpr (std::is_same_v<T, std::chrono::sys_seconds>) {
        out += std::to_string(static_cast<std::int64_t>(v.time_since_epoch().count()));
    } else if constexpr (Record<T>) {
        writeObject(out, st, depth, [&](auto emit) {
            tableOf<T>().each([&](const auto& f) {
                const auto& member = v.*f.member;
                if (!omitted(member, f.flags)) emit(f.name, member);
            });
        });
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!v) out += "null";
        else writeValue(out, *v, st, depth);
    } else if constexpr (detail::IsVector<T>::value) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        const bool pretty = !st.indent.empty();
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out.push_back(',');
            if (pretty) detail::newline(out, st, depth + 1);
            writeValue(out, v[i], st, depth + 1);
        }
        if (pretty) detail::newline(out, st, depth);
        out.push_back(']');
    } else if constexpr (detail::IsMap<T>::value) {
        writeObject(out, st, depth, [&](auto emit) {
            for (const auto& [key, e] : v) emit(key, e);
        });
    } else {
        static_assert(sizeof(T) == 0, "no writing for this member type");
    }
}

// Appends the text types::WriteJSON(Encode(r), style) gives.
template <Record R>
void Write(std::string& out, const R& r, const JSONStyle& style = {}) {
    writeValue(out, r, style, 0);
}

}  // namespace types::json_fields
