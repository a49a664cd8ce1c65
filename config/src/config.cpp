/*
 * Reads, fills in and writes back the price server's settings, and builds the year file table.
 * readServerConfig reads one snapshot through readValues; when anything is missing it calls
 * writeDefaults in FillMissing mode, then reloads and reads again. writeDefaults, readValues and
 * anyEmpty all walk the one kDirectories table, so a directory added there is read, checked for
 * emptiness and given a default in the same order. configFailureBoxes only turns a ConfigStatus
 * into message box requests; the caller shows them.
 */
#include "config/config.h"

#include <array>

namespace tessaro::config {
namespace {

// The directory values the server reads, in reading order, with their place below the root.
struct DirectoryValue {
    std::string_view name;
    // Pointer to the ServerConfig member this value fills, which lets one loop read, check and
    // default every directory.
    std::string ServerConfig::*field;
    std::string_view belowRoot;
};

// The count in the array type must match the entries; RootDir is written as a default but is not
// in this table, so the server never reads it.
constexpr std::array<DirectoryValue, 7> kDirectories{{
    {"KursDir", &ServerConfig::kursDir, "Daten/KursDat/"},
    {"UserDir", &ServerConfig::userDir, "Daten/UserDat/"},
    {"StammDir", &ServerConfig::stammDir, "Daten/StammDat/"},
    {"ImpDir", &ServerConfig::impDir, "Daten/Import/"},
    {"NetImpDir", &ServerConfig::netImpDir, "Daten/NetImport/"},
    {"MailImpDir", &ServerConfig::mailImpDir, "Daten/MailImport/"},
    {"BackUpDir", &ServerConfig::backUpDir, "Daten/BackUp/"},
}};

// An empty directory becomes "/", and "a" becomes "a/"; a value that already ends with '/' is kept
// unchanged.
std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Reads what the server needs from one snapshot; false when any value does not exist (or has the
// wrong type).
bool readValues(const SettingsData& data, ServerConfig& out) {
    // Reading goes on after a failure, so `out` holds every value that could be read even when the
    // result is false.
    bool allThere = true;
    for (const auto& d : kDirectories)
        if (data.readString(kTessaroKey, d.name, out.*d.field) != SettingsStatus::Ok) allThere = false;
    if (data.readInteger(kTessaroKey, "AutoBackUpTage", out.autoBackUpTage) != SettingsStatus::Ok)
        allThere = false;
    if (data.readInteger(kTessaroKey, "AutoBackUp", out.autoBackUp) != SettingsStatus::Ok) allThere = false;
    return allThere;
}

bool anyEmpty(const ServerConfig& c) {
    for (const auto& d : kDirectories)
        if ((c.*d.field).empty()) return true;
    return false;
}

}  // namespace

// Trailing slashes are cut first, so "/opt/t/Bin/" and "/opt/t/Bin" both give "/opt/t/"; the size
// check keeps "/" intact, which yields "/".
std::string rootFromProgramDir(std::string_view programDir) {
    std::string dir(programDir);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    // A name with no slash, such as "Bin", has its parent in the current directory.
    if (slash == std::string::npos) return "./";
    return dir.substr(0, slash + 1);
}

SettingsStatus writeDefaults(Settings& settings, const std::string& programDir, DefaultsMode mode) {
    const std::string prgDir = withSlash(programDir);
    const std::string root = rootFromProgramDir(prgDir);
    const bool overwrite = mode == DefaultsMode::OverwriteAll;
    // The lambda returns whether it set anything, and update receives that flag.
    return settings.update([&](SettingsData& data) {
        bool changed = false;
        auto putString = [&](std::string_view key, std::string_view name, std::string_view value) {
            const SettingValue* v = data.find(key, name);
            // An existing value of the other type does not count as present: a string AutoBackUp
            // "1" is replaced by the integer 0 even in FillMissing mode.
            if (!overwrite && v && !v->isInteger) return;
            data.setString(key, name, value);
            changed = true;
        };
        auto putInteger = [&](std::string_view key, std::string_view name, std::int32_t value) {
            const SettingValue* v = data.find(key, name);
            if (!overwrite && v && v->isInteger) return;
            data.setInteger(key, name, value);
            changed = true;
        };
        data.createKey(kTessaroKey);
        putString(kTessaroKey, "RootDir", root);
        // With root "/opt/t/", KursDir becomes "/opt/t/Daten/KursDat/".
        for (const auto& d : kDirectories) putString(kTessaroKey, d.name, root + std::string(d.belowRoot));
        putString(kTessaroKey, "TessaHostURL", kDefaultHostURL);
        putInteger(kTessaroKey, "AutoBackUpTage", kDefaultAutoBackUpTage);
        putInteger(kTessaroKey, "AutoBackUp", kDefaultAutoBackUp);

        data.createKey(kSheduleKey);
        putInteger(kSheduleKey, "Active", 0);
        putString(kSheduleKey, "LastStarted", "Niemals");
        putString(kSheduleKey, "PrgName", prgDir + "KursFetch");
        putString(kSheduleKey, "StartTime", "20:30");
        putInteger(kSheduleKey, "StartTimeM", 73800000);
        putString(kSheduleKey, "Status", "??");

        data.createKey(kUninstallKey);
        putString(kUninstallKey, "DisplayName", kDisplayName);
        putString(kUninstallKey, "UninstallString", prgDir + "Deinst20");
        return changed;
    });
}

SettingsStatus writeInstallationDefaults(Settings& settings, const std::string& root) {
    // Root "/r" and root "/r/" both give the program directory "/r/Bin/" and the root "/r/".
    return writeDefaults(settings, withSlash(root) + "Bin/", DefaultsMode::OverwriteAll);
}

ConfigStatus readServerConfig(Settings& settings, const std::string& programDir, ServerConfig& out) {
    SettingsData data;
    // When the load fails, readValues is skipped by the short-circuit and the defaults are
    // written.
    bool complete = settings.load(data) == SettingsStatus::Ok && readValues(data, out);
    if (!complete) {
        // After FillMissing the reload must find every value; any failure along the way reports
        // DefaultsFailed and leaves `out` as far as it was read.
        if (writeDefaults(settings, programDir) != SettingsStatus::Ok ||
            settings.load(data) != SettingsStatus::Ok || !readValues(data, out)) {
            return ConfigStatus::DefaultsFailed;
        }
    }
    // An empty directory exists and has the right type, so writeDefaults kept it; only this check
    // reports it.
    return anyEmpty(out) ? ConfigStatus::MissingEntry : ConfigStatus::Complete;
}

std::vector<MessageBoxRequest> configFailureBoxes(ConfigStatus status) {
    std::vector<MessageBoxRequest> boxes;
    // DefaultsFailed gives two boxes, init error first; MissingEntry gives only the second.
    if (status == ConfigStatus::DefaultsFailed)
        boxes.push_back(
            {"", std::string(kInitRegistryText), MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
    if (status != ConfigStatus::Complete)
        boxes.push_back(
            {"Tessaro", std::string(kMissingEntryText), MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
    return boxes;
}

SettingsStatus saveKursDir(Settings& settings, std::string_view dir) {
    return settings.writeString(kTessaroKey, "KursDir", dir);
}

SettingsStatus saveBackUpDir(Settings& settings, std::string_view dir) {
    return settings.writeString(kTessaroKey, "BackUpDir", dir);
}

SettingsStatus saveAutoBackUp(Settings& settings, std::int32_t autoBackUp, std::int32_t autoBackUpTage) {
    // Both integers are set in one update, which reports a change every time.
    return settings.update([&](SettingsData& data) {
        data.setInteger(kTessaroKey, "AutoBackUp", autoBackUp);
        data.setInteger(kTessaroKey, "AutoBackUpTage", autoBackUpTage);
        return true;
    });
}

std::vector<YearFileEntry> yearFileTable(int currentYear) {
    std::vector<YearFileEntry> table;
    for (int i = 0; i < kYearFileTableSize; ++i) {
        YearFileEntry e;
        e.year = currentYear - i;
        e.name = std::to_string(e.year);
        // If either date does not parse, both days are taken from dayFromDate.
        if (!parseDay("01.01." + e.name, e.firstDay) || !parseDay("31.12." + e.name, e.lastDay)) {
            e.firstDay = dayFromDate(e.year, 1, 1);
            e.lastDay = dayFromDate(e.year, 12, 31);
        }
        table.push_back(std::move(e));
    }
    return table;
}

std::vector<YearFileEntry> yearFileTable(const Clock& clock) { return yearFileTable(clock.currentYear()); }

}  // namespace tessaro::config
