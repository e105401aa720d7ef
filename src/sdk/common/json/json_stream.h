#pragma once
// Reading a document whose top-level list member can be too large to hold as one
// JSON value: the elements of that list are converted a record at a time, through
// the record's field table, with the same results and error texts as the strict
// reader (json_record.h) gives over the whole document.
//
// The element record may hold texts, integers and nested records of those.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/json/json_record.h"
#include "sdk/common/memory/memory.h"

namespace types::json_fields {

namespace stream {

// One member value as the parser delivered it. Containers are kept as their kind
// only: no text or integer member reads one, and the error text names nothing but
// the kind.
struct Slot {
    enum Kind : unsigned char { Absent, Null, Bool, Int, Uint, Float, String, Array, Object };
    Kind kind = Absent;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string s;

    nlohmann::json value() const {
        switch (kind) {
            case Bool: return b;
            case Int: return i;
            case Uint: return u;
            case Float: return d;
            case String: return s;
            case Array: return nlohmann::json::array();
            case Object: return nlohmann::json::object();
            default: return nullptr;
        }
    }
};

// The members of one record being gathered, by table index; a nested record
// member has its own set.
struct SlotSet {
    std::vector<Slot> slots;
    std::vector<std::unique_ptr<SlotSet>> children;
    int (*index)(std::string_view key) = nullptr;  // -1 for a member the record does not have

    void clear() {
        for (auto& s : slots) s.kind = Slot::Absent;
    }
};

template <Record R>
int fieldIndex(std::string_view key) {
    int found = -1;
    tableOf<R>().eachIndexed([&](const auto& f, std::size_t i) {
        if (found < 0 && f.name == key) found = static_cast<int>(i);
    });
    return found;
}

template <Record R>
std::unique_ptr<SlotSet> makeSlots() {
    constexpr auto t = tableOf<R>();
    auto set = std::make_unique<SlotSet>();
    set->slots.resize(t.size);
    set->children.resize(t.size);
    set->index = &fieldIndex<R>;
    t.eachIndexed([&](const auto& f, std::size_t i) {
        using M = std::remove_cvref_t<decltype(std::declval<R&>().*f.member)>;
        if constexpr (Record<M>) set->children[i] = makeSlots<M>();
    });
    return set;
}

// Converts the gathered members in table order, so that the first error is the one
// the whole-document reading meets.
template <Record R>
void decodeSlots(SlotSet& set, R& out) {
    constexpr auto t = tableOf<R>();
    t.eachIndexed([&](const auto& f, std::size_t i) {
        Slot& m = set.slots[i];
        if (m.kind == Slot::Absent || m.kind == Slot::Null) return;
        auto& member = out.*f.member;
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::string>) {
            if (m.kind != Slot::String) mismatch(m.value(), t.name, f.name, "string");
            member = std::move(m.s);
        } else if constexpr (detail::isInteger<M>) {
            member = static_cast<M>(integer(m.value(), t.name, f.name, typeName<M>(), std::numeric_limits<M>::min(),
                                            std::numeric_limits<M>::max()));
        } else if constexpr (Record<M>) {
            if (m.kind != Slot::Object) mismatch(m.value(), t.name, f.name, typeName<M>());
            decodeSlots(*set.children[i], member);
        } else {
            static_assert(sizeof(M) == 0, "a record read a record at a time holds texts, integers and records");
        }
    });
}

// Parser events. Everything outside the elements of the top-level list member
// `key` goes to an ordinary document builder; each element is gathered member by
// member (the last of a repeated key wins, as in a document) and converted when it
// closes, so no element is ever built as a tree.
template <Record E>
class ListEvents {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    ListEvents(std::string_view key, nlohmann::json& rest, std::vector<E>& records, std::exception_ptr& recordError)
        : key_(key), dom_(rest, true), records_(records), recordError_(recordError), root_(makeSlots<E>()) {
        frames_.reserve(8);
    }

