// Results of the table layer. Nothing in db/ throws across its interface: every operation that can
// fail returns a DbStatus, and describe() gives a short English text for logs and tests.
#pragma once

namespace tessaro::db {

enum class DbStatus {
    Ok = 0,
    CannotOpen,     // database file missing or not openable (see the message of the call)
    NoSuchTable,    // the table is not in the catalogue or not in this database
    NoSuchField,    // a field name that the table does not have
    NoSuchIndex,    // an index name other than "", "INAME", "IWKN" (as far as the table has them)
    FilterSyntax,   // a filter text outside the grammar of filter.h
    NotActive,      // the cursor is not open
    NoRecord,       // the operation needs a current record and there is none
    WrongState,     // edit/append while already editing, post/cancel while browsing
    KeyViolation,   // a second record with the same key
    ReadOnlyField,  // AutoInc fields and lookup fields cannot be set
    TypeMismatch,   // a value that does not fit the field (text in a number field, 40000 in a Short)
    Busy,           // another process held the database longer than the busy timeout
    IoError,        // the file could not be read or written
    SqlError,       // anything else SQLite reported
};

[[nodiscard]] const char* describe(DbStatus s);
[[nodiscard]] inline bool ok(DbStatus s) { return s == DbStatus::Ok; }

}  // namespace tessaro::db
