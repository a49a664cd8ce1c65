// Text tables: the form of the suite's small lookup files ("loPlatz", "loIndex", ..., "abo.dat") on
// disk. UTF-8 text, one record per line (a line feed, optionally after a carriage return), fields
// separated by one tab; the first line holds the field names. In a field, a backslash escapes a tab
// (\t), a line feed (\n), a carriage return (\r) and itself (\\). A byte order mark before the first
// name is skipped; empty lines are skipped. The tables' typed readers and writers sit on top of this
// (db's TMemTable; the price server reads "loPlatz" with it). Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct TextTable {
    std::vector<std::string> fields;             // names, unescaped
    std::vector<std::vector<std::string>> rows;  // cells, unescaped; a row may hold fewer or more cells
    // The column of a field name, or -1.
    [[nodiscard]] int column(std::string_view name) const;
};

// Parses the whole text. False (and `out` empty) when it has no header line.
[[nodiscard]] bool parseTextTable(std::string_view text, TextTable& out);
// Reads and parses a file. False with the reason in `error` ("<path>: <system reason>").
[[nodiscard]] bool readTextTable(const std::string& path, TextTable& out, std::string& error);

[[nodiscard]] std::string escapeTextField(std::string_view field);
[[nodiscard]] std::string unescapeTextField(std::string_view field);

}  // namespace tessaro
