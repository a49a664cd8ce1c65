/*
 * Keeps a table in memory as rows of Values, loaded from and saved to a tab-separated text with a
 * header line of field names. The field list comes from a known definition or a given list, and
 * knownFields_ marks where it ends. Columns of a file with names not in that list become extra
 * Memo fields, which each load cuts off again before reading. Cells are turned into typed values
 * by fromText and back by toText, while convert checks values coming in through setValue and
 * locate. save writes the whole text through replaceFileAtomically.
 */
#include "db/mem_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/day_number.h"
#include "platform/file_replace.h"
#include "platform/text_table.h"

namespace tessaro::db {
namespace {

// Text of a stored value in the file.
std::string toText(const FieldDef& f, const Value& v) {
    // Null becomes an empty cell, a date becomes dd.mm.yyyy, and a number uses %.15g, so 0.1 is
    // written "0.1" and 1e20 "1e+20".
    if (v.isNull()) return {};
    switch (f.type) {
        case FieldType::Date:
            return formatDay(static_cast<DayNumber>(v.asInt()), "dd.mm.yyyy");
        case FieldType::Number: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.15g", v.asDouble());
            return buf;
        }
        default:
            return v.asString();
    }
}

// Value of a field's text in the file; an unreadable number reads as empty.
Value fromText(const FieldDef& f, const std::string& text) {
    // An empty cell reads as null. Text is cut to the field's width in characters, and a width of
    // 0 or less means no practical limit. The number kinds must consume the whole cell: "1,5" and
    // "12abc" read as null, and so does an integer that overflows (errno ERANGE).
    if (text.empty()) return Value();
    switch (f.type) {
        case FieldType::Alpha:
        case FieldType::Memo:
            return Value(truncateChars(text, f.width > 0 ? f.width : 1 << 30));
        case FieldType::Blob:
            return Value(Bytes(text.begin(), text.end()));
        case FieldType::Date: {
            DayNumber d = 0;
            if (parseDay(text, d)) return Value(static_cast<long long>(d));
            return Value();
        }
        case FieldType::Number: {
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            return *end == '\0' ? Value(d) : Value();
        }
        default: {
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(text.c_str(), &end, 10);
            if (*end != '\0' || errno) return Value();
            return Value(n);
        }
    }
}

}  // namespace

// A file name without a definition leaves no known fields, so every column of a loaded file
// becomes an extra field.
TMemTable::TMemTable(std::string_view fileName) {
    if (const MemTableDef* def = findMemTable(fileName)) fields_ = def->fields;
    knownFields_ = static_cast<int>(fields_.size());
    // "abo.dat" holds the subscription key: only its owner may read it, from its first write on.
    if (equalsIgnoreCase(fileName, kAboFile)) newFileBits_ = 0600;
}

TMemTable::TMemTable(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
    knownFields_ = static_cast<int>(fields_.size());
}

int TMemTable::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (equalsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Rows and extra fields are dropped before the file is opened, so a failed load leaves an empty
// table. Error texts are prefixed with the path.
DbStatus TMemTable::load(const std::string& path) {
    rows_.clear();
    fields_.resize(knownFields_);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        lastError_ = path + ": " + std::strerror(errno);
        return DbStatus::IoError;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        lastError_ = path + ": read error";
        return DbStatus::IoError;
    }
    const DbStatus s = loadText(text.str());
    if (!ok(s)) lastError_ = path + ": " + lastError_;
    return s;
}

DbStatus TMemTable::loadText(std::string_view text) {
    rows_.clear();
    fields_.resize(knownFields_);
    TextTable table;
    if (!parseTextTable(text, table)) {
        lastError_ = "no header line";
        return DbStatus::IoError;
    }
    // Column of the file -> field of the table (unknown names become extra text fields).
    std::vector<int> map;
    // Columns are matched to fields by name regardless of case. A repeated name maps to the same
    // field, and the later cell wins.
    for (const std::string& name : table.fields) {
        int i = fieldIndex(name);
        if (i < 0) {
            fields_.push_back({name, FieldType::Memo, 0});
            i = static_cast<int>(fields_.size()) - 1;
        }
        map.push_back(i);
    }
    for (const auto& cells : table.rows) {
        // Each row is sized to all fields, extras included. Cells beyond the header are ignored,
        // and missing cells stay null.
        std::vector<Value> row(fields_.size());
        for (std::size_t c = 0; c < cells.size() && c < map.size(); ++c)
            row[map[c]] = fromText(fields_[map[c]], cells[c]);
        rows_.push_back(std::move(row));
    }
    return DbStatus::Ok;
}

// The header lists the extra fields too, so columns unknown to the definition survive a load and
// save.
std::string TMemTable::text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        out << (i ? "\t" : "") << escapeTextField(fields_[i].name);
    out << '\n';
    for (const auto& row : rows_) {
        std::string line;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            line += (i ? "\t" : "") + escapeTextField(toText(fields_[i], i < row.size() ? row[i] : Value()));
        // A blank line is no record to a reader: the empty record of a one-column table is a lone tab
        // (its second, unnamed cell is ignored).
        out << (line.empty() ? "\t" : line) << '\n';
    }
    return out.str();
}

// An existing file's mode is kept via keepModeOr, and newFileBits_ applies to a new file (0600 for
// the subscription file).
DbStatus TMemTable::save(const std::string& path) const {
    if (const int err = replaceFileAtomically(path, text(), keepModeOr(newFileBits_)); err != 0) {
        lastError_ = path + ": " + std::strerror(err);
        return DbStatus::IoError;
    }
    return DbStatus::Ok;
}

