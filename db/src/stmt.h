// A prepared statement that finalises itself, with the value binding and reading the table layer uses.
#pragma once

#include <sqlite3.h>

#include <string>

#include "db/schema.h"
#include "db/value.h"

namespace tessaro::db {

// Reads column i of the current row as a value of the field's kind.
inline Value columnValue(sqlite3_stmt* st, int i, FieldType type) {
    // The column's storage class decides and the field type only adjusts it: an integer read for
    // an Alpha or Memo field becomes decimal text, e.g. 42 gives "42", and text read for a Blob
    // field becomes its bytes. Floats and blobs come back as stored whatever the type.
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return Value();
        case SQLITE_INTEGER:
            if (type == FieldType::Alpha || type == FieldType::Memo)
                return Value(std::to_string(sqlite3_column_int64(st, i)));
            return Value(static_cast<long long>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(st, i));
        case SQLITE_BLOB: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
            const int n = sqlite3_column_bytes(st, i);
            return Value(Bytes(p, p + n));
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const int n = sqlite3_column_bytes(st, i);
            if (type == FieldType::Blob) return Value(Bytes(p, p + n));
            return Value(std::string(p, static_cast<std::size_t>(n)));
        }
    }
}

// Owns one prepared statement from construction to destruction and cannot be copied. A failed
// prepare does not throw: callers test ok() and read prepareResult() for the SQLite code.
class Stmt {
  public:
    Stmt(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Also false when prepare succeeded without a statement, as with empty SQL.
    [[nodiscard]] bool ok() const { return rc_ == SQLITE_OK && st_ != nullptr; }
    [[nodiscard]] int prepareResult() const { return rc_; }
    sqlite3_stmt* get() { return st_; }

    // SQLITE_TRANSIENT makes SQLite copy the data, which is needed because s and b are locals gone
    // when bind returns.
    void bind(int index, const Value& v) {
        if (v.isNull())
            sqlite3_bind_null(st_, index);
        else if (v.isInt())
            sqlite3_bind_int64(st_, index, v.asInt());
        else if (v.isDouble())
            sqlite3_bind_double(st_, index, v.asDouble());
        else if (v.isText()) {
            const std::string s = v.asString();
            sqlite3_bind_text(st_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            const Bytes b = v.asBytes();
            sqlite3_bind_blob(st_, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
    }
    int step() { return sqlite3_step(st_); }
    // Also clears the bindings, so every parameter must be bound again before the next step.
    void reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Value column(int i, FieldType type) { return columnValue(st_, i, type); }

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

}  // namespace tessaro::db
