#include "sdk/skyloom/terminal/table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/translators.h"

namespace terminal {
namespace {

TEST(DisplayWidthTest, CountsTerminalColumns) {
    const Palette colors(true);
    struct Case {
        const char* name;
        std::string text;
        std::size_t width;
    } cases[] = {
        {"ascii", "abc", 3},
        {"empty", "", 0},
        {"cjk", "中文", 4},
        {"full-width latin", "\xEF\xBC\xA1", 2},          // U+FF21
        {"hangul syllable", "\xED\x95\x9C", 2},           // U+D55C
        {"emoji", "\xF0\x9F\x98\x80", 2},                 // U+1F600
        {"combining acute", "e\xCC\x81", 1},              // e + U+0301
        {"enclosing mark", "1\xE2\x83\x9D", 1},           // 1 + U+20DD
        {"tab and control", "a\tb\x7f", 2},
        {"zero width joiner and soft hyphen", "a\xE2\x80\x8D\xC2\xAD" "b", 2},
        {"unassigned", "\xCD\xB8", 0},                    // U+0378
        {"ambiguous counts one", "\xE2\x80\xA6", 1},      // U+2026
        {"colour sequences", colors.EntityNameColor("myapp"), 5},
        {"erase-line and bar sequences", "\x1b[2Kx\x1b[1|", 1},
        {"three-number sequence is not a colour", "\x1b[38;5;208m", 10},
        {"invalid utf-8 byte", "a\xFF", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayWidth(c.text), c.width);
    }
}

TEST(DisplayWidthTest, AmbiguousCharactersTakeTwoColumnsInTheEastAsianMode) {
    const Palette colors(true);
    struct Case {
        const char* name;
        std::string text;
        std::size_t narrow, wide;
    } cases[] = {
        {"ellipsis", "\xE2\x80\xA6", 1, 2},                  // U+2026
        {"plus-minus and degree", "\xC2\xB1" "5\xC2\xB0", 3, 5},  // U+00B1, U+00B0
        {"greek omega", "\xCE\xA9", 1, 2},                    // U+03A9
        {"circled digit", "\xE2\x91\xA0", 1, 2},             // U+2460
        {"arrow", "\xE2\x86\x92", 1, 2},                     // U+2192
        {"coloured", colors.EntityNameColor("\xE2\x80\xA6"), 1, 2},
        // Not ambiguous, or not printing: the same in both modes.
        {"ascii", "abc", 3, 3},
        {"latin small a with ring", "\xC3\xA5", 1, 1},        // U+00E5, neutral
        {"cjk", "\xE4\xB8\xAD", 2, 2},
        {"combining grave (ambiguous, but a mark)", "e\xCC\x80", 1, 1},
        {"full-width latin", "\xEF\xBC\xA1", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayWidth(c.text), c.narrow);
        EXPECT_EQ(DisplayWidth(c.text, AmbiguousWidth::Narrow), c.narrow);
        EXPECT_EQ(DisplayWidth(c.text, AmbiguousWidth::Wide), c.wide);
    }
}

// The same rows in both modes: a column of ambiguous characters is two columns
// wider per character on an East Asian console, and the rest still lines up.
TEST(PrintableTableTest, AlignsInBothWidthModes) {
    const std::string plusMinus = "\xC2\xB1", degree = "\xC2\xB0";
    struct Case {
        AmbiguousWidth mode;
        std::string want;
    } cases[] = {
        {AmbiguousWidth::Narrow,
         "Item   Note   End   \n"
         "abcd   " + plusMinus + "5" + degree + "    x   \n"
         "ab     " + degree + degree + degree + degree + "   y   \n"},
        {AmbiguousWidth::Wide,
         "Item   Note       End   \n"
         "abcd   " + plusMinus + "5" + degree + "      x   \n"
         "ab     " + degree + degree + degree + degree + "   y   \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == AmbiguousWidth::Wide ? "wide" : "narrow");
        std::ostringstream out;
        PrintableTable table(out, {"Item", "Note", "End"}, Palette(), c.mode);
        table.Add({"abcd", plusMinus + "5" + degree, "x"});
        table.Add({"ab", degree + degree + degree + degree, "y"});
        table.Print();
        EXPECT_EQ(out.str(), c.want);
    }
}

TEST(PrintableTableTest, HeaderOnlyIsPrintedOnce) {
    std::ostringstream out;
    PrintableTable table(out, {"Index", "Time Zone"});
    table.Print();
    EXPECT_EQ(out.str(), "Index   Time Zone   \n");
    table.Print();
    EXPECT_EQ(out.str(), "Index   Time Zone   \n");
}

TEST(PrintableTableTest, PadsToWidestEntryAndLeavesLastColumnUnpadded) {
    std::ostringstream out;
    PrintableTable table(out, {"#", "Day", "Note"});
    table.Add({"1", "Mon", "long note"});
    table.Add({"10", "Tue", "x"});
    table.Add({});  // stores nothing
    table.Print();
    EXPECT_EQ(out.str(),
              "#    Day   Note   \n"
              "1    Mon   long note   \n"
              "10   Tue   x   \n");
}

TEST(PrintableTableTest, WideCombiningAndColouredCellsAlign) {
    std::ostringstream out;
    PrintableTable table(out, {"Name", "Value"});
    table.Add({"中文字", "1"});                   // 9 bytes, 6 columns
    table.Add({"Cafe\xCC\x81", "2"});             // 6 bytes, 4 columns
    table.Add({"\xEF\xBC\xA1" "b", "3"});         // full-width A: 3 columns
    table.Print();
    EXPECT_EQ(out.str(),
              "Name     Value   \n"
              "中文字   1   \n"
              "Cafe\xCC\x81     2   \n"
              "\xEF\xBC\xA1" "b      3   \n");
}

TEST(PrintableTableTest, ColourSequencesTakeNoWidth) {
    const Palette colors(true);
    std::ostringstream out;
    PrintableTable table(out, {"App", "State"}, colors);
    table.Add({"x", colors.EntityNameColor("myapp") + "!", "ignored"});
    table.Print();
    const std::string bold = "\x1b[1m", cyan = "\x1b[36;1m", reset = "\x1b[0m";
    EXPECT_EQ(out.str(), bold + "App" + reset + "   " + bold + "State" + reset + "   \n" +
                             cyan + "x" + reset + "     " + cyan + "myapp" + reset + "!   ignored   \n");
}

TEST(PrintableTableTest, MultiLineCellsBecomePhysicalRows) {
    const Palette colors(true);
    std::ostringstream out;
    PrintableTable table(out, {"K", "V"}, colors);
    table.Add({"a", "b\nc\n"});
    table.Print();
    const std::string bold = "\x1b[1m", cyan = "\x1b[36;1m", reset = "\x1b[0m";
    // The continuation rows still colour their (empty) first entry.
    EXPECT_EQ(out.str(), bold + "K" + reset + "   " + bold + "V" + reset + "   \n" +  //
                             cyan + "a" + reset + "   b   \n" +                       //
                             cyan + reset + " " + "   c   \n" +                        //
                             cyan + reset + " " + "      \n");
}

TEST(PrintableTableTest, WidthsGrowAcrossPrintCalls) {
    std::ostringstream out;
    PrintableTable table(out, {"k", "v", "w"});
    table.Add({"a", "x", "1"});
    table.Print();
    EXPECT_EQ(out.str(),
              "k   v   w   \n"
              "a   x   1   \n");
    table.Add({"abcd", "y", "2"});
    table.Add({"b", "zz", "3"});
    table.Print();
    EXPECT_EQ(out.str(),
              "k   v   w   \n"
              "a   x   1   \n"
              "abcd   y    2   \n"
              "b      zz   3   \n");
    // Widths never shrink: a narrow batch keeps the grown columns.
    table.Add({"c", "q", "4"});
    table.Print();
    EXPECT_TRUE(out.str().ends_with("c      q    4   \n"));
}

// Counts flushes, to show that a Print is one write and one flush.
class CountingBuf : public std::stringbuf {
public:
    int syncs = 0;

protected:
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(PrintableTableTest, UITableWritesToOutputWithOneFlushPerPrint) {
    CountingBuf buf;
    std::ostream out(&buf);
    std::istringstream in;
    std::ostringstream err;
    terminalUI ui(in, out, err, Palette{}, testsupport::HostEnglish());
    auto table = ui.Table({"A", "B"});
    table->Add({"1", "2"});
    table->Add({"3", "4\n5"});
    table->Print();
    EXPECT_EQ(buf.str(), "A   B   \n1   2   \n3   4   \n    5   \n");
    EXPECT_EQ(buf.syncs, 1);
    EXPECT_EQ(err.str(), "");
}

TEST(PrintableTableTest, UITablesTakeTheUIsWidthMode) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::istringstream in;
    std::ostringstream out, err;
    terminalUI ui(in, out, err, Palette(), testsupport::HostEnglish(), AmbiguousWidth::Wide);
    auto table = ui.Table({"A", "B"});
    table->Add({ellipsis + ellipsis, "1"});
    table->Print();
    EXPECT_EQ(out.str(), "A      B   \n" + ellipsis + ellipsis + "   1   \n");
}

}  // namespace
}  // namespace terminal