// An unknown field or a row out of range gives null, never an error.
Value TMemTable::value(int row, std::string_view field) const {
    const int i = fieldIndex(field);
    if (i < 0 || row < 0 || row >= recordCount()) return Value();
    const auto& r = rows_[row];
    return i < static_cast<int>(r.size()) ? r[i] : Value();
}

// Null passes through for every type. Integer kinds read text as a Long, and a non-finite double
// is refused. A Short outside -32768..32767 gets TypeMismatch, so setValue stores nothing: "42"
// stores 42, while 40000 fails. Logical becomes true or false.
Value TMemTable::convert(const FieldDef& f, const Value& v, DbStatus& status) const {
    status = DbStatus::Ok;
    if (v.isNull()) return v;
    switch (f.type) {
        case FieldType::Alpha:
            return Value(truncateChars(v.asString(), f.width));
        case FieldType::Memo:
            return Value(v.asString());
        case FieldType::Blob:
            return Value(v.asBytes());
        case FieldType::Number:
            if (v.isText()) {
                Value parsed = fromText(f, v.asString());
                if (parsed.isNull()) status = DbStatus::TypeMismatch;
                return parsed;
            }
            return Value(v.asDouble());
        default: {
            Value n = v.isText() ? fromText(FieldDef{f.name, FieldType::Long, 0}, v.asString())
                                 : Value(static_cast<long long>(v.asInt()));
            if (n.isNull() || (v.isDouble() && !std::isfinite(v.asDouble()))) {
                status = DbStatus::TypeMismatch;
                return Value();
            }
            const long long x = n.asInt();
            if (f.type == FieldType::Short && (x < -32768 || x > 32767)) status = DbStatus::TypeMismatch;
            if (f.type == FieldType::Logical) return Value(x != 0);
            return n;
        }
    }
}

// The field is checked before the row, so an unknown field reports NoSuchField even for a bad row.
// A row shorter than the field list is widened first.
DbStatus TMemTable::setValue(int row, std::string_view field, const Value& v) {
    const int i = fieldIndex(field);
    if (i < 0) return DbStatus::NoSuchField;
    if (row < 0 || row >= recordCount()) return DbStatus::NoRecord;
    DbStatus s;
    Value converted = convert(fields_[i], v, s);
    if (!ok(s)) return s;
    auto& r = rows_[row];
    if (static_cast<int>(r.size()) <= i) r.resize(fields_.size());
    r[i] = std::move(converted);
    return DbStatus::Ok;
}

// The new row is all null and is always the last; its index is returned.
int TMemTable::append() {
    rows_.emplace_back(fields_.size());
    return recordCount() - 1;
}

// A row out of range is ignored; the rows after a removed one move down by one.
void TMemTable::remove(int row) {
    if (row >= 0 && row < recordCount()) rows_.erase(rows_.begin() + row);
}

// An unknown field, a count of values different from the count of fields, or a value that does not
// convert gives nullopt. Otherwise the first matching row in order is returned. Text compares as
// strings, so null equals "". Number compares as double, so null equals 0. Other kinds match null
// only to null.
std::optional<int> TMemTable::locate(std::string_view fields, const std::vector<Value>& values,
                                     bool caseInsensitive) const {
    std::vector<int> idx;
    for (const std::string& name : splitFieldList(fields)) {
        const int i = fieldIndex(name);
        if (i < 0) return std::nullopt;
        idx.push_back(i);
    }
    if (idx.size() != values.size()) return std::nullopt;
    for (int r = 0; r < recordCount(); ++r) {
        bool all = true;
        for (std::size_t k = 0; k < idx.size() && all; ++k) {
            const FieldDef& f = fields_[idx[k]];
            const Value stored = value(r, f.name);
            DbStatus s;
            const Value wanted = convert(f, values[k], s);
            if (!ok(s)) return std::nullopt;
            if (f.type == FieldType::Alpha || f.type == FieldType::Memo)
                all = caseInsensitive ? equalsIgnoreCase(stored.asString(), wanted.asString())
                                      : stored.asString() == wanted.asString();
            else if (f.type == FieldType::Number)
                all = stored.asDouble() == wanted.asDouble();
            else
                all = stored.isNull() == wanted.isNull() && stored.asInt() == wanted.asInt();
        }
        if (all) return r;
    }
    return std::nullopt;
}

// The sort is stable, so rows with equal keys keep their order. Text compares case-folded, and
// everything else compares by asDouble, so null sorts as 0 and dates by day number. An unknown
// field leaves the order unchanged.
void TMemTable::sortBy(std::string_view field) {
    const int i = fieldIndex(field);
    if (i < 0) return;
    const FieldDef f = fields_[i];
    std::stable_sort(rows_.begin(), rows_.end(), [&](const auto& a, const auto& b) {
        const Value& x = i < static_cast<int>(a.size()) ? a[i] : Value();
        const Value& y = i < static_cast<int>(b.size()) ? b[i] : Value();
        if (f.type == FieldType::Alpha || f.type == FieldType::Memo)
            return foldCase(x.asString()) < foldCase(y.asString());
        return x.asDouble() < y.asDouble();
    });
}

// The exact name is tried first, then the first directory entry whose name matches regardless of
// case, in the directory's iteration order. If nothing is found, or the directory cannot be read,
// the exact path is returned, so opening it fails the usual way. An empty directory means the
// working directory.
std::string findFileIgnoringCase(std::string_view directory, std::string_view fileName) {
    std::string dir(directory);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string exact = dir + std::string(fileName);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (equalsIgnoreCase(name, fileName)) return dir + name;
    }
    return exact;
}

}  // namespace tessaro::db
