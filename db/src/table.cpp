/*
 * TTable is a cursor over one catalogue table: open finds its TableDef, the view is the list of
 * rowids (rows_) that pass the optional filter in index or key order, and the current record is
 * loaded into current_ by rowid. Navigation, counts, locate, edit and remove first call
 * syncIfChanged, which compares the database change stamp with the one taken at the last requery
 * and rebuilds the view when it differs. After this cursor's own insert or delete, afterOwnWrite
 * patches rows_ in place when the stamp shows only that write, else it requeries. edit and append
 * fill buffer_, setValue converts values to the field's stored form, and post writes them; moving,
 * filtering or reindexing first posts a changed buffer and drops an unchanged one. Lookup fields
 * are read-only values fetched through callbacks keyed by a table field.
 */
#include "db/table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "db/mem_table.h"
#include "stmt.h"

namespace tessaro::db {
namespace {

// Date, Time and Logical count as integers here, so matches compares them by number, never as
// text.
bool isIntegerKind(FieldType t) {
    return t == FieldType::Long || t == FieldType::Short || t == FieldType::AutoInc || t == FieldType::Date ||
           t == FieldType::Time || t == FieldType::Logical;
}

// Converts a value to what the field stores; TypeMismatch when it does not fit.
DbStatus convertForField(const FieldDef& f, const Value& in, Value& out) {
    if (in.isNull()) {
        out = Value();
        return DbStatus::Ok;
    }
    switch (f.type) {
        // Alpha text is cut to the field width in characters rather than refused, so an over-long
        // value is stored shortened; Memo and Blob take any value in their own form.
        case FieldType::Alpha:
            out = Value(truncateChars(in.asString(), f.width));
            return DbStatus::Ok;
        case FieldType::Memo:
            out = Value(in.asString());
            return DbStatus::Ok;
        case FieldType::Blob:
            out = Value(in.asBytes());
            return DbStatus::Ok;
        case FieldType::Number:
            // Text must parse in full: "3.5" gives 3.5 and strtod skips leading spaces, but
            // "3.5x", "3.5 " or "" give TypeMismatch.
            if (in.isText()) {
                const std::string s = in.asString();
                char* end = nullptr;
                const double d = std::strtod(s.c_str(), &end);
                if (s.empty() || *end != '\0') return DbStatus::TypeMismatch;
                out = Value(d);
            } else {
                out = Value(in.asDouble());
            }
            return DbStatus::Ok;
        default:
            break;
    }
    std::int64_t n = 0;
    if (in.isText()) {
        const std::string s = in.asString();
        char* end = nullptr;
        // errno is cleared so that only this call's overflow counts: "99999999999999999999" sets
        // ERANGE and is refused.
        errno = 0;
        n = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0' || errno) return DbStatus::TypeMismatch;
    } else if (in.isDouble()) {
        const double d = in.asDouble();
        // Doubles are truncated toward zero, e.g. -2.7 gives -2; NaN, infinities and magnitudes
        // above 9.0e15 are refused before the cast.
        if (!std::isfinite(d) || std::abs(d) > 9.0e15) return DbStatus::TypeMismatch;
        n = static_cast<std::int64_t>(std::trunc(d));
    } else if (in.isInt()) {
        n = in.asInt();
    } else {
        return DbStatus::TypeMismatch;
    }
    // Short must fit 16 bits, so 40000 is refused; Logical turns any nonzero number into 1; Time
    // must lie in 0 to 24*3600*1000 - 1 = 86,399,999; the other integer types must fit 32 bits.
    switch (f.type) {
        case FieldType::Short:
            if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max())
                return DbStatus::TypeMismatch;
            break;
        case FieldType::Logical:
            n = n != 0 ? 1 : 0;
            break;
        case FieldType::Time:
            if (n < 0 || n >= 24LL * 3600 * 1000) return DbStatus::TypeMismatch;
            break;
        default:
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                return DbStatus::TypeMismatch;
    }
    out = Value(static_cast<long long>(n));
    return DbStatus::Ok;
}

// Integer kinds convert the wanted value by the same rules as setValue, so "7" matches a stored 7
// and a wanted value that fails to convert matches nothing. Number compares doubles exactly. Other
// types compare as strings, folded when caseInsensitive, and partialKey makes it a prefix test,
// e.g. "ab" matches "abc" but not "xabc". The options have no effect on integer and Number fields.
bool matches(const FieldDef& f, const Value& stored, const Value& wanted, LocateOptions o) {
    if (isIntegerKind(f.type)) {
        if (wanted.isNull()) return stored.isNull();
        Value w;
        if (!ok(convertForField(f, wanted, w))) return false;
        return stored.asInt() == w.asInt();
    }
    if (f.type == FieldType::Number) return stored.asDouble() == wanted.asDouble();
    std::string a = stored.asString();
    std::string b = wanted.asString();
    if (o.caseInsensitive) {
        a = foldCase(a);
        b = foldCase(b);
    }
    if (o.partialKey) return a.compare(0, b.size(), b) == 0;
    return a == b;
}

}  // namespace

