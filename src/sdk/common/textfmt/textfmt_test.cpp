#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "sdk/common/textfmt/textfmt.h"

namespace {

// The captured values must format exactly as the library formats the values
// themselves: a value that lands in the wrong category (a char as an int, a long as
// an int, a bool as a number) changes the text under some conversion.
template <class... A>
void expectSprintfAsLibrary(std::string_view format, const A&... values) {
    SCOPED_TRACE(std::string(format));
    std::string want, got;
    bool wantThrew = false, gotThrew = false;
    try { want = fmt::sprintf(format, values...); } catch (const fmt::format_error&) { wantThrew = true; }
    try { got = textfmt::Sprintf(format, values...); } catch (const fmt::format_error&) { gotThrew = true; }
    EXPECT_EQ(gotThrew, wantThrew);
    EXPECT_EQ(got, want);
}

template <class... A>
void expectJoinAsLibrary(const A&... values) {
    std::string want;
    bool first = true;
    ((want += first ? "" : " ", first = false, want += fmt::format("{}", values)), ...);
    EXPECT_EQ(textfmt::Join(values...), want);
}

TEST(TextFmt, PrintfOfEveryCapturedTypeMatchesTheLibrary) {
    const char chars[] = "arr";
    char mutableChars[] = "mut";
    const char* nullText = nullptr;
    const std::string text = "str%d";
    const std::string_view view = "view";
    int anything = 0;
    const void* pointer = &anything;

    expectSprintfAsLibrary("%d %i %x %o %c %s", 65, -1, 255, 8, 66, 7);
    expectSprintfAsLibrary("%d %hhd %hd %ld %lld", static_cast<short>(-300), 300, 70000, INT_MIN, LLONG_MIN);
    expectSprintfAsLibrary("%d %u %x %c", static_cast<signed char>(-5), static_cast<unsigned char>(250),
                           static_cast<unsigned short>(65535), static_cast<unsigned char>(67));
    expectSprintfAsLibrary("%d %u %x", 4000000000u, UINT_MAX, 0xdeadbeefu);
    expectSprintfAsLibrary("%d %u %x %hd", -5000000000L, 5000000000L, LONG_MAX, 70000L);
    expectSprintfAsLibrary("%d %u %x %lu", ULLONG_MAX, std::size_t{42}, std::uint64_t{1} << 40, ULONG_MAX);
    expectSprintfAsLibrary("%d %s %c %x|%5s|%-5d|", true, false, true, true, true, false);
    expectSprintfAsLibrary("%c %d %s %x %5c|", 'A', 'B', 'C', 'D', 'E');
    expectSprintfAsLibrary("%f %.2f %e %g %s %a", 1.5f, 2.25f, 3.0f, 0.1f, 0.1f, 1.0f);
    expectSprintfAsLibrary("%f %.3f %e %g %s %10.1f|", 1.0 / 3, 2.0, 1e300, 1e-7, 0.1, -2.5);
    expectSprintfAsLibrary("%Lf %.2Lf %Lg %s", 1.0L / 3, 2.5L, 1e-7L, 0.1L);
    expectSprintfAsLibrary("%s|%5s|%-6s|%.2s", chars, mutableChars, "lit", "trunc");
    expectSprintfAsLibrary("%s %s %s", text, view, nullText);
    expectSprintfAsLibrary("%p %s", pointer, pointer);
    expectSprintfAsLibrary("%s %% %5.1f%% %3d%%", "100% sure", 12.25, 50);
    expectSprintfAsLibrary("%2$s %1$s", "a", "b");
    expectSprintfAsLibrary("%*d|%-*d|", 5, 42, 4, 7);
}

TEST(TextFmt, PrintfFailsWhereTheLibraryFails) {
    expectSprintfAsLibrary("%d", "text");
    expectSprintfAsLibrary("%s %s", "only one");
    expectSprintfAsLibrary("%", 1);
    expectSprintfAsLibrary("%z", 1);
}

TEST(TextFmt, JoinFormatsEachValueAsTheLibraryDoes) {
    expectJoinAsLibrary();
    expectJoinAsLibrary("[MULTIPART/FORM-DATA CONTENT HIDDEN]");
    expectJoinAsLibrary("", "x", 3);
    expectJoinAsLibrary(true, 'c', static_cast<unsigned char>(200), -7L, ULLONG_MAX);
    expectJoinAsLibrary(0.1, 1e300, 2.5f, 1.0L / 3, std::string("s"), std::string_view("v"));
    EXPECT_EQ(textfmt::Join("a", 1, false, 'z', 0.5), "a 1 false z 0.5");
}

}  // namespace
