/*
 * Writes the fixed initial content of an installation: lookup tables and the subscription file as
 * files in the master directory, indicator definitions and settings records in the master and user
 * databases, the default model, the template list layout and the default list tree. Database
 * records go through TTable in the order append, set fields, post. If any field fails, the record
 * is cancelled instead of posted. Lookup tables are filled row by row in a TMemTable and saved as
 * a whole. The ids given here to places, indices, sectors, countries and indicators are the values
 * the demo data and the default model use.
 */
#include "setup/master_data.h"

#include <initializer_list>
#include <utility>

#include "analysis/model_data.h"
#include "db/list_layout.h"
#include "db/mem_table.h"
#include "db/schema.h"
#include "db/table.h"
#include "db/tree_file.h"

namespace tessaro::setup {
namespace {

using db::DbStatus;
using db::TMemTable;
using db::TTable;
using db::Value;

using Fields = std::initializer_list<std::pair<const char*, Value>>;

// Fields are set in list order. The first failing field cancels the appended record and its status
// is returned; otherwise the result of post is returned.
DbStatus appendRecord(TTable& t, Fields fields) {
    if (DbStatus s = t.append(); !db::ok(s)) return s;
    for (const auto& [name, v] : fields)
        if (DbStatus s = t.setValue(name, v); !db::ok(s)) {
            t.cancel();
            return s;
        }
    return t.post();
}

// Fills the new in-memory row through the row index that append returns.
void addRow(TMemTable& t, Fields fields) {
    const int r = t.append();
    for (const auto& [name, v] : fields) (void)t.setValue(r, name, v);
}

// The file name is appended directly, so dir must end with a slash, as every layout directory
// does.
SetupResult saveTable(const TMemTable& t, const std::string& dir, std::string_view name) {
    const std::string path = dir + std::string(name);
    if (!db::ok(t.save(path))) return SetupResult::failure("cannot write " + path + ": " + t.lastError());
    return SetupResult::success();
}

// Texts of the import program's status and log codes.
const std::pair<int, const char*> kTexts[] = {
    {0, "Abonnement"},
    {103, "Import gestartet"},
    {104, "Import beendet"},
    {107, "Paket-Import begonnen"},
    {108, "Erfolgreich"},
    {110, "Import wegen Fehler abgebrochen"},
    {124, "Import vom Benutzer abgebrochen"},
    {128, "Indexdatei fehlt"},
    {144, "Download gestartet"},
    {145, "Download beendet"},
    {148, "Fehler beim Download"},
    {150, "Datei wird angefordert"},
    {151, "Kursdatei wird gelesen"},
    {152, "Indexdatei vorhanden"},
    {153, "Kursdatei gelesen"},
    {155, "Datei nicht vorhanden"},
    {156, "Keine Verbindung zum Host"},
    {157, "Import mit Fehlernummer beendet"},
    {164, "Indexdatei gelesen"},
    {165, "Kurse in Datenbank geschrieben"},
    {1000, "Aktuell"},
    {1001, "Update fällig"},
};

// One IndDef record: value, lower and upper bound of each parameter; thresholds and margins stored as
// the shown number times 10 to the power of its decimals.
struct IndDefRow {
    // Indicator id; the default model refers to ids 3 and 4 through TypeId.
    int id;
    const char* name;
    const char* art;
    // Kind number matching art: 1 Markt, 2 Trend, 3 Oszill.
    int artId;
    // P1..P4, each as default, minimum and maximum; in the table below, every all-zero row has an
    // empty label in text.
    int p[4][3];
    // Signal days as default, minimum and maximum, labelled by text[4]; GLD's {1, 1, 1} fixes the
    // value at 1.
    int s[3];
    // R1K and R1V as default, minimum and maximum, scaled by 10^r1Komma: AD Prozent's 300 and 700
    // with one decimal are 30.0 and 70.0.
    int r1k[3], r1v[3], r1Komma, r1Step;
    // Same scheme for the absolute R2 band, but the step comes before the decimals here, unlike
    // R1; GLD's 100 with two decimals is 1.00.
    int r2Abs[3], r2AbsStep, r2AbsKomma;
    // Percent R2 band, laid out like the absolute one; GM Index's 10 with one decimal is 1.0.
    int r2Proz[3], r2ProzStep, r2ProzKomma;
    const char* beschreibung;
    const char* text[5];  // P1Text..P4Text, SText
};

// Kinds: 1 = measures of a list ("GMI" in the picker), 2 = trend followers, 3 = oscillators.
const IndDefRow kIndDefs[] = {
    {1,
     "AD Prozent",
     "Markt",
     1,
     {{0, 0, 999}, {5, 1, 100}, {0, 0, 1}, {0, 0, 0}},
     {10, 2, 100},
     {300, 0, 1000},
     {700, 0, 1000},
     1,
     10,
     {100, 0, 2000},
     10,
     2,
     {2, 0, 50},
     1,
     0,
     "Anteil steigender Werte einer Liste in Prozent",
     {"Liste", "Glättung Tage", "Glättung Art", "", "Signal Tage"}},
    {2,
     "AD Ratio",
     "Markt",
     1,
     {{0, 0, 999}, {5, 1, 100}, {0, 0, 1}, {0, 0, 0}},
     {10, 2, 100},
     {50, 0, 1000},
     {200, 0, 1000},
     2,
     5,
     {10, 0, 500},
     5,
     2,
     {2, 0, 50},
     1,
     0,
     "Verhältnis steigender zu fallenden Werten einer Liste",
     {"Liste", "Glättung Tage", "Glättung Art", "", "Signal Tage"}},
    {3,
     "GLD",
     "Trend",
     2,
     {{38, 2, 250}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
     {1, 1, 1},
     {0, 0, 32000},
     {0, 0, 32000},
     2,
     10,
     {100, 0, 10000},
     10,
     2,
     {10, 0, 200},
     1,
     1,
     "Gleitender Durchschnitt des Schlusskurses",
     {"Tage", "Art", "", "", ""}},
    {4,
     "MACD",
     "Trend",
     2,
     {{26, 2, 200}, {12, 1, 200}, {1, 1, 50}, {1, 0, 1}},
     {9, 2, 50},
     {0, -5000, 5000},
     {0, -5000, 5000},
     2,
     10,
     {5, 0, 1000},
     1,
     1,
     {5, 0, 100},
     1,
     0,
     "Differenz eines langen und eines kurzen exponentiellen Durchschnitts",
     {"Lang Tage", "Kurz Tage", "Glättung Tage", "Glättung Art", "Signal Tage"}},
    {5,
     "Momentum",
     "Oszill.",
     3,
     {{1, 1, 50}, {1, 1, 50}, {10, 1, 250}, {0, 0, 0}},
     {10, 2, 100},
     {95, 50, 200},
     {105, 50, 200},
     0,
     1,
     {1, 0, 50},
     1,
     0,
     {2, 0, 50},
     1,
     0,
     "Verhältnis eines neueren zu einem älteren Durchschnitt",
     {"Neu Tage", "Alt Tage", "Abstand Tage", "", "Signal Tage"}},
    {6,
     "Stochastik",
     "Oszill.",
     3,
     {{14, 2, 100}, {3, 1, 50}, {3, 1, 50}, {0, 0, 1}},
     {3, 2, 50},
     {20, 0, 100},
     {80, 0, 100},
     0,
     1,
     {5, 0, 50},
     1,
     0,
     {5, 0, 50},
     1,
     0,
     "Lage des Schlusskurses in der Spanne der letzten Tage",
     {"Hoch/Tief Tage", "Summen Tage", "Glättung Tage", "Glättung Art", "Signal Tage"}},
    {7,
     "GM Index",
     "Markt",
     1,
     {{0, 0, 999}, {1, 1, 100}, {0, 0, 1}, {0, 0, 0}},
     {20, 2, 100},
     {90, 0, 1000},
     {110, 0, 1000},
     0,
     1,
     {10, 0, 1000},
     1,
     0,
     {10, 0, 500},
     5,
     1,
     "Gleichgewichteter Index einer Liste",
     {"Liste", "Glättung Tage", "Glättung Art", "", "Signal Tage"}},
    {8,
     "GM %Diff",
     "Markt",
     1,
     {{0, 0, 999}, {5, 1, 100}, {0, 0, 1}, {0, 0, 0}},
     {10, 2, 100},
     {-2, -20, 20},
     {2, -20, 20},
     0,
     1,
     {10, 0, 500},
     5,
     2,
     {10, 0, 500},
     5,
     1,
     "Durchschnittliche Tagesveränderung einer Liste",
     {"Liste", "Glättung Tage", "Glättung Art", "", "Signal Tage"}},
    {9,
     "Kurs zu GM",
     "Markt",
     1,
     {{0, 0, 999}, {5, 1, 100}, {0, 0, 1}, {0, 0, 0}},
     {10, 2, 100},
     {5, -200, 200},
     {-5, -200, 200},
     1,
     1,
     {5, 0, 200},
     1,
     1,
     {10, 0, 500},
     5,
     1,
     "Tagesveränderung des Wertes gegen die seiner Liste",
     {"Liste", "Glättung Tage", "Glättung Art", "", "Signal Tage"}},
};

// The setter throws the failing status, so the long run of fields stops at the first error; the
// catch cancels the appended record and returns that status, and success returns the result of
// post.
DbStatus writeIndDef(TTable& t, const IndDefRow& d) {
    if (DbStatus s = t.append(); !db::ok(s)) return s;
    auto set = [&](const std::string& name, const Value& v) {
        if (DbStatus s = t.setValue(name, v); !db::ok(s)) throw s;
    };
    try {
        set("ID", d.id);
        set("Name", d.name);
        set("Art", d.art);
        set("ArtID", d.artId);
        // Builds the names P1, P1Min, P1Max, P1Text through P4; P(i+1)Text takes text[i], while
        // text[4] goes to SText below.
        for (int i = 0; i < 4; ++i) {
            const std::string p = "P" + std::to_string(i + 1);
            set(p, d.p[i][0]);
            set(p + "Min", d.p[i][1]);
            set(p + "Max", d.p[i][2]);
            set(p + "Text", d.text[i]);
        }
        set("S", d.s[0]);
        set("SMin", d.s[1]);
        set("SMax", d.s[2]);
        set("SText", d.text[4]);
        set("R1K", d.r1k[0]);
        set("R1KMin", d.r1k[1]);
        set("R1KMax", d.r1k[2]);
        set("R1V", d.r1v[0]);
        set("R1VMin", d.r1v[1]);
        set("R1VMax", d.r1v[2]);
        set("R1Komma", d.r1Komma);
        set("R1Step", d.r1Step);
        set("R2Abs", d.r2Abs[0]);
        set("R2AbsMin", d.r2Abs[1]);
        set("R2AbsMax", d.r2Abs[2]);
        set("R2AbsStep", d.r2AbsStep);
        set("R2AbsKomma", d.r2AbsKomma);
        set("R2Proz", d.r2Proz[0]);
        set("R2ProzMin", d.r2Proz[1]);
        set("R2ProzMax", d.r2Proz[2]);
        set("R2ProzStep", d.r2ProzStep);
        set("R2ProzKomma", d.r2ProzKomma);
        set("Beschreibung", d.beschreibung);
    } catch (DbStatus s) {
        t.cancel();
        return s;
    }
    return t.post();
}

}  // namespace

// Builds six lookup tables in memory, then saves each one to its file in stammDir. Saving stops at
// the first file that fails; files already saved remain, and build's cleanup removes them.
SetupResult writeLookupFiles(const std::string& stammDir) {
    // Place ids come from the named constants plus 11, 13, 14, 150 and 170. The demo data uses
    // 150, New York, for land 8. IDWaehrung refers to the currency ids below: 1 EUR, 2 USD, 3 CHF.
    TMemTable platz(db::kLoPlatz);
    addRow(platz, {{"ID", kPlatzFrankfurt},
                   {"Name", "FFM"},
                   {"Text", "Frankfurt Parkett"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "FRA"}});
    addRow(platz, {{"ID", 11},
                   {"Name", "Berlin"},
                   {"Text", "Berlin"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "BER"}});
    addRow(platz, {{"ID", kPlatzHamburg},
                   {"Name", "Hamburg"},
                   {"Text", "Hamburg"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "HAM"}});
    addRow(platz, {{"ID", 13},
                   {"Name", "München"},
                   {"Text", "München"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "MUN"}});
    addRow(platz, {{"ID", 14},
                   {"Name", "Stuttg."},
                   {"Text", "Stuttgart"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "STU"}});
    addRow(platz, {{"ID", kPlatzElektronisch},
                   {"Name", "Elektr."},
                   {"Text", "Elektronischer Handel"},
                   {"IDWaehrung", 1},
                   {"Land", "Deutschland"},
                   {"WB", "ELH"}});
    addRow(platz, {{"ID", 150},
                   {"Name", "New York"},
                   {"Text", "New York"},
                   {"IDWaehrung", 2},
                   {"Land", "USA"},
                   {"WB", "NYC"}});
    addRow(platz, {{"ID", kPlatzZuerich},
                   {"Name", "Zürich"},
                   {"Text", "Zürich"},
                   {"IDWaehrung", 3},
                   {"Land", "Schweiz"},
                   {"WB", "ZRH"}});
    addRow(platz, {{"ID", 170},
                   {"Name", "Wien"},
                   {"Text", "Wien"},
                   {"IDWaehrung", 1},
                   {"Land", "Österreich"},
                   {"WB", "WIE"}});

    // The demo data puts these ids 1..6 into index1, index2 and index3, e.g. 5 for North American
    // securities.
    TMemTable index(db::kLoIndex);
    addRow(index, {{"ID", 1}, {"Name", "TDX"}, {"Text", "Tessaro Deutschland 30"}, {"Land", "Deutschland"}});
    addRow(index, {{"ID", 2}, {"Name", "TMX"}, {"Text", "Tessaro Nebenwerte 50"}, {"Land", "Deutschland"}});
    addRow(index, {{"ID", 3}, {"Name", "TTX"}, {"Text", "Tessaro Technologie"}, {"Land", "Deutschland"}});
    addRow(index, {{"ID", 4}, {"Name", "TEU50"}, {"Text", "Tessaro Europa 50"}, {"Land", "Europa"}});
    addRow(index, {{"ID", 5}, {"Name", "TNA100"}, {"Text", "Tessaro Nordamerika 100"}, {"Land", "USA"}});
    addRow(index, {{"ID", 6}, {"Name", "TAS20"}, {"Text", "Tessaro Alpen 20"}, {"Land", "Schweiz"}});

    // Sector ids are 1..14 in array order and must stay in step with the sector words of the demo
    // data; there, sectors 10 and 11 decide the technology index 3.
    TMemTable branche(db::kLoBranche);
    const char* sectors[][2] = {{"Auto", "Automobile"},
                                {"Bank", "Banken"},
                                {"Bau", "Bau und Baustoffe"},
                                {"Chemie", "Chemie"},
                                {"Energie", "Energieversorger"},
                                {"Handel", "Handel"},
                                {"Pharma", "Pharma und Gesundheit"},
                                {"Masch.", "Maschinenbau"},
                                {"Medien", "Medien"},
                                {"Software", "Software"},
                                {"Telekom", "Telekommunikation"},
                                {"Transp.", "Transport und Logistik"},
                                {"Versich.", "Versicherungen"},
                                {"Nahrung", "Nahrungsmittel"}};
    int id = 1;
    for (const auto& s : sectors) addRow(branche, {{"ID", id++}, {"Name", s[0]}, {"Text", s[1]}});

    TMemTable land(db::kLoLand);
    const char* countries[][2] = {{"D", "Deutschland"},     {"A", "Österreich"},           {"CH", "Schweiz"},
                                  {"F", "Frankreich"},      {"NL", "Niederlande"},         {"I", "Italien"},
                                  {"GB", "Großbritannien"}, {"USA", "Vereinigte Staaten"}, {"J", "Japan"}};
    // Country ids are also assigned in order, 1..9; the demo data uses 1 D, 2 A, 3 CH, 4 F and 8
    // USA.
    id = 1;
    for (const auto& c : countries) addRow(land, {{"ID", id++}, {"Name", c[0]}, {"Text", c[1]}});

    TMemTable waehrung(db::kLoWaehrung);
    addRow(waehrung, {{"ID", 1}, {"Name", "EUR"}, {"Text", "Euro"}, {"Kurs", 1.0}});
    addRow(waehrung, {{"ID", 2}, {"Name", "USD"}, {"Text", "US-Dollar"}, {"Kurs", 1.08}});
    addRow(waehrung, {{"ID", 3}, {"Name", "CHF"}, {"Text", "Schweizer Franken"}, {"Kurs", 0.95}});
    addRow(waehrung, {{"ID", 4}, {"Name", "GBP"}, {"Text", "Britisches Pfund"}, {"Kurs", 0.86}});
    addRow(waehrung, {{"ID", 5}, {"Name", "JPY"}, {"Text", "Japanischer Yen"}, {"Kurs", 160.0}});

    TMemTable texts(db::kLoText);
    // Each code of kTexts becomes a row id; the subscription records use status 1000, the
    // "Aktuell" row.
    for (const auto& [code, text] : kTexts) addRow(texts, {{"ID", code}, {"Text", text}});

    // Pairs each table with the file name it is saved under, which is also the name it was built
    // with.
    for (auto [table, name] : {std::pair{&platz, db::kLoPlatz},
                               {&index, db::kLoIndex},
                               {&branche, db::kLoBranche},
                               {&land, db::kLoLand},
                               {&waehrung, db::kLoWaehrung},
                               {&texts, db::kLoText}})
        if (SetupResult r = saveTable(*table, stammDir, name); !r.ok) return r;
    return SetupResult::success();
}

// Record 0 is always written. Demo mode adds Frankfurt and Hamburg records carrying lastUpdate,
// and without demo lastUpdate is not used.
SetupResult writeSubscriptions(const std::string& stammDir, bool demo, std::int32_t lastUpdate) {
    TMemTable abo(db::kAboFile);
    // Record 0 carries the subscription key the settings dialog edits; "0" = none entered.
    addRow(abo, {{"ID", 0}, {"Name", "Tessaro Kursabo"}, {"Status", 1000}, {"Key", "0"}, {"Text", "TSK"}});
    if (demo) {
        addRow(abo, {{"ID", kPlatzFrankfurt},
                     {"Name", "Frankfurt Parkett (Demo)"},
                     {"LastUpdate", lastUpdate},
                     {"Status", 1000},
                     {"Key", "demoffm1"},
                     {"Text", "FFM"}});
        addRow(abo, {{"ID", kPlatzHamburg},
                     {"Name", "Hamburg (Demo)"},
                     {"LastUpdate", lastUpdate},
                     {"Status", 1000},
                     {"Key", "demoham1"},
                     {"Text", "HAM"}});
    }
    // The table writes "abo.dat" owner-only (it holds the subscription key).
    if (SetupResult r = saveTable(abo, stammDir, db::kAboFile); !r.ok) return r;
    return SetupResult::success();
}

// Writes all nine definitions in table order; the first failing record stops the run, and records
// already posted remain.
DbStatus writeIndicatorDefinitions(db::TDatabase& master) {
    TTable t(master);
    // The name refers to a table in the master database, which the caller must already have
    // created.
    if (DbStatus s = t.open("IndDef.DB"); !db::ok(s)) return s;
    for (const IndDefRow& d : kIndDefs)
        if (DbStatus s = writeIndDef(t, d); !db::ok(s)) return s;
    return DbStatus::Ok;
}

// Writes one record to DivStamm.db in the master database and one to DivUser.db in the user
// database; if the first fails, the user table is never opened.
DbStatus writeSettingsRecords(db::TDatabase& master, db::TDatabase& user) {
    TTable divStamm(master);
    if (DbStatus s = divStamm.open("DivStamm.db"); !db::ok(s)) return s;
    if (DbStatus s = appendRecord(divStamm, {{"CourtDax", 10}, {"CourtAndere", 15}}); !db::ok(s)) return s;
    TTable divUser(user);
    if (DbStatus s = divUser.open("DivUser.db"); !db::ok(s)) return s;
    return appendRecord(divUser, {{"LastLimitCheck", 0},
                                  {"NotifyOnLimit", true},
                                  {"AnzMsg", 0},
                                  {"MsgDate", 0},
                                  {"Broker", 0},
                                  {"Kapital", 10000},
                                  {"PacketSize", 100},
                                  {"MinPacketSize", 10},
                                  {"Strategie", 0},
                                  {"StopLossP", 10},
                                  {"StopHoldP", 5},
                                  {"KVKursart", 0},
                                  {"TWx", 0},
                                  {"TWy", 600},
                                  {"MBx", 100},
                                  {"MBy", 100},
                                  {"MTx", 120},
                                  {"MTy", 120}});
}

// On success, id receives the ID of the new Modells.DB record; on failure id keeps its value and
// the error status is returned.
DbStatus addModel(db::TDatabase& user, const std::string& name, const std::string& text,
                  const std::vector<std::uint8_t>& data, int& id) {
    TTable t(user);
    if (DbStatus s = t.open("Modells.DB"); !db::ok(s)) return s;
    if (DbStatus s =
            appendRecord(t, {{"Name", name}, {"UseCount", 0}, {"Text", text}, {"Data", db::Bytes(data)}});
        !db::ok(s))
        return s;
    // Read after post, so id is whatever ID the table stored for the posted record.
    id = static_cast<int>(t.value("ID").asInt());
    return DbStatus::Ok;
}

// Encodes the two indicators that build describes: GLD (type 3) over 38 days and MACD (type 4)
// with lengths 26 and 12 and a 9-day signal. These match the defaults of rows 3 and 4 in kIndDefs.
std::vector<std::uint8_t> defaultModelData() {
    analysis::IndicatorParams gld;
    gld.TypeId = 3;
    gld.P = {38, 0};
    gld.R2KOn = 1;
    gld.R2K = 10;  // buy 1.0 % above the average
    gld.R2VOn = 1;
    gld.R2V = 10;  // sell 1.0 % below it
    analysis::IndicatorParams macd;
    macd.TypeId = 4;
    macd.P = {26, 12, 1, 1};
    macd.SignalOn = 1;
    macd.SignalDays = 9;
    macd.SignalMethod = 1;
    macd.R2Percent = 0;
    macd.R2KOn = 1;
    macd.R2K = 0;
    const analysis::IndicatorParams indicators[] = {gld, macd};
    // The array order becomes the order of the indicators in the encoded model.
    return analysis::encodeModelData(indicators);
}

// Writes the single template list record, which uses the given model id. Under the 0x00BBGGRR
// rule, 0x0000FF is pure red, 0x00A000 a green for up ticks and 0x0000C0 a darker red for down
// ticks.
DbStatus writeTemplateLayout(db::TDatabase& user, int defaultModelId) {
    TTable t(user);
    if (DbStatus s = t.open("ListLayout.DB"); !db::ok(s)) return s;
    // Colours are platform values 0x00BBGGRR.
    return appendRecord(t, {{"ID", db::kTemplateListId},
                            {"Name", "Vorlage"},
                            {"ShortName", "Vorlage"},
                            {"Modell", defaultModelId},
                            {"Height", 560},
                            {"Width", 820},
                            {"Top", 40},
                            {"Left", 240},
                            {"ChartType", 1},
                            {"AnzCharts", 4},
                            {"AnzWP", 0},
                            {"StartIndex", 0},
                            {"Zeitraum", 4},
                            {"PenSelCol", 0x0000FF},
                            {"PenVLinesCol", 0xC0C0C0},
                            {"PenHLinesCol", 0x808080},
                            {"PenSelStyle", 0},
                            {"PenVLinesStyle", 2},
                            {"PenHLinesStyle", 1},
                            {"DLFName", "DejaVu Sans"},
                            {"TLFName", "DejaVu Sans"},
                            {"WAFName", "DejaVu Sans"},
                            {"DPFName", "DejaVu Sans Mono"},
                            {"DLFSize", 8},
                            {"TLFSize", 9},
                            {"WAFSize", 8},
                            {"DPFSize", 8},
                            {"DLFCol", 0x000000},
                            {"TLFCol", 0x800000},
                            {"WAFCol", 0x000000},
                            {"DPFCol", 0x000000},
                            {"DLPenCol", 0x808080},
                            {"WAPenCol", 0x808080},
                            {"DPPenCol", 0x808080},
                            {"DLBGCol", 0xF0F0F0},
                            {"TLBGCol", 0xF0F0F0},
                            {"WABGCol", 0xFFFFFF},
                            {"DPBGCol", 0xFFFFFF},
                            {"GRBGCol", 0xFFFFFF},
                            {"GRUpTick", 0x00A000},
                            {"GRDownTick", 0x0000C0},
                            {"GRPenCol", 0x000000},
                            {"Reserve", 0},
                            {"GLD1", 0},
                            {"GLD2", 0},
                            {"GLD3", 0},
                            {"Markt", 0},
                            {"SymbVisible", true}});
}

// Writes the layouts of the four built-in lists, all using modelId, then the default tree file;
// the first failure stops the run and is reported with the list name.
SetupResult writeDefaultTree(db::TDatabase& user, const std::string& userDir, int modelId) {
    const std::tuple<int, const char*, const char*> lists[] = {
        {db::kLimitListAll, "Limit Liste", "Limit Liste"},
        {db::kLimitListRisen, "Limit überschritten", "Limit Über"},
        {db::kLimitListFallen, "Limit unterschritten", "Limit unter"},
        {db::kQuickListId, "QuickChart", "QuickChart"},
    };
    for (const auto& [id, name, shortName] : lists)
        if (DbStatus s = db::createListLayout(user, id, name, shortName, modelId, 0); !db::ok(s))
            return SetupResult::failure(std::string("cannot write the layout of list ") + name + ": " +
                                        db::describe(s));
    // userDir ends in a slash, so the file name is appended directly.
    const std::string path = userDir + std::string(db::kTreeFileName);
    // Only success or failure of the tree write is checked, so the message names just the path.
    if (!db::ok(db::writeTreeFile(path, db::defaultTree())))
        return SetupResult::failure("cannot write " + path);
    return SetupResult::success();
}

}  // namespace tessaro::setup
