#pragma once
// Left-aligned text columns for the terminal. Widths are display columns (wide
// East Asian characters count two, colour sequences nothing), so a table stays
// aligned whatever the cells hold.
#include <cstddef>
#include <iosfwd>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/skyloom/terminal/color.h"

namespace terminal {

// How many columns a character of ambiguous East Asian width takes: one, or two
// on a console with an East Asian code page (EastAsianWidth()). Decided once per
// run and handed to the UI with the palette.
enum class AmbiguousWidth { Narrow, Wide };

class Table {
public:
    virtual ~Table() = default;
    // Stores one row; a cell with line feeds spreads over several physical rows.
    virtual void Add(std::vector<std::string> cells) = 0;
    // Writes the header (first call only) and the rows added since the last Print.
    virtual void Print() = 0;
};

class PrintableTable : public Table {
public:
    PrintableTable(std::ostream& writer, std::vector<std::string> headers, Palette palette = Palette{},
                   AmbiguousWidth ambiguous = AmbiguousWidth::Narrow);

    void Add(std::vector<std::string> row) override;
    void Print() override;

private:
    void appendCell(std::string& out, std::size_t column, std::string_view text) const;

    std::ostream& writer;
    Palette palette;
    AmbiguousWidth ambiguous;
    std::vector<std::string> headers;
    bool headerPrinted = false;
    std::vector<std::size_t> maxSizes;
    void addLine(std::vector<std::string>& line);

    // The stored lines' cells one after another; lineEnds[k] is where line k ends.
    std::deque<std::string> cells;  // grows without moving what it holds
    std::vector<std::size_t> lineEnds;
};

// Terminal columns the text occupies once its colour sequences are removed.
std::size_t DisplayWidth(std::string_view text, AmbiguousWidth ambiguous = AmbiguousWidth::Narrow);

}  // namespace terminal
