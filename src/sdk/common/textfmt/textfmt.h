#pragma once
// printf-style and "{}" formatting for the header-only helpers of the terminal and
// trace units, without the formatting library in every file that includes them:
// the values are captured here with the type category the library tells apart
// (int, unsigned, long long, char, bool, double, C string, string...), and the
// text is made in textfmt.cpp, so it is exactly what formatting the values
// themselves gives.
#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace textfmt {

class Arg {
public:
    enum class Kind { Int, UInt, LongLong, ULongLong, Bool, Char, Float, Double, LongDouble, CString, String, Pointer };

    template <class T>
    static Arg Of(const T& v) {
        using U = std::remove_cv_t<T>;
        Arg a;
        if constexpr (std::is_same_v<U, bool>) {
            a.kind = Kind::Bool, a.i = v;
        } else if constexpr (std::is_same_v<U, char>) {
            a.kind = Kind::Char, a.i = v;
        } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
            static_assert(sizeof(U) <= sizeof(long long), "128-bit integers are not captured");
            if constexpr (sizeof(U) <= sizeof(int)) a.kind = Kind::Int;
            else a.kind = Kind::LongLong;
            a.i = v;
        } else if constexpr (std::is_integral_v<U>) {
            static_assert(sizeof(U) <= sizeof(unsigned long long), "128-bit integers are not captured");
            if constexpr (sizeof(U) <= sizeof(unsigned)) a.kind = Kind::UInt;
            else a.kind = Kind::ULongLong;
            a.u = v;
        } else if constexpr (std::is_same_v<U, float>) {
            a.kind = Kind::Float, a.f = v;
        } else if constexpr (std::is_same_v<U, double>) {
            a.kind = Kind::Double, a.d = v;
        } else if constexpr (std::is_same_v<U, long double>) {
            a.kind = Kind::LongDouble, a.ld = v;
        } else if constexpr (std::is_array_v<U> || std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
            static_assert(!std::is_array_v<U> || std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>,
                          "only char arrays are captured");
            a.kind = Kind::CString, a.s = v;
        } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
            a.kind = Kind::String, a.sv = std::string_view(v);
        } else if constexpr (std::is_pointer_v<U> || std::is_same_v<U, std::nullptr_t>) {
            static_assert(std::is_void_v<std::remove_pointer_t<U>> || std::is_same_v<U, std::nullptr_t>,
                          "only void pointers are formatted as pointers");
            a.kind = Kind::Pointer, a.p = v;
        } else {
            static_assert(sizeof(U) == 0, "value type not captured by textfmt::Arg");
        }
        return a;
    }

    Kind kind = Kind::Int;
    union {
        long long i = 0;
        unsigned long long u;
        float f;
        double d;
        const char* s;
        const void* p;
    };
    long double ld = 0;  // outside the union, whose passing would otherwise depend on the ABI version
    std::string_view sv;
};

// fmt-style printf of `format` with the values (throws the library's format_error
// on a bad format, as the library does).
std::string VSprintf(std::string_view format, std::span<const Arg> args);
// Each value formatted as "{}" would, separated by single spaces.
std::string VJoin(std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... values) {
    const std::array<Arg, sizeof...(A)> args{Arg::Of(values)...};
    return VSprintf(format, args);
}

template <class... A>
std::string Join(const A&... values) {
    const std::array<Arg, sizeof...(A)> args{Arg::Of(values)...};
    return VJoin(args);
}

}  // namespace textfmt
