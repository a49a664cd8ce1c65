// TTable: a cursor on one table, with the operations the windows and the import program use.
//
//   TDatabase user;  user.open(userDir);
//   TTable list(user);
//   list.open("WKNListen.DB");
//   list.setFilter("ID=5"); list.setFiltered(true); list.setIndexName("INAME");
//   for (list.first(); !list.eof(); list.next()) use(list.value("WKN").asInt());
//
// View. The cursor shows the records that pass its filter (while filtering is on), in the order of its
// index: "" = the table's key, or the order of insertion for tables without a key (WKNListen), "INAME"
// and "IWKN" where the table has them. Record numbers count from 1 within that view; 0 = no record.
// The view follows changes: before every move and count the cursor checks whether this connection or
// another one (another cursor, thread or process) has changed the file, and if so reads the view again
// and stays on its record (or, when that record is gone, on the one that took its place).
//
// Editing. edit() or append() open a record buffer, setValue() fills it (Alpha texts are cut to the
// field's width), post() writes it and cancel() drops it. Moving while a changed buffer is open posts it
// first. After post() the cursor stands on the written record when it passes the filter. remove()
// deletes the current record; the cursor then stands on the record that followed it, or, when it was
// the last, on the new last one with eof() set.
//
// Threads: a cursor belongs to the thread of its TDatabase. Several cursors may share one TDatabase.
// Lookup fields (loName, loPlatz) are computed on reading through a function the owner hands in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/filter.h"
#include "db/schema.h"
#include "db/status.h"
#include "db/value.h"

namespace tessaro::db {

class TMemTable;

enum class TableState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // texts match when the field begins with the value
};

// A computed column: its value is fetch(key field's value), cut to width characters.
struct LookupField {
    std::string name;      // "loName"
    std::string keyField;  // "WKN"
    int width = 0;
    std::function<std::string(const Value& key)> fetch;
};

class TTable {
  public:
    explicit TTable(TDatabase& db) : db_(db) {}
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // Opens a table by name or file name ("WKNListen", "WKNListen.DB", "Limits.db").
    [[nodiscard]] DbStatus open(std::string_view table);
    void close();
    [[nodiscard]] bool active() const { return def_ != nullptr; }
    [[nodiscard]] const TableDef* definition() const { return def_; }
    [[nodiscard]] TableState state() const { return state_; }

    // The filter text is parsed at once; a text outside the grammar is refused and the old one kept.
    // It takes effect while filtering is on.
    [[nodiscard]] DbStatus setFilter(std::string_view text);
    [[nodiscard]] const std::string& filter() const { return filterText_; }
    [[nodiscard]] DbStatus setFiltered(bool on);
    [[nodiscard]] bool filtered() const { return filtered_; }
    [[nodiscard]] DbStatus setIndexName(std::string_view name);
    [[nodiscard]] const std::string& indexName() const { return indexName_; }

    // Navigation. first() on an empty view leaves bof() and eof() both true.
    DbStatus first();
    DbStatus last();
    DbStatus next();   // past the last record: eof() becomes true, the cursor stays on the last
    DbStatus prior();  // before the first: bof() becomes true, the cursor stays on the first
    DbStatus moveBy(int distance);
    [[nodiscard]] bool bof() const { return bof_; }
    [[nodiscard]] bool eof() const { return eof_; }
    [[nodiscard]] bool isEmpty();
    [[nodiscard]] int recordCount();
    [[nodiscard]] int recNo();  // 1-based position within the view, 0 when there is no record
    DbStatus setRecNo(int recNo);
    // Reads the view again now (a no-op when nothing has changed).
    DbStatus refresh();

    // Positions on the first record of the view (in its order) whose fields equal the values.
    // fields: one name or several joined by ';' ("WKN;Platz"). Returns false and stays put when none
    // matches.
    [[nodiscard]] bool locate(std::string_view fields, const std::vector<Value>& values,
                              LocateOptions options = {});

    // Field access by name: the current record, or the open buffer while editing.
    [[nodiscard]] Value value(std::string_view field);
    [[nodiscard]] DbStatus setValue(std::string_view field, const Value& v);

    DbStatus edit();
    DbStatus append();
    [[nodiscard]] DbStatus post();
    void cancel();
    [[nodiscard]] DbStatus remove();
    // Deletes every record of the table (not only those of the view), as emptying a table does.
    [[nodiscard]] DbStatus emptyTable();

    void addLookupField(LookupField field);
    // loName: the Name of WKNStamm for the record's WKN, read from the master database (which must
    // outlive the cursor and belong to the same thread), 30 characters.
    void addNameLookup(TDatabase& masterDb);
    // A column taken from an in-memory table: the `valueField` of its first row whose `tableKey`
    // equals the record's `keyField` ("loMeldung" of the import logs: Text of "loText" by Meldung).
    // The table must outlive the cursor.
    void addMemTableLookup(std::string name, std::string keyField, int width, const TMemTable& table,
                           std::string tableKey = "ID", std::string valueField = "Name");
    // loPlatz: the Name of the loPlatz lookup for the record's Platz, 8 characters.
    void addPlatzLookup(const TMemTable& loPlatz);

    [[nodiscard]] const std::string& lastError() const { return lastError_; }

  private:
    DbStatus requery();
    // After this cursor's own insert or delete: adjusts the view without reading it again when
    // nothing else changed the file since the view was read and the change's place is known.
    DbStatus afterOwnWrite(const TDatabase::Stamp& before, std::optional<std::int64_t> insertedRow,
                           std::optional<int> deletedPos, std::int64_t placeOn, int fallbackPos);
    DbStatus syncIfChanged();
    DbStatus load(int pos);
    DbStatus postIfEditing();
    void placeAfterRequery(std::optional<std::int64_t> rowid, int fallbackPos);
    [[nodiscard]] std::string orderClause() const;
    [[nodiscard]] std::string whereClause(std::vector<Value>& binds) const;
    [[nodiscard]] int fieldIndex(std::string_view name) const;
    DbStatus fail(DbStatus s, std::string text);

    TDatabase& db_;
    const TableDef* def_ = nullptr;
    std::string filterText_;
    ParsedFilter filterTree_;
    bool filtered_ = false;
    std::string indexName_;
    const IndexDef* index_ = nullptr;

    std::vector<std::int64_t> rows_;  // rowids of the view in order
    int pos_ = -1;                    // index into rows_, -1 = none
    bool bof_ = true;
    bool eof_ = true;
    TDatabase::Stamp stamp_;
    bool viewValid_ = false;

    std::vector<Value> current_;  // fields of the record at pos_
    std::vector<Value> buffer_;   // edit/insert buffer
    bool bufferChanged_ = false;
    TableState state_ = TableState::Inactive;

    sqlite3_stmt* loadStmt_ = nullptr;  // reads one record by rowid, prepared at the first read

    std::vector<LookupField> lookups_;
    std::string lastError_;
};

// The smallest positive list ID (1 to 999) that has no ListLayout record; 0 when all are taken.
[[nodiscard]] int smallestFreeListId(TDatabase& userDb);

}  // namespace tessaro::db
