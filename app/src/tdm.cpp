/*
 * Runs the data module: it reads the directory settings, opens the master (`stammDb_`) and user
 * databases and their table cursors, and loads five lookup files into memory tables.
 * `InitDatabase` loops through reading, tearing down, opening and loading. On a missing file it
 * asks the user to check the directories and retries once the settings hook returns. Missing or
 * unreadable settings end in `stop`, which shows the text, closes everything and calls the
 * `stopProgram` hook. The first `DivUser` record also stores the main window's position.
 */
#include "app/tdm.h"

#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "platform/message_box.h"

namespace tessaro::app {

namespace fs = std::filesystem;

std::string noFileText(const std::string& path) {
    return "Datei: " + path +
           "nicht gefunden.\n\nMöchten Sie die Einstellungen\nfür die Verzeichnisse überprüfen ?";
}

Tdm::Tdm(Settings& settings, TdmHooks hooks)
    : settings_(settings),
      hooks_(std::move(hooks)),
      mdloPlatz(db::kLoPlatz),
      mdloIndex(db::kLoIndex),
      mdloBranche(db::kLoBranche),
      mdloLand(db::kLoLand),
      mdloWaehrung(db::kLoWaehrung),
      mdloBroker(std::vector<db::FieldDef>{{"ID", db::FieldType::Long},
                                           {"Name", db::FieldType::Alpha, 32},
                                           {"Fix", db::FieldType::Long},
                                           {"Proz1", db::FieldType::Long},
                                           {"G1", db::FieldType::Long},
                                           {"Proz2", db::FieldType::Long},
                                           {"G2", db::FieldType::Long},
                                           {"Proz3", db::FieldType::Long}}),
      mdAbos(db::kAboFile) {}

// Cursors are only bound to their database here: the first five to the master database, the rest
// to the user one. `openTables` opens them.
Tdm::Tables::Tables(db::TDatabase& stamm, db::TDatabase& user)
    : tblWKNStamm(stamm),
      tblWKNLookUp(stamm),
      tblFirmenStamm(stamm),
      tblIndDef(stamm),
      tblDivStamm(stamm),
      tblListenWKN(user),
      tblListenDef(user),
      tblModells(user),
      tblLimits(user),
      tblDivUser(user),
      tblListenWKNAll(user),
      tblAnmerk(user) {}

Tdm::~Tdm() { DataModuleDestroy(); }

void Tdm::DataModuleDestroy() {
    tables_.reset();  // the cursors and their lookups go before their connections
    userDb_.close();
    stammDb_.close();
}

// A null text closes down without a message; `InitDatabase` uses this after the user declines to
// check the directories.
void Tdm::stop(const char* text) {
    if (text) (void)messageBox("", text, MsgIcon::Warning);
    DataModuleDestroy();
    if (hooks_.stopProgram) hooks_.stopProgram();
}

// A missing value reads as empty. A missing key at any value gives `NoKey`, and any other failure
// gives `Error`. The members change only after all four values are read, and the `AtStart` copies
// record the directories as read.
Tdm::ReadResult Tdm::readDirectories() {
    if (!settings_.keyExists(config::kTessaroKey)) return ReadResult::NoKey;
    std::string values[4];
    const char* names[4] = {"UserDir", "StammDir", "ImpDir", "NetImpDir"};
    for (int i = 0; i < 4; ++i) {
        const SettingsStatus s = settings_.readString(config::kTessaroKey, names[i], values[i]);
        if (s == SettingsStatus::NoValue) {
            values[i].clear();  // a value that is not there reads as empty
        } else if (s != SettingsStatus::Ok) {
            return s == SettingsStatus::NoKey ? ReadResult::NoKey : ReadResult::Error;
        }
    }
    UserDir = values[0];
    StammDir = values[1];
    ImpDir = values[2];
    NetImpDir = values[3];
    UserDirAtStart = UserDir;
    StammDirAtStart = StammDir;
    return ReadResult::Ok;
}

bool Tdm::openTables(std::string& failedPath) {
    // Builds the path of a directory's database file for the failure message.
    auto databasePath = [](const std::string& dir) {
        return (fs::path(dir) / std::string(db::kDatabaseFileName)).string();
    };
    // The master database opens first; whichever database fails names its own file.
    if (!db::ok(stammDb_.open(StammDir))) {
        failedPath = databasePath(StammDir);
        return false;
    }
    if (!db::ok(userDb_.open(UserDir))) {
        failedPath = databasePath(UserDir);
        return false;
    }
    tables_ = std::make_unique<Tables>(stammDb_, userDb_);
    Tables& t = *tables_;
    struct Opening {
        db::TTable& table;
        const char* name;
        db::TDatabase& db;
    };
    // `WKNStamm.DB` and `WKNListen.DB` each get two cursors. The first table that fails stops the
    // loop, and the path reported is that of the table's database.
    const Opening order[] = {{t.tblWKNStamm, "WKNStamm.DB", stammDb_},
                             {t.tblWKNLookUp, "WKNStamm.DB", stammDb_},
                             {t.tblFirmenStamm, "FirmenStamm.DB", stammDb_},
                             {t.tblListenWKN, "WKNListen.DB", userDb_},
                             {t.tblListenDef, "ListLayout.DB", userDb_},
                             {t.tblModells, "Modells.DB", userDb_},
                             {t.tblLimits, "Limits.db", userDb_},
                             {t.tblIndDef, "IndDef.DB", stammDb_},
                             {t.tblDivUser, "DivUser.db", userDb_},
                             {t.tblListenWKNAll, "WKNListen.DB", userDb_},
                             {t.tblAnmerk, "Anmerkungen.db", userDb_}};
    for (const Opening& o : order) {
        if (!db::ok(o.table.open(o.name))) {
            failedPath = databasePath(&o.db == &stammDb_ ? StammDir : UserDir);
            return false;
        }
    }
    (void)t.tblWKNLookUp.setIndexName("INAME");
    (void)t.tblListenWKN.setIndexName("INAME");
    (void)t.tblWKNStamm.setIndexName("INAME");
    (void)t.tblListenWKNAll.setFilter("ID = 1001 or ID = 1002");
    // Each of these three list tables gets a name lookup in the master database and a place lookup
    // through `mdloPlatz`.
    for (db::TTable* table : {&t.tblListenWKN, &t.tblListenWKNAll, &t.tblLimits}) {
        table->addNameLookup(stammDb_);
        table->addPlatzLookup(mdloPlatz);
    }
    return true;
}

bool Tdm::loadLookups(std::string& missingPath) {
    db::TMemTable* tables[] = {&mdloPlatz, &mdloIndex, &mdloBranche, &mdloLand, &mdloWaehrung};
    const std::string_view names[] = {db::kLoPlatz, db::kLoIndex, db::kLoBranche, db::kLoLand,
                                      db::kLoWaehrung};
    for (int i = 0; i < 5; ++i) {
        // The name is appended straight to `StammDir`, so the stored directory has to end in a
        // separator for the path to lie inside it.
        const std::string path = StammDir + std::string(names[i]);
        std::error_code ec;
        // A file that cannot be read counts as missing: the user is asked about the directories.
        if (!fs::is_regular_file(path, ec) || !db::ok(tables[i]->load(path))) {
            missingPath = path;
            return false;
        }
    }
    return true;
}

bool Tdm::InitDatabase() {
    for (;;) {
        switch (readDirectories()) {
            case ReadResult::NoKey:
                stop(kNoKeyText);
                return false;
            case ReadResult::Error:
                stop(kRegistryReadText);
                return false;
            case ReadResult::Ok:
                break;
        }
        // Every attempt starts from closed tables and databases, including retries after the
        // settings dialog.
        DataModuleDestroy();
        std::string missing;
        if (!openTables(missing)) {
            // Without its tables the program cannot work: the engine's text, then the question about
            // the directories, naming the database that did not open.
            DataModuleDestroy();
            (void)messageBox("", kEngineText, MsgIcon::Warning);
        } else if (loadLookups(missing)) {
            return true;
        } else {
            DataModuleDestroy();
        }
        // Yes opens the settings dialog through the hook and runs the loop again with the
        // directories re-read. No stops without a further message.
        if (!MsgBoxNoFile(missing)) {
            stop(nullptr);
            return false;
        }
    }
}

bool Tdm::MsgBoxNoFile(const std::string& path) {
    const MsgAnswer a = messageBox("", noFileText(path), MsgIcon::Warning, MsgButtons::YesNo, MsgAnswer::Yes);
    if (a != MsgAnswer::Yes) return false;
    if (hooks_.showSettingsDialog) hooks_.showSettingsDialog();
    return true;
}

// If the directory is missing and the user cancels or it cannot be created, the result is false
// and nothing is changed. The third kind maps to `NetImpDir`. The member is updated before the
// settings write, whose status alone decides the result.
bool Tdm::SaveDirectory(DirectoryKind kind, const std::string& path) {
    const char* text =
        kind == DirectoryKind::User
            ? "Benutzerdaten-Verzeichniss existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?"
        : kind == DirectoryKind::Master
            ? "Stammdaten-Verzeichniss existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?"
            : "Verzeichniss existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?";
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        if (messageBox("", text, MsgIcon::Question, MsgButtons::OkCancel, MsgAnswer::Ok) != MsgAnswer::Ok)
            return false;
        fs::create_directories(path, ec);
        if (!fs::is_directory(path, ec)) return false;
    }
    const char* name = kind == DirectoryKind::User     ? "UserDir"
                       : kind == DirectoryKind::Master ? "StammDir"
                                                       : "NetImpDir";
    (kind == DirectoryKind::User ? UserDir : kind == DirectoryKind::Master ? StammDir : NetImpDir) = path;
    return settings_.writeString(config::kTessaroKey, name, path) == SettingsStatus::Ok;
}

bool Tdm::LoadAbos() { return db::ok(mdAbos.load(StammDir + std::string(db::kAboFile))); }

// There is no position when the tables are not open or `DivUser` has no record. The first value
// returned is `TWx`.
std::optional<std::pair<int, int>> Tdm::MainWindowTopLeft() {
    if (!tables_) return std::nullopt;
    db::TTable& d = tables_->tblDivUser;
    if (!db::ok(d.first()) || d.eof()) return std::nullopt;
    return std::pair{static_cast<int>(d.value("TWx").asInt()), static_cast<int>(d.value("TWy").asInt())};
}

// `top` goes into `TWx` and `left` into `TWy`, the same order `MainWindowTopLeft` reads them back
// in. A failed field write cancels the edit, so the record is not left half-changed.
bool Tdm::SaveMainWindowTopLeft(int top, int left) {
    if (!tables_) return false;
    db::TTable& d = tables_->tblDivUser;
    if (!db::ok(d.first()) || d.eof() || !db::ok(d.edit())) return false;
    if (!db::ok(d.setValue("TWx", top)) || !db::ok(d.setValue("TWy", left))) {
        d.cancel();
        return false;
    }
    return db::ok(d.post());
}

}  // namespace tessaro::app