// Keeps the text for lastError_ and passes the status through, so callers can write return
// fail(...).
DbStatus TTable::fail(DbStatus s, std::string text) {
    lastError_ = std::move(text);
    return s;
}

// Calls close first, so a pending edit on the previous table is dropped, not posted. hasTable then
// checks that the table exists in this database, not only in the catalogue.
DbStatus TTable::open(std::string_view table) {
    close();
    if (!db_.isOpen()) return fail(DbStatus::NotActive, "database not open");
    const TableDef* def = findTable(table);
    if (!def) return fail(DbStatus::NoSuchTable, "unknown table " + std::string(table));
    if (!db_.hasTable(*def))
        return fail(DbStatus::NoSuchTable, "table " + def->name + " missing in " + db_.path());
    def_ = def;
    state_ = TableState::Browse;
    // Marks the view stale so the first() below builds it through syncIfChanged.
    viewValid_ = false;
    // Filter and index outlive a close; they are taken again for this table (and dropped when it
    // does not have their fields or index).
    index_ = indexName_.empty() ? nullptr : def_->index(indexName_);
    if (!index_) indexName_.clear();
    filterTree_ = parseFilter(filterText_, *def_);
    if (!ok(filterTree_.status)) {
        filterTree_ = ParsedFilter{};
        filterText_.clear();
    }
    return first();
}

TTable::~TTable() { close(); }

// Drops an unposted buffer without writing it. filtered_, the filter text, the index name and the
// lookup fields are kept for the next open.
void TTable::close() {
    sqlite3_finalize(loadStmt_);
    loadStmt_ = nullptr;
    def_ = nullptr;
    state_ = TableState::Inactive;
    rows_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
    viewValid_ = false;
    current_.clear();
    buffer_.clear();
}

// The text is parsed before anything changes, so a bad filter leaves the old one and the cursor
// untouched. A new filter is stored even while filtering is off and takes effect on
// setFiltered(true); while on, the cursor goes to the first record.
DbStatus TTable::setFilter(std::string_view text) {
    if (!def_) return DbStatus::NotActive;
    ParsedFilter parsed = parseFilter(text, *def_);
    if (!ok(parsed.status)) return fail(parsed.status, parsed.error);
    (void)postIfEditing();
    filterTree_ = std::move(parsed);
    filterText_ = std::string(text);
    if (!filtered_) return DbStatus::Ok;
    viewValid_ = false;
    return first();
}

// No requery when the setting is unchanged; any switch sends the cursor to the first record of the
// new view instead of keeping its record.
DbStatus TTable::setFiltered(bool on) {
    if (!def_) return DbStatus::NotActive;
    if (on == filtered_) return DbStatus::Ok;
    (void)postIfEditing();
    filtered_ = on;
    viewValid_ = false;
    return first();
}

