#include "sdk/skyloom/terminal/table.h"

#include <algorithm>
#include <ostream>

#include <utf8proc.h>

#include "sdk/common/memory/memory.h"
#include "sdk/skyloom/terminal/ambiguous_width.h"
#include "sdk/skyloom/terminal/color.h"

namespace terminal {

namespace {

constexpr std::string_view kSeparator = "   ";

std::size_t codePointWidth(utf8proc_int32_t cp, AmbiguousWidth ambiguous) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:  // control, tab included
        case UTF8PROC_CATEGORY_CF:  // format (soft hyphen, joiners, ...)
        case UTF8PROC_CATEGORY_CN:  // unassigned
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            return 0;
        default: {
            // Wide and full-width characters and emoji are 2; ambiguous-width
            // characters 1, or 2 in the East Asian mode of a Windows console.
            auto width = static_cast<std::size_t>(std::max(utf8proc_charwidth(cp), 0));
            if (width == 1 && ambiguous == AmbiguousWidth::Wide &&
                detail::IsAmbiguousWidth(static_cast<std::uint32_t>(cp)))
                width = 2;
            return width;
        }
    }
}

std::vector<std::string> splitLines(const std::string& cell) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = cell.find('\n', start);
        if (nl == std::string::npos) break;
        lines.push_back(cell.substr(start, nl - start));
        start = nl + 1;
    }
    lines.push_back(cell.substr(start));
    return lines;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text, AmbiguousWidth ambiguous) {
    // Printable ASCII, by far the usual cell, is one column a byte and holds no
    // colour sequence to strip.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) return text.size();
    std::string plain = Decolorize(text);
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(plain.data());
    auto left = static_cast<utf8proc_ssize_t>(plain.size());
    std::size_t width = 0;
    while (left > 0) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            // A byte that is not valid UTF-8 shows as one replacement character.
            width += 1;
            n = 1;
        } else {
            width += codePointWidth(cp, ambiguous);
        }
        p += n;
        left -= n;
    }
    return width;
}

PrintableTable::PrintableTable(std::ostream& w, std::vector<std::string> h, Palette p, AmbiguousWidth a)
    : writer(w), palette(p), ambiguous(a), headers(std::move(h)), maxSizes(headers.size(), 0) {}

void PrintableTable::addLine(std::vector<std::string>& line) {
    for (auto& cell : line) cells.push_back(std::move(cell));
    lineEnds.push_back(cells.size());
}

void PrintableTable::Add(std::vector<std::string> row) {
    if (row.empty()) return;
    if (std::none_of(row.begin(), row.end(), [](const std::string& c) { return c.find('\n') != std::string::npos; })) {
        addLine(row);
        return;
    }
    std::vector<std::vector<std::string>> lines;
    lines.reserve(row.size());
    std::size_t n = 0;
    for (const auto& cell : row) {
        lines.push_back(splitLines(cell));
        n = std::max(n, lines.back().size());
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<std::string> line;
        line.reserve(lines.size());
        for (auto& cellLines : lines) line.push_back(k < cellLines.size() ? std::move(cellLines[k]) : std::string());
        addLine(line);
    }
}

void PrintableTable::appendCell(std::string& out, std::size_t column, std::string_view text) const {
    out += text;
    // The last column is never padded; cells beyond the headers are not either.
    if (column + 1 < headers.size()) {
        std::size_t width = DisplayWidth(text, ambiguous);
        if (width < maxSizes[column]) out.append(maxSizes[column] - width, ' ');
    }
    out += kSeparator;
}

void PrintableTable::Print() {
    std::size_t begin = 0;
    for (std::size_t end : lineEnds) {
        for (std::size_t i = begin; i < end && i - begin < maxSizes.size(); ++i)
            maxSizes[i - begin] = std::max(maxSizes[i - begin], DisplayWidth(cells[i], ambiguous));
        begin = end;
    }
    for (std::size_t i = 0; i < headers.size(); ++i) maxSizes[i] = std::max(maxSizes[i], DisplayWidth(headers[i], ambiguous));

    // The whole text at once: exact for plain single-column-per-byte cells, a
    // close guess otherwise.
    std::size_t lineBytes = 1;
    for (std::size_t w : maxSizes) lineBytes += w + kSeparator.size();
    std::string out;
    out.reserve(lineBytes * (lineEnds.size() + 1));
    types::PreferHugePages(out.data(), out.capacity());
    if (!headerPrinted) {
        for (std::size_t i = 0; i < headers.size(); ++i) appendCell(out, i, palette.HeaderColor(headers[i]));
        out += '\n';
        headerPrinted = true;
    }
    begin = 0;
    for (std::size_t end : lineEnds) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i == begin) appendCell(out, 0, palette.TableContentHeaderColor(cells[i]));
            else appendCell(out, i - begin, cells[i]);
        }
        out += '\n';
        begin = end;
    }
    cells.clear();
    lineEnds.clear();

    // One write and one flush per Print, so the table is not split by a line
    // written to the error stream meanwhile.
    writer.write(out.data(), static_cast<std::streamsize>(out.size()));
    writer.flush();
}

}  // namespace terminal
