/*
 * Reads tab-separated text whose first line names the columns and whose later non-empty lines are
 * rows, with tabs, line breaks, carriage returns and backslashes inside a cell written as
 * backslash escapes. escapeTextField and unescapeTextField are the two directions of that
 * encoding, and splitCells applies the second to every cell.
 */
#include "platform/text_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tessaro {

namespace {

// Splits on every tab, so n tabs give n + 1 cells: "a\t\tb" gives "a", "" and "b", and an empty
// line gives one empty cell.
std::vector<std::string> splitCells(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(
            unescapeTextField(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

}  // namespace

// Exact, case-sensitive match on the header names; the first matching column wins and -1 means
// none.
int TextTable::column(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) return static_cast<int>(i);
    return -1;
}

bool parseTextTable(std::string_view text, TextTable& out) {
    out = {};
    bool header = true;
    // A last line without '\n' is still read, and a trailing '\n' does not add an empty row.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first line is the header even if it is empty; later empty lines are skipped, and
        // rows are not checked against the number of fields.
        if (header) {
            // Editors that add a byte-order mark to a file that has one already leave several.
            while (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            out.fields = splitCells(line);
            header = false;
        } else if (!line.empty()) {
            out.rows.push_back(splitCells(line));
        }
    }
    // False only for empty text, since any first line, even a blank one, sets the header.
    return !header;
}

bool readTextTable(const std::string& path, TextTable& out, std::string& error) {
    out = {};
    // Binary mode hands carriage returns through unchanged; the parser strips them at line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (!parseTextTable(text, out)) {
        error = path + ": no header line";
        return false;
    }
    return true;
}

std::string escapeTextField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Inverse of escapeTextField; an unknown escape such as \x yields the bare character, and a
// backslash as the very last byte is kept.
std::string unescapeTextField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char n = field[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace tessaro