// An empty name returns to key order; an unknown name fails before the pending edit is posted or
// anything else changes.
DbStatus TTable::setIndexName(std::string_view name) {
    if (!def_) return DbStatus::NotActive;
    const IndexDef* ix = nullptr;
    if (!name.empty()) {
        ix = def_->index(name);
        if (!ix)
            return fail(DbStatus::NoSuchIndex, "table " + def_->name + " has no index " + std::string(name));
    }
    (void)postIfEditing();
    index_ = ix;
    indexName_ = ix ? ix->name : std::string();
    // The cursor keeps its record in the new order.
    const std::optional<std::int64_t> keep = pos_ >= 0 ? std::optional(rows_[pos_]) : std::nullopt;
    if (DbStatus s = requery(); !ok(s)) return s;
    // If the kept record is no longer in the view, the cursor goes to the first row.
    placeAfterRequery(keep, 0);
    return DbStatus::Ok;
}

// Always ends with rowid so equal keys keep a fixed order. Example: WKNStamm with index INAME
// gives ORDER BY "Name" COLLATE NOCASE, rowid; Limits, with no key and no index, orders by rowid
// alone.
std::string TTable::orderClause() const {
    const std::vector<std::string>& fields = index_ ? index_->fields : def_->key;
    std::string sql = " ORDER BY ";
    for (const std::string& f : fields) {
        const FieldDef* fd = def_->field(f);
        // Names order as the old tables did: ignoring case.
        if (fd && fd->type == FieldType::Alpha)
            sql += "\"" + f + "\" COLLATE NOCASE, ";
        else
            sql += "\"" + f + "\", ";
    }
    return sql + "rowid";
}

// Appends the filter's bind values to binds in placeholder order; callers bind them after any
// parameters of their own.
std::string TTable::whereClause(std::vector<Value>& binds) const {
    if (!filtered_ || filterTree_.empty) return {};
    return " WHERE " + filterToSql(filterTree_.root, binds);
}

// The stamp is taken before the SELECT, so a change landing during or after it differs from stamp_
// at the next syncIfChanged.
DbStatus TTable::requery() {
    std::vector<Value> binds;
    const std::string sql = "SELECT rowid FROM \"" + def_->name + "\"" + whereClause(binds) + orderClause();
    stamp_ = db_.changeStamp();
    Stmt st(db_.handle(), sql);
    if (!st.ok()) return fail(db_.fail(st.prepareResult()), db_.lastError());
    for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    rows_.clear();
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) rows_.push_back(sqlite3_column_int64(st.get(), 0));
    // Clearing viewValid_ makes the next syncIfChanged query again instead of trusting a partial
    // rows_.
    if (rc != SQLITE_DONE) {
        viewValid_ = false;
        return fail(db_.fail(rc), db_.lastError());
    }
    viewValid_ = true;
    return DbStatus::Ok;
}

// current_ is reset to nulls first, so a position outside rows_ leaves an all-null record with
// pos_ -1. The statement that reads all fields by rowid is prepared once per open and reused until
// close finalises it.
DbStatus TTable::load(int pos) {
    current_.assign(def_->fields.size(), Value());
    if (pos < 0 || pos >= static_cast<int>(rows_.size())) {
        pos_ = -1;
        return DbStatus::NoRecord;
    }
    if (!loadStmt_) {
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < def_->fields.size(); ++i)
            sql += (i ? ", \"" : "\"") + def_->fields[i].name + "\"";
        sql += " FROM \"" + def_->name + "\" WHERE rowid = ?";
        const int prc = sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &loadStmt_, nullptr);
        if (prc != SQLITE_OK) return fail(db_.fail(prc), db_.lastError());
    }
    sqlite3_stmt* st = loadStmt_;
    sqlite3_bind_int64(st, 1, rows_[pos]);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return fail(db_.fail(rc), db_.lastError());
        // The record went away under us: read the view again and take the one now at this place.
        if (DbStatus s = requery(); !ok(s)) return s;
        // Takes the record now at the same place, or the new last one: a cursor at position 9
        // whose view shrank from 10 rows to 8 loads position 7.
        pos_ = rows_.empty() ? -1 : std::min<int>(pos, static_cast<int>(rows_.size()) - 1);
        return pos_ >= 0 ? load(pos_) : DbStatus::NoRecord;
    }
    for (std::size_t i = 0; i < def_->fields.size(); ++i)
        current_[i] = columnValue(st, static_cast<int>(i), def_->fields[i].type);
    sqlite3_reset(st);
    pos_ = pos;
    return DbStatus::Ok;
}

