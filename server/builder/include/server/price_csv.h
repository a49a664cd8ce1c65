// Reading daily prices from CSV files as brokers, data vendors and other charting programs export
// them, for the import of price history into a store (history_import.h).
//
// What a file may look like:
//   - An optional UTF-8 byte-order mark, then (within its first 10 non-empty lines) a header line;
//     lines before it are skipped. Columns are found by their names, in any order and any case:
//       Datum / Date         required; dd.mm.yyyy (d.m.yyyy too) or yyyy-mm-dd
//       Schluss / Close / Kurs   required
//       Eröffnung / Open, Hoch / High, Tief / Low   optional; missing, empty or 0 means the close
//       Volumen / Volume     optional; missing or empty means 0
//       WKN, Platz, Name     optional; without WKN or Platz the file is one security (or one Platz)
//                            named by the caller. "Eröffnung" may be spelt "Eroeffnung" or in Latin-1.
//     Other columns are ignored.
//   - Separator ';', tab or ',' (the one that makes the header name a date and a close column);
//     fields may be quoted with '"' ("" inside a quoted field is one quote; a quoted field may span
//     lines). Lines end with LF or CR LF; blank lines are skipped.
//   - Numbers with a decimal point or a decimal comma, the other mark grouping thousands (groups of
//     three digits). A ',' separated file uses the decimal point; otherwise the first price that
//     tells (a mark not followed by exactly three digits, both marks, or one mark twice) decides for
//     the whole file; a file whose prices never tell takes the comma for ';' files, the point for
//     tab files.
//   - Prices in currency units become hundredths rounded half away from zero (12.345 -> 1235);
//     volumes become whole pieces the same way. Values above 2^32 - 1 saturate (the store clips).
//
// A bad row stops reading with its line and the reason: a bad date, a date after `latestDay`, a bad
// number, a negative price or volume, no close (or a close of 0), High below Low, a bad WKN, a Platz
// outside 1..255, no WKN or Platz from the row or the caller. Rows in any order; the reader keeps
// weekend days and any year, the import decides what it writes.
//
// Pure functions on memory: no files, no store, no locale; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"
#include "server/store_format.h"

namespace tessaro {

// What the caller fixes for the rows that do not name it themselves.
struct CsvReadOptions {
    std::optional<std::uint32_t> wkn;    // for files without a WKN column
    std::optional<std::uint16_t> platz;  // for files without a Platz column, or an empty Platz cell
    DayNumber latestDay = 0;             // a later date is a bad row (0: no limit)
    // Plain lines take a short way that reads the same values; off only for tests that compare.
    bool fastPath = true;
};

// One row as read: prices in hundredths, volume in pieces.
struct CsvPriceRow {
    std::uint32_t line = 0;  // 1-based line of the file on which the row starts
    std::uint32_t wkn = 0;
    std::uint16_t platz = 0;
    DayNumber day = 0;
    store::Quote quote;
    std::int32_t name = -1;  // index into CsvPriceFile::names, -1 when the row names none
};

struct CsvPriceFile {
    char separator = ';';
    char decimalMark = ',';
    bool hasWknColumn = false;
    bool hasPlatzColumn = false;
    std::vector<CsvPriceRow> rows;   // in file order
    std::vector<std::string> names;  // the texts of the Name column, each once (as in the file)
};

// Why a file was refused: the line (0 for the file as a whole) and the reason in a few words.
struct CsvError {
    std::uint32_t line = 0;
    std::string reason;
};

// Reads a whole file's text into `out` (cleared first). False with `error` set on the first bad
// row or when the file has no usable header; `out` then holds the rows read before it.
[[nodiscard]] bool readPriceCsv(std::string_view text, const CsvReadOptions& options, CsvPriceFile& out,
                                CsvError& error);
// The same, handing each row to `sink` as it is read instead of keeping it in out.rows.
[[nodiscard]] bool readPriceCsv(std::string_view text, const CsvReadOptions& options, CsvPriceFile& out,
                                const std::function<void(const CsvPriceRow&)>& sink, CsvError& error);

}  // namespace tessaro
