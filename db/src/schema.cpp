/*
 * Holds the fixed catalogue of disk tables and in-memory tables, plus the text helpers used to
 * match names in it. buildTables and buildMemTables run once, on the first call to allTables or
 * allMemTables. Their vectors live in function-local statics, so the pointers handed out by
 * findTable, tablesOf, findMemTable, TableDef::field and TableDef::index stay valid until program
 * exit. Every name lookup compares through foldCase, which ignores ASCII and Latin-1 case, and
 * findTable also accepts a trailing .db.
 */
#include "db/schema.h"

#include <algorithm>

namespace tessaro::db {
namespace {

using F = FieldType;

// Only A sets a width, defaulting to 20; the other builders store 0, and the table layer reads the
// width only to cut Alpha text to that many characters.
FieldDef A(std::string n, int w = 20) { return {std::move(n), F::Alpha, w}; }
FieldDef L(std::string n) { return {std::move(n), F::Long, 0}; }
FieldDef S(std::string n) { return {std::move(n), F::Short, 0}; }
FieldDef N(std::string n) { return {std::move(n), F::Number, 0}; }
FieldDef D(std::string n) { return {std::move(n), F::Date, 0}; }
FieldDef T(std::string n) { return {std::move(n), F::Time, 0}; }
FieldDef B(std::string n) { return {std::move(n), F::Logical, 0}; }

// The vector order becomes the column order of the table layer's SELECT, INSERT and UPDATE
// statements and the position fieldIndex returns.
std::vector<FieldDef> indDefFields() {
    std::vector<FieldDef> f{L("ID"), A("Name", 30), A("Art", 8), L("ArtID")};
    // Each base name is followed by its Min and Max variant: P1, P1Min, P1Max, P2, … P4Max, twelve
    // Short fields in all.
    for (const char* p : {"P1", "P2", "P3", "P4"})
        for (const char* suffix : {"", "Min", "Max"}) f.push_back(S(std::string(p) + suffix));
    for (const char* n :
         {"S",         "SMin",       "SMax",    "R1K",       "R1KMin",    "R1KMax",     "R1V",
          "R1VMin",    "R1VMax",     "R1Komma", "R1Step",    "R2Abs",     "R2AbsMin",   "R2AbsMax",
          "R2AbsStep", "R2AbsKomma", "R2Proz",  "R2ProzMin", "R2ProzMax", "R2ProzStep", "R2ProzKomma"})
        f.push_back(S(n));
    f.push_back(A("Beschreibung", 60));
    for (const char* n : {"P1Text", "P2Text", "P3Text", "P4Text", "SText"}) f.push_back(A(n, 20));
    return f;
}

std::vector<FieldDef> listLayoutFields() {
    std::vector<FieldDef> f{L("ID"), A("Name", 40), A("ShortName", 20), S("Modell")};
    for (const char* n :
         {"Height", "Width", "Top", "Left", "ChartType", "AnzCharts", "AnzWP", "StartIndex", "Zeitraum"})
        f.push_back(S(n));
    for (const char* n : {"PenSelCol", "PenVLinesCol", "PenHLinesCol"}) f.push_back(L(n));
    for (const char* n : {"PenSelStyle", "PenVLinesStyle", "PenHLinesStyle"}) f.push_back(S(n));
    for (const char* n : {"DLFName", "TLFName", "WAFName", "DPFName"}) f.push_back(A(n, 20));
    for (const char* n : {"DLFSize", "TLFSize", "WAFSize", "DPFSize"}) f.push_back(S(n));
    for (const char* n :
         {"DLFCol", "TLFCol", "WAFCol", "DPFCol", "DLPenCol", "WAPenCol", "DPPenCol", "DLBGCol", "TLBGCol",
          "WABGCol", "DPBGCol", "GRBGCol", "GRUpTick", "GRDownTick", "GRPenCol"})
        f.push_back(L(n));
    for (const char* n : {"Reserve", "GLD1", "GLD2", "GLD3", "Markt"}) f.push_back(S(n));
    f.push_back(B("SymbVisible"));
    return f;
}

// Each entry lists the name findTable matches, a .DB name, the alias, the fields, the key fields
// and the named indexes with their fields. The key, or a chosen index, sets the row order in the
// table layer; with an empty key and no index the order is rowid alone.
std::vector<TableDef> buildTables() {
    std::vector<TableDef> t;
    // Master data.
    t.push_back({"WKNStamm",
                 "WKNStamm.DB",
                 Alias::Master,
                 {L("WKN"), A("Name", 30), A("Sym", 6), S("Index1"), S("Index2"), S("Index3"), S("Branche"),
                  S("Land"), L("Sort")},
                 {"WKN"},
                 {{"INAME", {"Name"}}}});
    // The programs only open this table; it keeps a name and a description per security.
    t.push_back({"FirmenStamm",
                 "FirmenStamm.DB",
                 Alias::Master,
                 {L("WKN"), A("Name", 40), {"Text", F::Memo, 0}},
                 {},
                 {}});
    t.push_back({"IndDef", "IndDef.DB", Alias::Master, indDefFields(), {"ID"}, {}});
    t.push_back({"DivStamm", "DivStamm.db", Alias::Master, {L("CourtDax"), L("CourtAndere")}, {}, {}});
    t.push_back({"KursFetchLog",
                 "KursFetchLog.db",
                 Alias::Master,
                 {D("Datum"), T("Zeit"), S("Meldung"), A("Text", 40), S("WKNNeu"), L("Kurse"), L("Serial")},
                 {},
                 {}});
    t.push_back({"DownloadLog",
                 "DownloadLog.db",
                 Alias::Master,
                 {D("Datum"), T("Zeit"), S("Meldung"), A("Text", 40)},
                 {},
                 {}});
    // User data.
    t.push_back({"WKNListen",
                 "WKNListen.DB",
                 Alias::User,
                 {S("ID"), L("WKN"), S("Platz"), S("WKNGM"), L("Sort")},
                 {},
                 {{"IWKN", {"ID", "WKN"}}, {"INAME", {"ID", "Sort"}}}});
    t.push_back({"ListLayout", "ListLayout.DB", Alias::User, listLayoutFields(), {"ID"}, {}});
    // ID is AutoInc: post leaves it out of INSERT and UPDATE, and setValue refuses to write it.
    t.push_back(
        {"Modells",
         "Modells.DB",
         Alias::User,
         {{"ID", F::AutoInc, 0}, A("Name", 24), S("UseCount"), {"Text", F::Memo, 0}, {"Data", F::Blob, 0}},
         {"ID"},
         {}});
    t.push_back({"Limits",
                 "Limits.db",
                 Alias::User,
                 {L("WKN"), S("Platz"), N("Last"), N("Max"), N("Min"), N("ValMax"), N("ValMin"), D("DateMax"),
                  D("DateMin"), T("TimeMax"), T("TimeMin")},
                 {},
                 {}});
    t.push_back({"DivUser",
                 "DivUser.db",
                 Alias::User,
                 {L("LastLimitCheck"), B("NotifyOnLimit"), S("AnzMsg"), L("MsgDate"), L("Broker"),
                  L("Kapital"), L("PacketSize"), L("MinPacketSize"), L("Strategie"), L("StopLossP"),
                  L("StopHoldP"), L("KVKursart"), L("TWx"), L("TWy"), L("MBx"), L("MBy"), L("MTx"), L("MTy")},
                 {},
                 {}});
    // Text is a Blob here, unlike the Memo Text of FirmenStamm, so a text column read from it
    // comes back as bytes.
    t.push_back({"Anmerkungen", "Anmerkungen.db", Alias::User, {L("WKN"), {"Text", F::Blob, 0}}, {}, {}});
    return t;
}

// Each entry is a file name and its fields. findMemTable matches the name whole and ignoring case,
// so "ABO.DAT" finds abo.dat but "abo" does not.
std::vector<MemTableDef> buildMemTables() {
    return {
        {"loPlatz", {S("ID"), A("Name", 8), A("Text", 30), S("IDWaehrung"), A("Land", 30), A("WB", 10)}},
        {"loIndex", {S("ID"), A("Name", 8), A("Text", 30), A("Land", 30)}},
        {"loBranche", {S("ID"), A("Name", 8), A("Text", 30)}},
        {"loLand", {S("ID"), A("Name", 8), A("Text", 30)}},
        {"loWaehrung", {S("ID"), A("Name", 8), A("Text", 30), N("Kurs")}},
        {"loText", {S("ID"), A("Text", 40)}},
        {"abo.dat", {S("ID"), A("Name", 40), D("LastUpdate"), S("Status"), A("Key", 8), A("Text", 3)}},
    };
}

// Strips a final .db of any case only when something precedes it: "Limits.DB" gives "Limits",
// while ".db" itself stays unchanged.
std::string_view stripDbEnding(std::string_view name) {
    if (name.size() > 3) {
        std::string_view end = name.substr(name.size() - 3);
        if (equalsIgnoreCase(end, ".db")) name.remove_suffix(3);
    }
    return name;
}

}  // namespace

namespace {

// ASCII letters and the Latin-1 letters of UTF-8 (C3 80..9E capitals, C3 A0..BE small, 0x20 apart;
// × and ÷ are no letters) to small (toUpper false) or capital letters.
std::string mapCase(std::string_view text, bool toUpper) {
    // from is the first letter of the case being replaced; the ASCII test covers from to from+25
    // and shifts by 0x20, e.g. 'q' (0x71) becomes 'Q' (0x51) when toUpper.
    const unsigned char from = toUpper ? 'a' : 'A';
    const unsigned char latinFrom = toUpper ? 0xA0 : 0x80;
    // The one second byte inside the shifted Latin range that is not a letter; it is copied
    // unchanged.
    const unsigned char notLetter = toUpper ? 0xB7 : 0x97;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= from && c <= from + 25) {
            out += static_cast<char>(toUpper ? c - 0x20 : c + 0x20);
        } else if (c == 0xC3 && i + 1 < text.size()) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (d >= latinFrom && d <= latinFrom + 0x1E && d != notLetter)
                d = static_cast<unsigned char>(toUpper ? d - 0x20 : d + 0x20);
            out += static_cast<char>(c);
            out += static_cast<char>(d);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// Lower-cases; every case-insensitive name comparison in the catalogue goes through this.
std::string foldCase(std::string_view text) { return mapCase(text, false); }

std::string upperCase(std::string_view text) { return mapCase(text, true); }

// Splits on ';' and trims spaces (only spaces, not tabs), dropping empty pieces, so " ID ; ;WKN;"
// gives {"ID", "WKN"} and an empty list gives none. The loop runs while start <= size so the piece
// after the last ';' is read; start then passes size and ends it.
std::vector<std::string> splitFieldList(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string name(list.substr(start, end - start));
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return foldCase(a) == foldCase(b); }

// Counts characters by lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
// four, anything else one. The cut falls at a character start, e.g. "aé b" with maxChars 2 keeps
// "aé", three bytes. A lead byte promising more bytes than remain is clamped to the end of the
// text.
std::string truncateChars(std::string_view text, int maxChars) {
    if (maxChars <= 0) return {};
    int chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (chars == maxChars) return std::string(text.substr(0, i));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        i = std::min(text.size(), i + len);
        ++chars;
    }
    return std::string(text);
}

// Linear, case-insensitive search returning the first field of that name, or nullptr.
const FieldDef* TableDef::field(std::string_view n) const {
    for (const FieldDef& f : fields)
        if (equalsIgnoreCase(f.name, n)) return &f;
    return nullptr;
}

const IndexDef* TableDef::index(std::string_view n) const {
    for (const IndexDef& i : indexes)
        if (equalsIgnoreCase(i.name, n)) return &i;
    return nullptr;
}

std::span<const TableDef> allTables() {
    static const std::vector<TableDef> tables = buildTables();
    return tables;
}

// Strips .db first, so "limits.db", "Limits.DB" and "LIMITS" all return the Limits entry; nullptr
// when nothing matches.
const TableDef* findTable(std::string_view name) {
    name = stripDbEnding(name);
    for (const TableDef& t : allTables())
        if (equalsIgnoreCase(t.name, name)) return &t;
    return nullptr;
}

// Returns the tables in catalogue order; empty when none has that alias.
std::vector<const TableDef*> tablesOf(Alias alias) {
    std::vector<const TableDef*> out;
    for (const TableDef& t : allTables())
        if (t.alias == alias) out.push_back(&t);
    return out;
}

std::span<const MemTableDef> allMemTables() {
    static const std::vector<MemTableDef> tables = buildMemTables();
    return tables;
}

const MemTableDef* findMemTable(std::string_view fileName) {
    for (const MemTableDef& t : allMemTables())
        if (equalsIgnoreCase(t.fileName, fileName)) return &t;
    return nullptr;
}

}  // namespace tessaro::db
