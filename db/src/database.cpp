/*
 * Opens or creates the SQLite file of a data directory, turns table definitions into CREATE TABLE
 * and index statements, and wraps transactions and change detection. openFile joins the directory
 * and the database file name. On create it first makes the file with owner-only permissions, then
 * opens it with SQLite and switches on WAL and NORMAL synchronisation; each failure on the way
 * closes the handle again. exec runs statements, and fail maps SQLite result codes to DbStatus
 * while keeping SQLite's message in lastError_. changeStamp reuses one lazily prepared statement,
 * which close finalizes before the connection is closed.
 */
#include "db/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tessaro::db {
namespace {

// Number becomes REAL, Alpha and Memo TEXT, Blob BLOB; every other type falls to INTEGER, which
// suits the day numbers, milliseconds and 0/1 flags that Value holds as integers. AutoInc never
// reaches this function, because createTable handles it itself.
const char* sqlType(FieldType t) {
    switch (t) {
        case FieldType::Number:
            return "REAL";
        case FieldType::Alpha:
        case FieldType::Memo:
            return "TEXT";
        case FieldType::Blob:
            return "BLOB";
        default:
            return "INTEGER";
    }
}

std::string joinPath(std::string_view directory, std::string_view file) {
    std::string p(directory);
    if (!p.empty() && p.back() != '/') p += '/';
    return p + std::string(file);
}

}  // namespace

TDatabase::~TDatabase() { close(); }

// The statement is finalized before the connection is closed, and both pointers are nulled, so
// close may be called any number of times.
void TDatabase::close() {
    sqlite3_finalize(versionStmt_);
    versionStmt_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

DbStatus TDatabase::open(std::string_view directory) { return openFile(directory, false); }
DbStatus TDatabase::create(std::string_view directory) { return openFile(directory, true); }

// close() comes first, so reopening releases the previous connection. path_ is set even when the
// open then fails.
DbStatus TDatabase::openFile(std::string_view directory, bool create) {
    close();
    path_ = joinPath(directory, kDatabaseFileName);
    std::error_code ec;
    // On plain open, a missing path or one that is not a regular file fails here, before SQLite
    // could create anything.
    if (!create && !std::filesystem::is_regular_file(path_, ec)) {
        lastError_ = "no database in " + std::string(directory);
        return DbStatus::CannotOpen;
    }
    // The tables hold the user's lists, limits and notes: a new file is the owner's alone whatever the
    // umask. SQLite gives the journals (-wal, -shm) the database file's permissions.
    if (create) {
        // O_EXCL leaves an existing file alone: EEXIST goes on to open it with the permissions it
        // has. O_NOFOLLOW refuses a symbolic link at the path.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) {
            lastError_ = path_ + ": " + std::strerror(errno);
            return DbStatus::CannotOpen;
        }
        if (fd >= 0) {
            // The mode given to open is reduced by the umask, so fchmod sets 0600 outright. errno
            // is saved before ::close can change it.
            const bool owned = ::fchmod(fd, 0600) == 0;
            const int err = errno;
            ::close(fd);
            if (!owned) {
                lastError_ = path_ + ": " + std::strerror(err);
                return DbStatus::CannotOpen;
            }
        }
    }
    // NOMUTEX gives the connection no mutex of its own, so one TDatabase must not be used from
    // several threads at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle that carries the error message even when the open fails; a
        // null handle means it could not allocate one.
        lastError_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return DbStatus::CannotOpen;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Primary result codes are kept off the extended ones. fail masks to the low byte anyway.
    sqlite3_extended_result_codes(db_, 0);
    // WAL lets readers of one process go on while another process writes; NORMAL synchronisation is
    // the usual companion of WAL (a power cut may lose the last commits, never the file).
    if (DbStatus s = exec("PRAGMA journal_mode=WAL"); !ok(s)) {
        close();
        return DbStatus::CannotOpen;
    }
    if (DbStatus s = exec("PRAGMA synchronous=NORMAL"); !ok(s)) {
        close();
        return s;
    }
    return DbStatus::Ok;
}

