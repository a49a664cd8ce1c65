/*
 * Wraps one SQLite connection with two statements prepared in the constructor: insert_ is stepped
 * once per row and select_ once per range read, and both are reset after use so they can be bound
 * again. begin() and commit() run plain SQL through exec. Every failure goes through die, which
 * ends the process. The destructor finalizes both statements before closing the connection.
 */
#include "bench/sqlite_quote_table.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace tessaro::bench {

namespace {

// std::exit does not unwind the stack, so destructors of local objects do not run.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "sqlite baseline: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

SqliteQuoteTable::SqliteQuoteTable(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die("sqlite open " + path);
    exec("PRAGMA synchronous=NORMAL");
    // There is no IF NOT EXISTS, so a file that already holds the table makes the constructor
    // exit: the path must be fresh.
    exec(
        "CREATE TABLE quotes (wkn INTEGER NOT NULL, platz INTEGER NOT NULL, day INTEGER NOT NULL, "
        "high INTEGER, open INTEGER, close INTEGER, low INTEGER, volume INTEGER, "
        "PRIMARY KEY (wkn, platz, day))");
    if (sqlite3_prepare_v2(db_, "INSERT INTO quotes VALUES (?,?,?,?,?,?,?,?)", -1, &insert_, nullptr) !=
        SQLITE_OK)
        die("prepare insert");
    if (sqlite3_prepare_v2(db_,
                           "SELECT day, high, open, close, low, volume FROM quotes "
                           "WHERE wkn = ? AND platz = ? AND day BETWEEN ? AND ? ORDER BY day",
                           -1, &select_, nullptr) != SQLITE_OK)
        die("prepare select");
}

SqliteQuoteTable::~SqliteQuoteTable() {
    // The statements are finalized first, because sqlite3_close refuses a connection with
    // unfinalized statements.
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
}

void SqliteQuoteTable::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK)
        die(std::string(sql) + ": " + (msg != nullptr ? msg : "?"));
}

void SqliteQuoteTable::begin() { exec("BEGIN"); }

void SqliteQuoteTable::commit() { exec("COMMIT"); }

void SqliteQuoteTable::insert(const QuoteRow& row) {
    // The unsigned 32-bit values are bound as 64-bit, because they may not fit a signed int.
    sqlite3_bind_int64(insert_, 1, row.wkn);
    sqlite3_bind_int(insert_, 2, row.platz);
    sqlite3_bind_int(insert_, 3, row.day);
    sqlite3_bind_int64(insert_, 4, row.high);
    sqlite3_bind_int64(insert_, 5, row.open);
    sqlite3_bind_int64(insert_, 6, row.close);
    sqlite3_bind_int64(insert_, 7, row.low);
    sqlite3_bind_int64(insert_, 8, row.volume);
    // A repeated (wkn, platz, day) breaks the primary key, so the step does not return SQLITE_DONE
    // and the program exits.
    if (sqlite3_step(insert_) != SQLITE_DONE) die("insert");
    sqlite3_reset(insert_);
}

int SqliteQuoteTable::readRange(std::uint32_t wkn, std::uint16_t platz, DayNumber from, DayNumber to,
                                int probeRow, std::uint64_t& probeCloses) {
    sqlite3_bind_int64(select_, 1, wkn);
    sqlite3_bind_int(select_, 2, platz);
    sqlite3_bind_int(select_, 3, from);
    sqlite3_bind_int(select_, 4, to);
    int rows = 0;
    // The comparison uses rows before the increment, so probeRow 0 is the first row. A negative or
    // too large probeRow adds nothing. Column 3 is close.
    while (sqlite3_step(select_) == SQLITE_ROW)
        if (rows++ == probeRow) probeCloses += static_cast<std::uint64_t>(sqlite3_column_int64(select_, 3));
    // Resetting lets the next call bind new values and run the query from the start.
    sqlite3_reset(select_);
    return rows;
}

}  // namespace tessaro::bench
