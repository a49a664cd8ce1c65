// The SQLite baseline the store and the channel are measured against: one file holding the table
//   quotes (wkn, platz, day, high, open, close, low, volume), PRIMARY KEY (wkn, platz, day)
// with synchronous=NORMAL, filled through one prepared INSERT and read through one prepared range
// query by key and day. Both statements are prepared when the table is made, so a timing of
// begin() .. commit() or of readRange() holds no preparing. A benchmark that meets an SQLite failure
// cannot give a figure: every failure ends the program with a message on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/day_number.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessaro::bench {

struct QuoteRow {
    std::uint32_t wkn = 0;
    std::uint16_t platz = 0;
    DayNumber day = 0;
    std::uint32_t high = 0, open = 0, close = 0, low = 0, volume = 0;
};

class SqliteQuoteTable {
  public:
    // Opens (creating) the database file at `path` and creates the table in it.
    explicit SqliteQuoteTable(const std::string& path);
    ~SqliteQuoteTable();
    SqliteQuoteTable(const SqliteQuoteTable&) = delete;
    SqliteQuoteTable& operator=(const SqliteQuoteTable&) = delete;

    void begin();
    void insert(const QuoteRow& row);
    void commit();

    // Steps through the rows of one series with from <= day <= to in day order and returns how many
    // there were; the close of the row at index `probeRow` (when there is one) is added to
    // `probeCloses`, so that a caller can check the rows against its own reads.
    int readRange(std::uint32_t wkn, std::uint16_t platz, DayNumber from, DayNumber to, int probeRow,
                  std::uint64_t& probeCloses);

  private:
    void exec(const char* sql);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

}  // namespace tessaro::bench