// The low byte of an extended code is its primary code, so for example SQLITE_BUSY_SNAPSHOT still
// maps to Busy. Codes not listed become SqlError.
DbStatus TDatabase::fail(int code) {
    lastError_ = db_ ? sqlite3_errmsg(db_) : "not open";
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbStatus::Busy;
        case SQLITE_CONSTRAINT:
            return DbStatus::KeyViolation;
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return DbStatus::IoError;
        default:
            return DbStatus::SqlError;
    }
}

// sqlite3_exec runs every statement in the text in turn. Its own message is freed, and fail reads
// the text again from the connection.
DbStatus TDatabase::exec(const std::string& sql) {
    if (!db_) return DbStatus::NotActive;
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) return fail(rc);
    return DbStatus::Ok;
}

// A failed prepare reads as "no such table". The name is compared with '=' against sqlite_master.
bool TDatabase::hasTable(const TableDef& table) {
    if (!db_) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// A table that already exists counts as success, whatever its columns or indexes. For example,
// fields ID (AutoInc) and Name (Alpha) in table T give CREATE TABLE "T" ("ID" INTEGER PRIMARY KEY
// AUTOINCREMENT, "Name" TEXT).
DbStatus TDatabase::createTable(const TableDef& table) {
    if (!db_) return DbStatus::NotActive;
    if (hasTable(table)) return DbStatus::Ok;
    std::string sql = "CREATE TABLE \"" + table.name + "\" (";
    bool autoIncKey = false;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const FieldDef& f = table.fields[i];
        if (i) sql += ", ";
        sql += "\"" + f.name + "\" ";
        if (f.type == FieldType::AutoInc) {
            // Numbers of deleted records are never given again, as with the old AutoInc fields.
            sql += "INTEGER PRIMARY KEY AUTOINCREMENT";
            autoIncKey = true;
        } else {
            sql += sqlType(f.type);
        }
    }
    sql += ")";
    if (DbStatus s = exec(sql); !ok(s)) return s;
    // When any field is AutoInc, no unique index is made for key, whatever fields key lists. A key
    // of {"A","B"} on table T gives CREATE UNIQUE INDEX "T_key" ON "T" ("A", "B").
    if (!table.key.empty() && !autoIncKey) {
        std::string idx = "CREATE UNIQUE INDEX \"" + table.name + "_key\" ON \"" + table.name + "\" (";
        for (std::size_t i = 0; i < table.key.size(); ++i) idx += (i ? ", \"" : "\"") + table.key[i] + "\"";
        if (DbStatus s = exec(idx + ")"); !ok(s)) return s;
    }
    // Secondary indexes are non-unique and are named table_index.
    for (const IndexDef& ix : table.indexes) {
        std::string idx = "CREATE INDEX \"" + table.name + "_" + ix.name + "\" ON \"" + table.name + "\" (";
        for (std::size_t i = 0; i < ix.fields.size(); ++i) idx += (i ? ", \"" : "\"") + ix.fields[i] + "\"";
        if (DbStatus s = exec(idx + ")"); !ok(s)) return s;
    }
    return DbStatus::Ok;
}

// Stops at the first table that fails; tables created before it stay.
DbStatus TDatabase::createTables(Alias alias) {
    for (const TableDef* t : tablesOf(alias))
        if (DbStatus s = createTable(*t); !ok(s)) return s;
    return DbStatus::Ok;
}

// IMMEDIATE takes the write lock at once, so a competing writer makes begin itself return Busy
// once the busy timeout has run out, rather than a later write.
DbStatus TDatabase::begin() { return exec("BEGIN IMMEDIATE"); }
DbStatus TDatabase::commit() { return exec("COMMIT"); }
// The outcome is ignored, so a rollback with no open transaction is harmless.
void TDatabase::rollback() { (void)exec("ROLLBACK"); }

TDatabase::Stamp TDatabase::changeStamp() {
    Stamp stamp;
    stamp.localWrites = localWrites_;
    if (!db_) return stamp;
    if (!versionStmt_ &&
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &versionStmt_, nullptr) != SQLITE_OK)
        return stamp;
    if (sqlite3_step(versionStmt_) == SQLITE_ROW)
        stamp.dataVersion = static_cast<std::uint64_t>(sqlite3_column_int64(versionStmt_, 0));
    sqlite3_reset(versionStmt_);
    return stamp;
}

}  // namespace tessaro::db