    bool null() { return scalar([&](Slot& m) { m.kind = Slot::Null; }, [&] { return dom_.null(); }); }
    bool boolean(bool v) {
        return scalar([&](Slot& m) { m.kind = Slot::Bool; m.b = v; }, [&] { return dom_.boolean(v); });
    }
    bool number_integer(number_integer_t v) {
        return scalar([&](Slot& m) { m.kind = Slot::Int; m.i = v; }, [&] { return dom_.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v) {
        return scalar([&](Slot& m) { m.kind = Slot::Uint; m.u = v; }, [&] { return dom_.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& text) {
        return scalar([&](Slot& m) { m.kind = Slot::Float; m.d = v; }, [&] { return dom_.number_float(v, text); });
    }
    bool string(string_t& v) {
        return scalar([&](Slot& m) { m.kind = Slot::String; m.s = std::move(v); }, [&] { return dom_.string(v); });
    }
    bool binary(binary_t& v) { return inside() || atElement() ? true : dom_.binary(v); }

    bool start_object(std::size_t n) {
        if (atElement()) {
            elementIsObject_ = true;
            root_->clear();
            frames_.push_back({root_.get(), -1});
            ++level_;
            return true;
        }
        if (inside()) {
            SlotSet* child = nullptr;
            if (Slot* m = memberSlot()) {
                m->kind = Slot::Object;
                Frame& top = frames_.back();
                child = top.set->children[top.field].get();
                if (child) child->clear();
            }
            frames_.push_back({child, -1});
            ++level_;
            return true;
        }
        ++level_;
        return dom_.start_object(n);
    }

    bool start_array(std::size_t n) {
        if (atElement()) {
            elementIsObject_ = false;
            frames_.push_back({nullptr, -1});
            ++level_;
            return true;
        }
        if (inside()) {
            if (Slot* m = memberSlot()) m->kind = Slot::Array;
            frames_.push_back({nullptr, -1});
            ++level_;
            return true;
        }
        if (level_ == 1 && keyIsList_) {
            // A repeated member replaces the earlier one, as in a document.
            inList_ = true;
            records_.clear();
            recordError_ = nullptr;
        }
        ++level_;
        return dom_.start_array(n);
    }

    bool key(string_t& k) {
        if (inside()) {
            Frame& top = frames_.back();
            if (top.set) top.field = top.set->index(k);
            return true;
        }
        if (level_ == 1) keyIsList_ = k == key_;
        return dom_.key(k);
    }

    bool end_object() { return inside() ? close() : (--level_, dom_.end_object()); }
    bool end_array() {
        if (inside()) return close();
        if (inList_ && level_ == kListLevel) inList_ = false;
        --level_;
        return dom_.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        return dom_.parse_error(position, token, ex);
    }

private:
    static constexpr int kListLevel = 2;  // the top-level object, then the list

    struct Frame {
        SlotSet* set;  // null: a container no record member reads
        int field;     // the member the next value belongs to, -1 for none
    };

    bool atElement() const { return inList_ && level_ == kListLevel; }
    bool inside() const { return inList_ && level_ > kListLevel; }

    // The slot the current value belongs to, if a record reads it.
    Slot* memberSlot() {
        Frame& top = frames_.back();
        if (top.set == nullptr || top.field < 0) return nullptr;
        return &top.set->slots[top.field];
    }

    template <class Store, class Forward>
    bool scalar(Store store, Forward forward) {
        if (atElement()) {
            Slot m;
            store(m);
            element(m);
            return true;
        }
        if (inside()) {
            if (Slot* m = memberSlot()) store(*m);
            return true;
        }
        return forward();
    }

    bool close() {
        --level_;
        frames_.pop_back();
        if (level_ == kListLevel) {
            Slot m;
            m.kind = elementIsObject_ ? Slot::Object : Slot::Array;
            element(m);
        }
        return true;
    }

    // One whole element: a record, null (an empty record), or a mistake.
    void element(Slot& m) {
        if (recordError_) return;
        try {
            E v{};
            if (m.kind == Slot::Object) {
                decodeSlots(*root_, v);
            } else if (m.kind != Slot::Null) {
                constexpr auto name = tableOf<E>().name;
                mismatch(m.value(), name, "", name);
            }
            records_.push_back(std::move(v));
        } catch (...) {
            recordError_ = std::current_exception();
        }
    }

    std::string_view key_;
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
    std::vector<E>& records_;
    std::exception_ptr& recordError_;  // the first, as the whole-document reading meets it
    std::unique_ptr<SlotSet> root_;
    std::vector<Frame> frames_;        // the containers open inside the current element
    int level_ = 0;                    // containers open
    bool keyIsList_ = false;
    bool inList_ = false;
    bool elementIsObject_ = false;
};

}  // namespace stream

// Reads `body` (anything after its first value ignored) into `out` exactly as
// Decode over the whole document would, converting each element of the list
// member `list` as soon as it is read. Room for `reserve` elements is set aside
// first; pages never written are not taken from the system.
template <Record R, class E>
void DecodeStreaming(std::string_view body, R& out, std::optional<std::vector<E>> R::*list, std::size_t reserve) {
    std::string_view key;
    tableOf<R>().each([&](const auto& f) {
        if constexpr (std::is_same_v<decltype(f.member), std::optional<std::vector<E>> R::*>)
            if (f.member == list) key = f.name;
    });
    std::vector<E> records;
    records.reserve(reserve);
    PreferHugePages(records.data(), records.capacity() * sizeof(E));
    std::exception_ptr recordError;
    nlohmann::json rest;
    stream::ListEvents<E> events(key, rest, records, recordError);
    nlohmann::json::sax_parse(body.begin(), body.end(), &events, nlohmann::json::input_format_t::json, false);

    const bool isList = rest.is_object() && rest.contains(key) && rest[std::string(key)].is_array();
    if (isList && recordError) std::rethrow_exception(recordError);
    Decode(rest, out);
    if (isList) out.*list = std::move(records);
}

}  // namespace types::json_fields