// Prefers the record with rowid; if it left the view, fallbackPos is clamped into range, e.g. 5
// with 3 rows gives 2. With an empty view the record is all null and both bof_ and eof_ are set.
void TTable::placeAfterRequery(std::optional<std::int64_t> rowid, int fallbackPos) {
    int pos = -1;
    if (rowid) {
        auto it = std::find(rows_.begin(), rows_.end(), *rowid);
        if (it != rows_.end()) pos = static_cast<int>(it - rows_.begin());
    }
    if (pos < 0 && !rows_.empty()) pos = std::clamp(fallbackPos, 0, static_cast<int>(rows_.size()) - 1);
    if (pos < 0) {
        pos_ = -1;
        current_.assign(def_->fields.size(), Value());
        bof_ = eof_ = true;
        return;
    }
    (void)load(pos);
    bof_ = eof_ = false;
}

DbStatus TTable::afterOwnWrite(const TDatabase::Stamp& before, std::optional<std::int64_t> insertedRow,
                               std::optional<int> deletedPos, std::int64_t placeOn, int fallbackPos) {
    const TDatabase::Stamp now = db_.changeStamp();
    // Only when the view was current and nobody but this write changed the file since.
    bool adjusted = false;
    // Example: before.localWrites 4 and now 5 allows patching rows_; 6 means another local write
    // since, and any change of dataVersion means another connection wrote, both forcing a full
    // requery.
    if (viewValid_ && before == stamp_ && now.dataVersion == before.dataVersion &&
        now.localWrites == before.localWrites + 1) {
        if (deletedPos && *deletedPos >= 0 && *deletedPos < static_cast<int>(rows_.size())) {
            rows_.erase(rows_.begin() + *deletedPos);
            adjusted = true;
        } else if (insertedRow && !index_ && def_->key.empty() &&
                   (rows_.empty() || *insertedRow > rows_.back())) {
            // In the order of insertion a new record comes last, if it passes the filter at all.
            bool passes = true;
            // With a filter, one SELECT checks whether the new row passes; if it cannot be
            // prepared or the step fails, adjusted stays false and a full requery follows.
            if (filtered_ && !filterTree_.empty) {
                std::vector<Value> binds;
                const std::string sql = "SELECT 1 FROM \"" + def_->name + "\" WHERE rowid = ? AND " +
                                        filterToSql(filterTree_.root, binds);
                Stmt st(db_.handle(), sql);
                if (st.ok()) {
                    st.bind(1, Value(static_cast<long long>(*insertedRow)));
                    for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 2), binds[i]);
                    const int rc = st.step();
                    passes = rc == SQLITE_ROW;
                    adjusted = rc == SQLITE_ROW || rc == SQLITE_DONE;
                }
            } else {
                adjusted = true;
            }
            if (adjusted && passes) rows_.push_back(*insertedRow);
        }
    }
    if (adjusted)
        stamp_ = now;
    else if (DbStatus s = requery(); !ok(s))
        return s;
    // A negative placeOn means no record to prefer: after a delete the fallback position then
    // holds the record that followed the deleted one.
    placeAfterRequery(placeOn >= 0 ? std::optional(placeOn) : std::nullopt, fallbackPos);
    return DbStatus::Ok;
}

// Keeps the current record by rowid, else its old position. bof_ and eof_ are restored only when a
// record was found, so a cursor that had run past the end stays at eof after another cursor's
// write.
DbStatus TTable::syncIfChanged() {
    if (!def_) return DbStatus::NotActive;
    if (viewValid_ && db_.changeStamp() == stamp_) return DbStatus::Ok;
    const std::optional<std::int64_t> keep =
        pos_ >= 0 && pos_ < static_cast<int>(rows_.size()) ? std::optional(rows_[pos_]) : std::nullopt;
    const int oldPos = pos_;
    const bool oldBof = bof_, oldEof = eof_;
    if (DbStatus s = requery(); !ok(s)) return s;
    placeAfterRequery(keep, oldPos);
    if (pos_ >= 0) {
        bof_ = oldBof;
        eof_ = oldEof;
    }
    return DbStatus::Ok;
}

