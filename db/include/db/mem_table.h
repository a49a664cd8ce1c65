// TMemTable: the small in-memory tables of the lookup files ("loPlatz", "loIndex", "loBranche",
// "loLand", "loWaehrung", "loText") and of the subscription list "abo.dat".
//
// File format (written next to the code so that reader and writer agree): UTF-8 text, one record per
// line, fields separated by one tab; the first line holds the field names. In a field, a backslash
// escapes a tab (\t), a line feed (\n), a carriage return (\r) and itself (\\). Empty = no value.
// Date fields hold "dd.mm.yyyy", Logical fields 0 or 1, Number fields use a '.' as decimal point.
// A reader takes the fields it knows by name, in any order; fields it does not know are kept and
// written back unchanged, and known fields missing from the file read as empty. Blank lines are no
// records, and cells beyond the named columns are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.h"
#include "db/status.h"
#include "db/value.h"

namespace tessaro::db {

class TMemTable {
  public:
    // An empty table with the fields of the catalogue entry for fileName ("loPlatz", "abo.dat"), or
    // with the given fields.
    explicit TMemTable(std::string_view fileName);
    explicit TMemTable(std::vector<FieldDef> fields);

    // Loads a file; on failure the table is left empty and lastError() says why.
    [[nodiscard]] DbStatus load(const std::string& path);
    // Writes the file whole (replaceFileAtomically: a crash leaves the old file or the new one). A
    // replaced file keeps its permissions; a new one is 0644 less the umask, "abo.dat" (it holds the
    // subscription key) 0600.
    [[nodiscard]] DbStatus save(const std::string& path) const;
    [[nodiscard]] const std::string& lastError() const { return lastError_; }
    // The same from and to a file's text: what load reads from the file, what save writes.
    [[nodiscard]] DbStatus loadText(std::string_view text);
    [[nodiscard]] std::string text() const;

    [[nodiscard]] int recordCount() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const std::vector<FieldDef>& fields() const { return fields_; }
    [[nodiscard]] bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }

    // Row access (0-based). Unknown field names read as empty and refuse to be set.
    [[nodiscard]] Value value(int row, std::string_view field) const;
    [[nodiscard]] DbStatus setValue(int row, std::string_view field, const Value& v);
    // Appends an empty record and returns its row.
    int append();
    void remove(int row);
    void clear() { rows_.clear(); }

    // The first row whose fields (';'-separated names) equal the values, or nothing.
    [[nodiscard]] std::optional<int> locate(std::string_view fields, const std::vector<Value>& values,
                                            bool caseInsensitive = false) const;
    // Sorts the rows by a field (texts ignoring case), keeping the order of equal ones.
    void sortBy(std::string_view field);

  private:
    [[nodiscard]] int fieldIndex(std::string_view name) const;
    [[nodiscard]] Value convert(const FieldDef& f, const Value& v, DbStatus& status) const;

    std::vector<FieldDef> fields_;  // known fields, then unknown ones met in the file
    int knownFields_ = 0;
    unsigned newFileBits_ = 0644;
    std::vector<std::vector<Value>> rows_;
    mutable std::string lastError_;
};

// The path of fileName inside a directory, whatever the case of the file's name there ("ABO.DAT"
// finds "abo.dat"); the exact name when nothing matches. directory may end with '/' or not.
[[nodiscard]] std::string findFileIgnoringCase(std::string_view directory, std::string_view fileName);

}  // namespace tessaro::db
