// Display width and the table built on it. Colour never adds width, and every
// line of a table starts its last column at the same display column. Input:
// cells separated by 0x1F, rows by 0x1E, three cells to a row.
#include <algorithm>
#include <sstream>
#include <vector>

#include "check.h"
#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/table.h"

namespace {

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(start, at - start));
        start = at + 1;
    }
    out.emplace_back(s.substr(start));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const terminal::Palette colors(true);
    auto text = fuzzing::Text(data, size);
    const std::size_t width = terminal::DisplayWidth(text);
    FUZZ_CHECK(width <= 2 * text.size());
    if (text.find('\x1b') == std::string_view::npos) {
        FUZZ_CHECK(terminal::DisplayWidth(colors.HeaderColor(text)) == width);
    }

    // Without escapes, so that a cell cannot end in half a colour sequence that
    // the next one completes.
    if (text.find('\x1b') != std::string_view::npos) return 0;
    std::ostringstream out;
    terminal::PrintableTable table(out, {"Name", "Value", "Note"}, colors);
    std::vector<std::string> lastCells{"Note"};  // the last column of each printed line
    for (auto& row : split(text, '\x1e')) {
        auto cells = split(row, '\x1f');
        cells.resize(3);
        // The printed lines of this row: the cells split at line feeds.
        auto lines = split(cells[2], '\n');
        std::size_t n = std::max({split(cells[0], '\n').size(), split(cells[1], '\n').size(), lines.size()});
        lines.resize(n);
        lastCells.insert(lastCells.end(), lines.begin(), lines.end());
        table.Add(cells);
    }
    table.Print();

    auto printed = split(out.str(), '\n');
    FUZZ_CHECK(!printed.empty() && printed.back().empty());
    printed.pop_back();
    FUZZ_CHECK(printed.size() == lastCells.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const std::string& last = i == 0 ? colors.HeaderColor(lastCells[0]) : lastCells[i];
        const std::string tail = last + "   ";
        FUZZ_CHECK(printed[i].ends_with(tail));
        std::string_view head(printed[i].data(), printed[i].size() - tail.size());
        const std::size_t start = terminal::DisplayWidth(head);
        if (i == 0) column = start;
        FUZZ_CHECK(start == column);
    }
    return 0;
}