DbStatus TTable::refresh() {
    if (!def_) return DbStatus::NotActive;
    viewValid_ = false;
    return syncIfChanged();
}

// An edit or append with no setValue since is cancelled, not posted, so moving off a record after
// edit() writes nothing.
DbStatus TTable::postIfEditing() {
    if (state_ != TableState::Edit && state_ != TableState::Insert) return DbStatus::Ok;
    if (!bufferChanged_) {
        cancel();
        return DbStatus::Ok;
    }
    return post();
}

// bof_ is always set; eof_ only when the view is empty.
DbStatus TTable::first() {
    if (!def_) return DbStatus::NotActive;
    if (DbStatus s = postIfEditing(); !ok(s)) return s;
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    bof_ = true;
    if (rows_.empty()) {
        pos_ = -1;
        eof_ = true;
        current_.assign(def_->fields.size(), Value());
        return DbStatus::Ok;
    }
    eof_ = false;
    return load(0);
}

DbStatus TTable::last() {
    if (!def_) return DbStatus::NotActive;
    if (DbStatus s = postIfEditing(); !ok(s)) return s;
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    eof_ = true;
    if (rows_.empty()) {
        pos_ = -1;
        bof_ = true;
        current_.assign(def_->fields.size(), Value());
        return DbStatus::Ok;
    }
    bof_ = false;
    return load(static_cast<int>(rows_.size()) - 1);
}

DbStatus TTable::next() { return moveBy(1); }
DbStatus TTable::prior() { return moveBy(-1); }

// Steps past either end stop on the last or first record and set eof_ or bof_: with 5 rows at
// position 3, moveBy(4) targets 7 and loads position 4 with eof_ set; a record already there is
// not reloaded. Without a record the step counts from position 0.
DbStatus TTable::moveBy(int distance) {
    if (!def_) return DbStatus::NotActive;
    if (DbStatus s = postIfEditing(); !ok(s)) return s;
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    const int n = static_cast<int>(rows_.size());
    if (n == 0) {
        bof_ = eof_ = true;
        return DbStatus::Ok;
    }
    if (distance == 0) return DbStatus::Ok;
    const int from = pos_ < 0 ? 0 : pos_;
    const long target = static_cast<long>(from) + distance;
    bof_ = eof_ = false;
    if (target >= n) {
        eof_ = true;
        return pos_ == n - 1 ? DbStatus::Ok : load(n - 1);
    }
    if (target < 0) {
        bof_ = true;
        return pos_ == 0 ? DbStatus::Ok : load(0);
    }
    return load(static_cast<int>(target));
}

bool TTable::isEmpty() { return recordCount() == 0; }

int TTable::recordCount() {
    if (!ok(syncIfChanged())) return 0;
    return static_cast<int>(rows_.size());
}

// 1-based; 0 while inserting, without a record, or when the sync fails.
int TTable::recNo() {
    if (state_ == TableState::Insert) return 0;
    if (!ok(syncIfChanged())) return 0;
    return pos_ + 1;
}

// Takes a 1-based number; out of range gives NoRecord and leaves the cursor where it is.
DbStatus TTable::setRecNo(int recNo) {
    if (!def_) return DbStatus::NotActive;
    if (DbStatus s = postIfEditing(); !ok(s)) return s;
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    if (recNo < 1 || recNo > static_cast<int>(rows_.size())) return DbStatus::NoRecord;
    bof_ = eof_ = false;
    return load(recNo - 1);
}

