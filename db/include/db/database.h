// One SQLite database per alias directory ("TmpStamm" = master data, "TmpUser" = user data). The file
// is named kDatabaseFileName inside the directory. A TDatabase is one connection: use it from one
// thread at a time, and give every thread its own TDatabase on the same directory. Several processes
// may open the same directory at once: the file runs in WAL mode, and a writer that finds the file
// locked waits up to kBusyTimeoutMs before it reports DbStatus::Busy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/schema.h"
#include "db/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessaro::db {

inline constexpr std::string_view kDatabaseFileName = "Tessaro.sqlite";
inline constexpr int kBusyTimeoutMs = 10000;

class TDatabase {
  public:
    TDatabase() = default;
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // Opens the database of a directory (with or without a trailing '/'). The programs never create
    // tables: open() fails with CannotOpen when the directory holds no database. create() makes the
    // file when it is missing, readable and writable by its owner only (0600 whatever the umask; the
    // journals SQLite makes beside it take the same permissions); the installation builder uses it
    // with createTables().
    [[nodiscard]] DbStatus open(std::string_view directory);
    [[nodiscard]] DbStatus create(std::string_view directory);
    void close();
    [[nodiscard]] bool isOpen() const { return db_ != nullptr; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // SQLite's text for the last failure of this connection (empty when none).
    [[nodiscard]] const std::string& lastError() const { return lastError_; }

    // Creates every catalogue table of the alias that is missing; existing tables are kept as they are.
    [[nodiscard]] DbStatus createTables(Alias alias);
    [[nodiscard]] DbStatus createTable(const TableDef& table);
    [[nodiscard]] bool hasTable(const TableDef& table);

    // Groups many changes into one transaction (much faster for bulk loading). Cursors work as usual
    // inside; commit() makes the changes visible to other connections.
    [[nodiscard]] DbStatus begin();
    [[nodiscard]] DbStatus commit();
    void rollback();

    // A stamp that changes whenever this connection or another one has changed the file; cursors
    // use it to notice that their view is out of date. otherConnections() tells the part that only
    // changes of other connections move.
    struct Stamp {
        std::uint64_t dataVersion = 0;  // moved by other connections' commits
        std::uint64_t localWrites = 0;  // moved by noteWrite() of this connection's cursors
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    [[nodiscard]] Stamp changeStamp();
    void noteWrite() { ++localWrites_; }

    [[nodiscard]] sqlite3* handle() const { return db_; }
    // Runs one statement without results; records the error text on failure.
    [[nodiscard]] DbStatus exec(const std::string& sql);
    // Maps a SQLite result code to a status and remembers the connection's error text.
    DbStatus fail(int sqliteCode);

  private:
    [[nodiscard]] DbStatus openFile(std::string_view directory, bool create);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* versionStmt_ = nullptr;  // "PRAGMA data_version", prepared once
    std::string path_;
    std::string lastError_;
    std::uint64_t localWrites_ = 0;
};

}  // namespace tessaro::db
