// The catalogue of every table the programs keep outside the price store, and of the lookup files.
// Table and field names are those the windows and the import program use; an Alpha field keeps at
// most `width` characters (longer texts are cut when they are set).
//
// Master data (alias "TmpStamm", master data directory): WKNStamm, FirmenStamm, IndDef, DivStamm,
// KursFetchLog, DownloadLog. User data (alias "TmpUser", user data directory): WKNListen, ListLayout,
// Modells, Limits, DivUser, Anmerkungen.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::db {

enum class FieldType {
    Long,     // 32-bit signed
    Short,    // 16-bit signed
    Alpha,    // text of at most width characters
    Number,   // 64-bit floating point
    Date,     // day number (days since 30.12.1899), empty allowed
    Time,     // milliseconds after midnight, empty allowed
    Logical,  // 0 or 1
    AutoInc,  // assigned by the table on insert, read only
    Memo,     // text of any length
    Blob,     // bytes of any length
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Long;
    int width = 0;  // Alpha only
};

// A named order. The empty name is the table's default order: its key, or the order of insertion for
// tables without a key.
struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
};

enum class Alias { Master, User };

struct TableDef {
    std::string name;      // "WKNListen"
    std::string fileName;  // "WKNListen.DB" as the programs name it
    Alias alias = Alias::User;
    std::vector<FieldDef> fields;
    std::vector<std::string> key;   // unique key and default order; empty = insertion order
    std::vector<IndexDef> indexes;  // secondary orders selectable by name

    [[nodiscard]] const FieldDef* field(std::string_view name) const;  // case-insensitive
    [[nodiscard]] const IndexDef* index(std::string_view name) const;  // "" gives nullptr
};

// Every table, master data first.
[[nodiscard]] std::span<const TableDef> allTables();
// Finds a table by its name or file name, ignoring case and a ".DB"/".db" ending.
[[nodiscard]] const TableDef* findTable(std::string_view name);
[[nodiscard]] std::vector<const TableDef*> tablesOf(Alias alias);

// The lookup files and the subscription list (in-memory tables, mem_table.h).
struct MemTableDef {
    std::string fileName;  // "loPlatz", "abo.dat"
    std::vector<FieldDef> fields;
};
[[nodiscard]] std::span<const MemTableDef> allMemTables();
[[nodiscard]] const MemTableDef* findMemTable(std::string_view fileName);  // case-insensitive

// Names as the programs use them.
inline constexpr std::string_view kLoPlatz = "loPlatz";
inline constexpr std::string_view kLoIndex = "loIndex";
inline constexpr std::string_view kLoBranche = "loBranche";
inline constexpr std::string_view kLoLand = "loLand";
inline constexpr std::string_view kLoWaehrung = "loWaehrung";
inline constexpr std::string_view kLoText = "loText";
inline constexpr std::string_view kAboFile = "abo.dat";

// List IDs of WKNListen and ListLayout.
inline constexpr int kTemplateListId = 0;
inline constexpr int kFirstUserListId = 1;
inline constexpr int kLastUserListId = 999;
inline constexpr int kQuickListId = 1000;
inline constexpr int kLimitListAll = 2000;
inline constexpr int kLimitListRisen = 2001;
inline constexpr int kLimitListFallen = 2002;
// Platz of a list row whose security has no prices in the store.
inline constexpr int kNoPricesPlatz = 256;
// The place of rows added from the all-securities grid.
inline constexpr int kDefaultPlatz = 103;
inline constexpr std::string_view kDefaultModelName = "Default Modell";

// The field names of a locate: one name or several joined by ';' ("WKN;Platz"), blanks trimmed.
[[nodiscard]] std::vector<std::string> splitFieldList(std::string_view list);

// Cuts a UTF-8 text to at most maxChars characters, never inside a character.
[[nodiscard]] std::string truncateChars(std::string_view text, int maxChars);
// ASCII and German umlauts folded to lower case, for case-insensitive comparisons.
[[nodiscard]] std::string foldCase(std::string_view text);
// The inverse: capitals of the same letters.
[[nodiscard]] std::string upperCase(std::string_view text);
[[nodiscard]] bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tessaro::db