int TTable::fieldIndex(std::string_view name) const {
    if (!def_) return -1;
    for (std::size_t i = 0; i < def_->fields.size(); ++i)
        if (equalsIgnoreCase(def_->fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Names are a semicolon list with one value each, in order. The rows of the current view are read
// in its order and compared through matches rather than in SQL, and the first match becomes the
// current record. With no match, a bad field or a failed prepare, false is returned and the cursor
// stays, though a pending edit has already been posted.
bool TTable::locate(std::string_view fields, const std::vector<Value>& values, LocateOptions options) {
    if (!def_) return false;
    if (!ok(postIfEditing()) || !ok(syncIfChanged())) return false;
    const std::vector<std::string> names = splitFieldList(fields);
    if (names.empty() || names.size() != values.size()) return false;
    std::vector<int> idx;
    std::string sql = "SELECT rowid";
    for (const std::string& n : names) {
        const int i = fieldIndex(n);
        if (i < 0) {
            lastError_ = "no field " + n;
            return false;
        }
        idx.push_back(i);
        sql += ", \"" + def_->fields[i].name + "\"";
    }
    std::vector<Value> binds;
    sql += " FROM \"" + def_->name + "\"" + whereClause(binds) + orderClause();
    Stmt st(db_.handle(), sql);
    if (!st.ok()) return false;
    for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    while (st.step() == SQLITE_ROW) {
        bool all = true;
        for (std::size_t k = 0; k < idx.size() && all; ++k) {
            const FieldDef& f = def_->fields[idx[k]];
            all = matches(f, st.column(static_cast<int>(k + 1), f.type), values[k], options);
        }
        if (!all) continue;
        const std::int64_t rowid = sqlite3_column_int64(st.get(), 0);
        auto it = std::find(rows_.begin(), rows_.end(), rowid);
        if (it == rows_.end()) return false;
        bof_ = eof_ = false;
        return ok(load(static_cast<int>(it - rows_.begin())));
    }
    return false;
}

// Lookup fields are checked first, so one named like a table field hides it. The key is read
// through value, so during an edit it follows the unposted key. No sync happens here: the value is
// that of the last load.
Value TTable::value(std::string_view field) {
    if (!def_) return Value();
    for (const LookupField& l : lookups_) {
        if (equalsIgnoreCase(l.name, field)) {
            const Value key = value(l.keyField);
            return Value(truncateChars(l.fetch ? l.fetch(key) : std::string(), l.width));
        }
    }
    const int i = fieldIndex(field);
    if (i < 0) return Value();
    if (state_ == TableState::Edit || state_ == TableState::Insert) return buffer_[i];
    if (pos_ < 0) return Value();
    return current_[i];
}

// Checks in this order: lookup field, unknown field, state, AutoInc, conversion. A failing value
// leaves the buffer as it was; any accepted value marks the buffer changed, even one equal to the
// stored value.
DbStatus TTable::setValue(std::string_view field, const Value& v) {
    if (!def_) return DbStatus::NotActive;
    for (const LookupField& l : lookups_)
        if (equalsIgnoreCase(l.name, field)) return fail(DbStatus::ReadOnlyField, "lookup field " + l.name);
    const int i = fieldIndex(field);
    if (i < 0) return fail(DbStatus::NoSuchField, "no field " + std::string(field) + " in " + def_->name);
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        return fail(DbStatus::WrongState, "not editing");
    const FieldDef& f = def_->fields[i];
    if (f.type == FieldType::AutoInc)
        return fail(DbStatus::ReadOnlyField, f.name + " is assigned by the table");
    Value converted;
    if (DbStatus s = convertForField(f, v, converted); !ok(s))
        return fail(s, "value " + v.asString() + " does not fit " + f.name);
    buffer_[i] = std::move(converted);
    bufferChanged_ = true;
    return DbStatus::Ok;
}

// During an insert this returns WrongState without setting lastError_.
DbStatus TTable::edit() {
    if (!def_) return DbStatus::NotActive;
    if (state_ == TableState::Edit) return DbStatus::Ok;
    if (state_ == TableState::Insert) return DbStatus::WrongState;
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    if (pos_ < 0) return fail(DbStatus::NoRecord, "no record to edit");
    if (DbStatus s = load(pos_); !ok(s)) return s;  // the newest content, another cursor may have changed it
    buffer_ = current_;
    bufferChanged_ = false;
    state_ = TableState::Edit;
    return DbStatus::Ok;
}

// pos_ is left alone, so a cancel returns to the record the cursor was on; recNo reads 0 until the
// insert is posted or cancelled.
DbStatus TTable::append() {
    if (!def_) return DbStatus::NotActive;
    if (DbStatus s = postIfEditing(); !ok(s)) return s;
    buffer_.assign(def_->fields.size(), Value());
    bufferChanged_ = false;
    state_ = TableState::Insert;
    return DbStatus::Ok;
}

// Writes every non-AutoInc column from the buffer, in field order to match the placeholders; an
// UPDATE binds the rowid after them. The stamp is read before the step so afterOwnWrite can tell
// whether only this write, counted by noteWrite, happened since the last requery.
DbStatus TTable::post() {
    if (!def_) return DbStatus::NotActive;
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        return fail(DbStatus::WrongState, "nothing to post");
    std::vector<int> cols;
    for (std::size_t i = 0; i < def_->fields.size(); ++i)
        if (def_->fields[i].type != FieldType::AutoInc) cols.push_back(static_cast<int>(i));
    std::string sql;
    if (state_ == TableState::Insert) {
        sql = "INSERT INTO \"" + def_->name + "\" (";
        std::string marks;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            sql += (k ? ", \"" : "\"") + def_->fields[cols[k]].name + "\"";
            marks += k ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
    } else {
        if (pos_ < 0) return fail(DbStatus::NoRecord, "record gone");
        sql = "UPDATE \"" + def_->name + "\" SET ";
        for (std::size_t k = 0; k < cols.size(); ++k)
            sql += (k ? ", \"" : "\"") + def_->fields[cols[k]].name + "\" = ?";
        sql += " WHERE rowid = ?";
    }
    Stmt st(db_.handle(), sql);
    if (!st.ok()) return fail(db_.fail(st.prepareResult()), db_.lastError());
    for (std::size_t k = 0; k < cols.size(); ++k) st.bind(static_cast<int>(k + 1), buffer_[cols[k]]);
    const std::int64_t editedRow = pos_ >= 0 ? rows_[pos_] : 0;
    const TDatabase::Stamp before = db_.changeStamp();
    if (state_ == TableState::Edit)
        st.bind(static_cast<int>(cols.size() + 1), Value(static_cast<long long>(editedRow)));
    const int rc = st.step();
    if (rc != SQLITE_DONE) return fail(db_.fail(rc), db_.lastError());
    if (state_ == TableState::Edit && sqlite3_changes(db_.handle()) == 0) {
        // Another cursor or program deleted the record while it was being edited.
        cancel();
        (void)refresh();
        return fail(DbStatus::NoRecord, "the record was deleted meanwhile");
    }
    const bool inserted = state_ == TableState::Insert;
    const std::int64_t rowid = inserted ? sqlite3_last_insert_rowid(db_.handle()) : editedRow;
    db_.noteWrite();
    state_ = TableState::Browse;
    bufferChanged_ = false;
    buffer_.clear();
    // An insert is placed on its new rowid, or at the old position when the filter keeps it out of
    // the view.
    if (inserted) return afterOwnWrite(before, rowid, std::nullopt, rowid, pos_);
    // An edit may move the record in the order or out of the view.
    const int oldPos = pos_;
    if (DbStatus s = requery(); !ok(s)) return s;
    placeAfterRequery(rowid, oldPos);
    return DbStatus::Ok;
}

void TTable::cancel() {
    if (state_ == TableState::Edit || state_ == TableState::Insert) state_ = TableState::Browse;
    buffer_.clear();
    bufferChanged_ = false;
}

// During an insert this only discards the new record. Otherwise a pending edit is cancelled, not
// posted, before the delete, and the fallback to the old position puts the cursor on the record
// that followed.
DbStatus TTable::remove() {
    if (!def_) return DbStatus::NotActive;
    if (state_ == TableState::Insert) {
        cancel();
        return DbStatus::Ok;
    }
    cancel();
    if (DbStatus s = syncIfChanged(); !ok(s)) return s;
    if (pos_ < 0) return fail(DbStatus::NoRecord, "no record to delete");
    Stmt st(db_.handle(), "DELETE FROM \"" + def_->name + "\" WHERE rowid = ?");
    if (!st.ok()) return fail(db_.fail(st.prepareResult()), db_.lastError());
    st.bind(1, Value(static_cast<long long>(rows_[pos_])));
    const TDatabase::Stamp before = db_.changeStamp();
    const int rc = st.step();
    if (rc != SQLITE_DONE) return fail(db_.fail(rc), db_.lastError());
    db_.noteWrite();
    const bool wasLast = pos_ == static_cast<int>(rows_.size()) - 1;
    if (DbStatus s = afterOwnWrite(before, std::nullopt, pos_, -1, pos_); !ok(s)) return s;
    // After the last record the cursor stands on the new last one, at the end: loops that delete
    // while walking end there.
    if (wasLast) eof_ = true;
    return DbStatus::Ok;
}

// Deletes every row, filter or not, then lands on the now empty view through first().
DbStatus TTable::emptyTable() {
    if (!def_) return DbStatus::NotActive;
    cancel();
    if (DbStatus s = db_.exec("DELETE FROM \"" + def_->name + "\""); !ok(s)) return fail(s, db_.lastError());
    db_.noteWrite();
    return first();
}

// Duplicate names are kept, but value and setValue stop at the first, so the earliest lookup of a
// name wins.
void TTable::addLookupField(LookupField field) { lookups_.push_back(std::move(field)); }

// The statement is prepared once on masterDb and shared with the callback, so it lives as long as
// the lookup; masterDb must stay open that long. A null key gives empty text, and the statement is
// reset before and after each use.
void TTable::addNameLookup(TDatabase& masterDb) {
    auto st =
        std::make_shared<Stmt>(masterDb.handle(), "SELECT \"Name\" FROM \"WKNStamm\" WHERE \"WKN\" = ?");
    addLookupField({"loName", "WKN", 30, [st](const Value& key) -> std::string {
                        if (!st->ok() || key.isNull()) return {};
                        st->reset();
                        st->bind(1, Value(static_cast<long long>(key.asInt())));
                        std::string name;
                        if (st->step() == SQLITE_ROW) name = st->column(0, FieldType::Alpha).asString();
                        st->reset();
                        return name;
                    }});
}

// table is captured by reference and must outlive this cursor's lookups. The key is turned into an
// integer before the search; no matching row gives empty text.
void TTable::addMemTableLookup(std::string name, std::string keyField, int width, const TMemTable& table,
                               std::string tableKey, std::string valueField) {
    addLookupField(
        {std::move(name), std::move(keyField), width,
         [&table, tableKey = std::move(tableKey), valueField = std::move(valueField)](const Value& key) {
             if (key.isNull()) return std::string();
             const auto row = table.locate(tableKey, {Value(static_cast<long long>(key.asInt()))});
             return row ? table.value(*row, valueField).asString() : std::string();
         }});
}

void TTable::addPlatzLookup(const TMemTable& loPlatz) { addMemTableLookup("loPlatz", "Platz", 8, loPlatz); }

// Walks the used IDs upward from kFirstUserListId: an ID equal to the candidate raises it and the
// first gap ends the walk, so with first, first+1 and first+3 taken it returns first+2. 0 means
// none is free up to kLastUserListId or the query failed to prepare.
int smallestFreeListId(TDatabase& userDb) {
    Stmt st(userDb.handle(),
            "SELECT \"ID\" FROM \"ListLayout\" WHERE \"ID\" BETWEEN 1 AND 999 ORDER BY \"ID\"");
    if (!st.ok()) return 0;
    int candidate = kFirstUserListId;
    while (st.step() == SQLITE_ROW) {
        const int id = sqlite3_column_int(st.get(), 0);
        if (id > candidate) break;
        if (id == candidate) ++candidate;
    }
    return candidate <= kLastUserListId ? candidate : 0;
}

}  // namespace tessaro::db
