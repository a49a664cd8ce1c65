// The price server's configuration in the settings store: its directories, the automatic backup and
// the defaults every program of the suite relies on.
//
// Key "Software\Tessaro-Trial" holds RootDir, KursDir, UserDir, StammDir, ImpDir, NetImpDir,
// MailImpDir, BackUpDir (strings, every directory ending with '/'), TessaHostURL (string),
// AutoBackUp and AutoBackUpTage (integers). Key "Software\Tessaro-Trial\Shedule" holds the import
// scheduler's values, key "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaro-Trial" the
// uninstall entry. Defaults derive from the program directory (where TSRServ lies, "<root>/Bin/"):
// the root is its parent, the data directories lie below "<root>/Daten/".
//
// Nothing here throws and nothing shows a message box: failures are ConfigStatus values, and the
// program shows configFailureBoxes() on its GUI or main thread. Every function is safe to call from
// any thread (the settings file does the locking).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "platform/message_box.h"
#include "platform/settings.h"

namespace tessaro::config {

inline constexpr std::string_view kTessaroKey = "Software\\Tessaro-Trial";
inline constexpr std::string_view kSheduleKey = "Software\\Tessaro-Trial\\Shedule";
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaro-Trial";

inline constexpr std::string_view kDefaultHostURL = "https://kurse.tessaro.example";
inline constexpr std::string_view kDisplayName = "Tessaro-Trial 2.06";
inline constexpr std::int32_t kDefaultAutoBackUp = 0;
inline constexpr std::int32_t kDefaultAutoBackUpTage = 7;

inline constexpr std::string_view kMissingEntryText = "Fehlender Registry-Eintrag";
inline constexpr std::string_view kInitRegistryText = "ERROR Init Registry";

// What the server reads at start. Directories as stored (ending with '/').
struct ServerConfig {
    std::string kursDir;
    std::string userDir;
    std::string stammDir;
    std::string impDir;
    std::string netImpDir;
    std::string mailImpDir;
    std::string backUpDir;
    std::int32_t autoBackUp = kDefaultAutoBackUp;
    std::int32_t autoBackUpTage = kDefaultAutoBackUpTage;
};

enum class ConfigStatus {
    Complete = 0,
    MissingEntry,    // a directory value is empty (an empty value is never replaced by a default)
    DefaultsFailed,  // values were missing and the defaults could not be written ("ERROR Init Registry")
};

// Reads the configuration. When any of the values it reads does not exist (a fresh machine, a value
// removed by hand), the missing defaults of all three keys are written first (values that exist are
// kept) and the configuration is read again; when that writing fails, the result is DefaultsFailed.
// `out` is filled as far as read. A value of the wrong type counts as missing and is replaced by its
// default.
[[nodiscard]] ConfigStatus readServerConfig(Settings& settings, const std::string& programDir,
                                            ServerConfig& out);

// The boxes a program shows, in order, for a configuration that is not complete: for DefaultsFailed
// "ERROR Init Registry" (warning icon, default caption), then for both failures the start message
// "Fehlender Registry-Eintrag" (caption "Tessaro", warning icon). None for Complete.
[[nodiscard]] std::vector<MessageBoxRequest> configFailureBoxes(ConfigStatus status);

// The root of an installation for a program directory: the parent directory, with a trailing '/'
// ("/opt/t/Bin/" -> "/opt/t/").
[[nodiscard]] std::string rootFromProgramDir(std::string_view programDir);

enum class DefaultsMode {
    FillMissing,   // write only values that do not exist yet (the server's start)
    OverwriteAll,  // write every value (a new installation)
};

// Writes the defaults of the three keys for the programs in programDir (ending with '/'): the
// directories below rootFromProgramDir(programDir), TessaHostURL, the backup values, the scheduler's
// six values (PrgName = programDir + "KursFetch") and the uninstall entry (UninstallString =
// programDir + "Deinst20"). One locked replace of the settings file.
[[nodiscard]] SettingsStatus writeDefaults(Settings& settings, const std::string& programDir,
                                           DefaultsMode mode = DefaultsMode::FillMissing);

// For the installation builder: every default for an installation at root (ending with '/' or not),
// whose programs lie in root + "Bin/".
[[nodiscard]] SettingsStatus writeInstallationDefaults(Settings& settings, const std::string& root);

// What the server window writes back.
[[nodiscard]] SettingsStatus saveKursDir(Settings& settings, std::string_view dir);
[[nodiscard]] SettingsStatus saveBackUpDir(Settings& settings, std::string_view dir);
[[nodiscard]] SettingsStatus saveAutoBackUp(Settings& settings, std::int32_t autoBackUp,
                                            std::int32_t autoBackUpTage);

// One entry of the store engine's year file table: entry i is year Y - i for the current year Y.
struct YearFileEntry {
    int year = 0;
    std::string name;        // the year's four digits, "2026"
    DayNumber firstDay = 0;  // 1 January
    DayNumber lastDay = 0;   // 31 December
    friend bool operator==(const YearFileEntry&, const YearFileEntry&) = default;
};

inline constexpr int kYearFileTableSize = 10;

// The ten entries for currentYear and the nine years before it, newest first.
[[nodiscard]] std::vector<YearFileEntry> yearFileTable(int currentYear);
[[nodiscard]] std::vector<YearFileEntry> yearFileTable(const Clock& clock);

}  // namespace tessaro::config
