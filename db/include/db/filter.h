// Filter texts of the cursors. The grammar is the small one the windows use:
//
//   expr       := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "not" factor | "(" expr ")" | comparison
//   comparison := FIELD op literal | literal op FIELD
//   op         := "=" | "<>" | "<" | ">" | "<=" | ">="
//   literal    := integer | decimal | 'text' | "text" | true | false
//
// Keywords and field names are case-insensitive ("ID=5", "ID = 1001 or ID = 1002",
// "(Index1 = 3) or (Index2 = 3) or (Index3 = 3)", "ArtID=1"). A filter is parsed into a tree and checked
// against the table's fields; the table layer turns it into SQL with bound values, so no filter text
// ever becomes part of a statement.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.h"
#include "db/status.h"
#include "db/value.h"

namespace tessaro::db {

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

struct FilterNode {
    enum class Kind { Or, And, Not, Compare } kind = Kind::Compare;
    std::vector<FilterNode> children;  // Or, And: two or more; Not: one
    const FieldDef* field = nullptr;   // Compare: the field (from the table's catalogue)
    CompareOp op = CompareOp::Eq;      // Compare: field op value
    Value value;                       // Compare: converted to the field's kind
};

struct ParsedFilter {
    DbStatus status = DbStatus::Ok;
    std::string error;  // what was wrong, with the position, when status is not Ok
    FilterNode root;
    bool empty = true;  // a blank text: every record passes
};

[[nodiscard]] ParsedFilter parseFilter(std::string_view text, const TableDef& table);

// Compiles a parsed filter into a WHERE clause with '?' placeholders; values are appended to `binds`
// in placeholder order. Field names come from the catalogue, never from the text.
[[nodiscard]] std::string filterToSql(const FilterNode& node, std::vector<Value>& binds);

}  // namespace tessaro::db
