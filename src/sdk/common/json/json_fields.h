#pragma once
// Field tables: a record declares its JSON members once, in order, and that table
// drives every reading and writing of the record (json_record.h for the strict
// reader and the writers; the host's files read the same tables leniently).
//
// A record type R takes part by offering, found by argument-dependent lookup,
//   constexpr auto jsonFields(const R*) {
//       return types::json_fields::table("R", field("a", &R::A), field("b", &R::B, kOmitEmpty));
//   }
// The table's name is the record's name in error texts.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace types::json_fields {

enum Flags : unsigned {
    kNone = 0,
    // An empty text member is left out of the encoding.
    kOmitEmpty = 1,
    // A nested record of the wrong kind is reported as that record's own value
    // ("into value of type R") rather than as the member.
    kReportAsValue = 2,
};

template <class R, class M>
struct Field {
    std::string_view name;
    M R::*member;
    unsigned flags = kNone;
};

template <class R, class... M>
struct Table {
    static constexpr std::size_t size = sizeof...(M);
    std::string_view name;
    std::tuple<Field<R, M>...> fields;

    // Calls f(field) for each field in declaration order.
    template <class F>
    constexpr void each(F&& f) const {
        std::apply([&](const auto&... fs) { (f(fs), ...); }, fields);
    }
    // Calls f(field, index) for each field in declaration order.
    template <class F>
    constexpr void eachIndexed(F&& f) const {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::get<I>(fields), I), ...); }(
            std::index_sequence_for<M...>{});
    }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, unsigned flags = kNone) {
    return {name, member, flags};
}

template <class R, class... M>
constexpr Table<R, M...> table(std::string_view name, Field<R, M>... fields) {
    return {name, {fields...}};
}

// The table of R, when R has one.
template <class R>
concept Record = requires { jsonFields(static_cast<const R*>(nullptr)); };

template <Record R>
constexpr auto tableOf() {
    return jsonFields(static_cast<const R*>(nullptr));
}

// A strict reading failure; what() is the whole text.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The JSON kind as the error texts name it: "number 1.5", "string", "bool",
// "array", "object", "null".
std::string kindName(const nlohmann::json& v);

// Throws DecodeError
//   json: cannot unmarshal <kind> into field <record>.<key> of type <type>
// or, with an empty key,
//   json: cannot unmarshal <kind> into value of type <type>
[[noreturn]] void mismatch(const nlohmann::json& v, std::string_view record, std::string_view key,
                           std::string_view type);

// The value of an integer member in [lo, hi]: only an integer literal fits (not
// 1.5, 2.0 or 1e2); anything else is a mismatch.
std::int64_t integer(const nlohmann::json& v, std::string_view record, std::string_view key, std::string_view type,
                     std::int64_t lo, std::int64_t hi);

}  // namespace types::json_fields
