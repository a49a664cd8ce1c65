// Tdm: the main program's data module. It owns every user and master table and the lookup files,
// and the four directory settings of key "Software\Tessaro-Trial" (UserDir, StammDir, ImpDir,
// NetImpDir). Every window of the main program reaches the tables through the one instance; the chart
// side reads its lists, layouts and models through it.
//
// Directories are kept as stored (ending with '/'); file names are appended with no separator, so a
// directory stored without its '/' gives paths that do not exist (and the start-up asks about the
// settings). The master data directory holds the master tables ("TmpStamm") and the lookup files, the
// user data directory the user tables ("TmpUser").
//
// InitDatabase loop (the program's start, main thread):
//   1. the key must exist: else "Registry: Tessaro-Key nicht vorhanden.  \n\nBitte installieren Sie
//      das PRG neu." (warning) and the program stops;
//   2. the four values are read (a value that is not there reads as empty); a read error gives
//      "Fehler beim Lesen der Registry.  \n\nDas PRG kann nicht gestartet werden." (warning) and the
//      program stops;
//   3. both databases and every table are opened; when that fails the text "Fehler bei Init der
//      Borland-Data-Engine. ..." is shown and the question below is asked about the database file;
//   4. the lookup files "loPlatz", "loIndex", "loBranche", "loLand", "loWaehrung" are loaded in this
//      order up to the first that is missing;
//   5. everything there: done. Else MsgBoxNoFile asks about the settings: Yes shows the settings
//      dialog and starts again at 1 (fresh settings); No stops the program.
// Stopping the program: the message (if any), then the hook stopProgram (the program tells the
// launcher to quit and ends); InitDatabase returns false.
//
// Threads: everything here runs on the main thread; the tables belong to it (the chart threads read
// prices through the price server and open their own table connections).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/mem_table.h"
#include "db/table.h"
#include "platform/settings.h"

namespace tessaro::app {

// SaveDirectory's kinds.
enum class DirectoryKind { NetImport = 2, User = 3, Master = 4 };

struct TdmHooks {
    // MsgBoxNoFile's "Yes": the settings dialog, shown modally (returns when it is closed).
    std::function<void()> showSettingsDialog;
    // InitDatabase gave up: the launcher is told to quit and the program ends.
    std::function<void()> stopProgram;
};

inline constexpr const char* kNoKeyText =
    "Registry: Tessaro-Key nicht vorhanden.  \n\nBitte installieren Sie das PRG neu.";
inline constexpr const char* kRegistryReadText =
    "Fehler beim Lesen der Registry.  \n\nDas PRG kann nicht gestartet werden.";
inline constexpr const char* kEngineText =
    "Fehler bei Init der Borland-Data-Engine.  \n\nStellen Sie fest ob im Stamm- und "
    "User-Daten-Verzeichniss\n"
    "alle Dateien vorhanden sind,\nund versuchen es dann noch einmal.";

// "Datei: " + path + "nicht gefunden.\n\nMöchten Sie die Einstellungen\nfür die Verzeichnisse überprüfen ?"
[[nodiscard]] std::string noFileText(const std::string& path);

class Tdm {
  public:
    explicit Tdm(Settings& settings, TdmHooks hooks = {});
    ~Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // True when every table and lookup file is open; false when the program was stopped.
    [[nodiscard]] bool InitDatabase();
    // Asks about a missing file; true when the user chose to check the settings (the dialog has been
    // shown and closed).
    bool MsgBoxNoFile(const std::string& path);
    // Stores a directory (kind 3 user data, 4 master data, 2 network import): a directory that does
    // not exist is created after an OK/Cancel question (Cancel: false, nothing changed). True when the
    // directory exists and the setting was written.
    bool SaveDirectory(DirectoryKind kind, const std::string& path);
    // Closes every table.
    void DataModuleDestroy();

    // "abo.dat" of the master data directory into mdAbos (loaded on demand).
    [[nodiscard]] bool LoadAbos();
    // The main window's position in the first DivUser record: TWx holds its top, TWy its left edge.
    [[nodiscard]] std::optional<std::pair<int, int>> MainWindowTopLeft();
    bool SaveMainWindowTopLeft(int top, int left);

    std::string UserDir, StammDir, ImpDir, NetImpDir;
    std::string UserDirAtStart, StammDirAtStart;
    // The store's last update day, for the limit check (nothing here fills it).
    std::int32_t LastUpdateDay = 0;

    [[nodiscard]] db::TDatabase& Stamm() { return stammDb_; }
    [[nodiscard]] db::TDatabase& User() { return userDb_; }

    // The cursors, open between a successful InitDatabase and DataModuleDestroy. tblListenWKN,
    // tblListenWKNAll and tblLimits carry the lookups loName and loPlatz.
    struct Tables {
        explicit Tables(db::TDatabase& stamm, db::TDatabase& user);
        db::TTable tblWKNStamm, tblWKNLookUp, tblFirmenStamm, tblIndDef, tblDivStamm;
        db::TTable tblListenWKN, tblListenDef, tblModells, tblLimits, tblDivUser, tblListenWKNAll, tblAnmerk;
    };
    [[nodiscard]] bool TablesOpen() const { return tables_ != nullptr; }
    [[nodiscard]] Tables& T() { return *tables_; }

  private:
    enum class ReadResult { Ok, NoKey, Error };
    ReadResult readDirectories();
    bool openTables(std::string& failedPath);
    bool loadLookups(std::string& missingPath);
    void stop(const char* text);

    Settings& settings_;
    TdmHooks hooks_;
    db::TDatabase stammDb_;
    db::TDatabase userDb_;

  public:
    db::TMemTable mdloPlatz, mdloIndex, mdloBranche, mdloLand, mdloWaehrung, mdloBroker, mdAbos;

  private:
    std::unique_ptr<Tables> tables_;
};

}  // namespace tessaro::app
