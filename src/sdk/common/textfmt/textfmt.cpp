#include "sdk/common/textfmt/textfmt.h"

#include <functional>

#include <fmt/args.h>
#include <fmt/format.h>
#include <fmt/printf.h>

namespace textfmt {

namespace {

// Calls `f` with the value as the type it was captured from.
template <class F>
decltype(auto) visit(const Arg& a, F&& f) {
    switch (a.kind) {
        case Arg::Kind::Int: return f(static_cast<int>(a.i));
        case Arg::Kind::UInt: return f(static_cast<unsigned>(a.u));
        case Arg::Kind::LongLong: return f(a.i);
        case Arg::Kind::ULongLong: return f(a.u);
        case Arg::Kind::Bool: return f(a.i != 0);
        case Arg::Kind::Char: return f(static_cast<char>(a.i));
        case Arg::Kind::Float: return f(a.f);
        case Arg::Kind::Double: return f(a.d);
        case Arg::Kind::LongDouble: return f(a.ld);
        case Arg::Kind::CString: return f(a.s);
        case Arg::Kind::String: return f(a.sv);
        case Arg::Kind::Pointer: return f(a.p);
    }
    return f(a.i);
}

}  // namespace

std::string VSprintf(std::string_view format, std::span<const Arg> args) {
    fmt::dynamic_format_arg_store<fmt::printf_context> store;
    for (const Arg& a : args) {
        // The store would copy a C string into a std::string (and throw on a null
        // one); a reference keeps the pointer itself, which the caller holds.
        if (a.kind == Arg::Kind::CString) store.push_back(std::cref(a.s));
        else visit(a, [&](auto v) { store.push_back(v); });
    }
    return fmt::vsprintf(format, fmt::basic_format_args<fmt::printf_context>(store));
}

std::string VJoin(std::span<const Arg> args) {
    std::string s;
    bool first = true;
    for (const Arg& a : args) {
        if (!first) s += ' ';
        first = false;
        visit(a, [&](auto v) { s += fmt::format("{}", v); });
    }
    return s;
}

}  // namespace textfmt
