// The settings store that stands in for the machine-wide registry: one INI-style text file shared by
// every program of the suite. Each key path ("Software\Tessaro-Trial", "Software\Tessaro-Trial\Shedule",
// ...) is a section; a value is either a string or a signed 32-bit integer:
//
//   [Software\Tessaro-Trial]
//   KursDir="/opt/tessaro/Daten/KursDat/"
//   AutoBackUpTage=7
//
// Strings are always quoted (escapes \\ \" \n \r \t); a bare value is an integer (a bare value that is
// no integer, as a hand edit may leave it, reads as a string). Lines starting with ';' or '#' are
// comments. Key paths and value names compare without regard to ASCII case, as the registry's do.
//
// The file lies at env TESSARO_REGISTRY, else $XDG_CONFIG_HOME/tessaro/registry.ini, else
// ~/.config/tessaro/registry.ini. Several programs write it: every change takes an exclusive flock on
// "<file>.lock", re-reads the file, applies the change and replaces the file with
// replaceFileAtomically (platform/file_replace.h; the file keeps its permissions). Readers take no
// lock: they always see one complete version of the file. Only a regular file is read or replaced: a
// pipe, device or directory at the path is BadFile. A Settings object holds only the path, so it is cheap and
// safe to share across threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class SettingsStatus {
    Ok = 0,
    NoKey,      // the key path does not exist
    NoValue,    // the key exists, the value does not
    WrongType,  // a string read as integer or the other way round
    IoError,    // the file (or its lock) could not be read or written
    BadFile,    // the file exists but is not a settings file, or not a regular file (a change refuses to
                // overwrite it)
};

[[nodiscard]] const char* settingsStatusText(SettingsStatus status);

// One value as stored.
struct SettingValue {
    bool isInteger = false;
    std::string text;         // the string, when !isInteger
    std::int32_t number = 0;  // the integer, when isInteger
    friend bool operator==(const SettingValue&, const SettingValue&) = default;
};

// The whole content of a settings file in memory: keys in file order, each with its values in order.
class SettingsData {
  public:
    [[nodiscard]] bool hasKey(std::string_view key) const;
    [[nodiscard]] bool hasValue(std::string_view key, std::string_view name) const;
    [[nodiscard]] const SettingValue* find(std::string_view key, std::string_view name) const;
    [[nodiscard]] SettingsStatus readString(std::string_view key, std::string_view name,
                                            std::string& out) const;
    [[nodiscard]] SettingsStatus readInteger(std::string_view key, std::string_view name,
                                             std::int32_t& out) const;
    // Names of the keys and of the values of one key, as spelt in the file.
    [[nodiscard]] std::vector<std::string> keys() const;
    [[nodiscard]] std::vector<std::string> valueNames(std::string_view key) const;

    // Changes create the key when it is missing; a value keeps its position when overwritten.
    void createKey(std::string_view key);
    void setString(std::string_view key, std::string_view name, std::string_view value);
    void setInteger(std::string_view key, std::string_view name, std::int32_t value);
    // Removing something that is not there returns false and changes nothing.
    bool removeValue(std::string_view key, std::string_view name);
    // Removes the key with its values; its subkeys ("key\...") are separate keys and stay.
    bool removeKey(std::string_view key);

    [[nodiscard]] std::string toText() const;
    // Parses a file's text; false (and `out` untouched) on a line that is neither a section, a value,
    // a comment nor blank, or a value outside any section.
    [[nodiscard]] static bool parse(std::string_view text, SettingsData& out);

    friend bool operator==(const SettingsData&, const SettingsData&) = default;

  private:
    struct Entry {
        std::string name;
        SettingValue value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Section {
        std::string key;
        std::vector<Entry> entries;
        friend bool operator==(const Section&, const Section&) = default;
    };
    [[nodiscard]] const Section* section(std::string_view key) const;
    Section& sectionForWrite(std::string_view key);
    Entry& entryForWrite(std::string_view key, std::string_view name);
    std::vector<Section> sections_;
};

class Settings {
  public:
    // The file named by the environment (see above).
    Settings();
    explicit Settings(std::string path);

    [[nodiscard]] static std::string defaultPath();
    [[nodiscard]] const std::string& path() const { return path_; }

    // Reads the whole file; a missing file is an empty store (Ok). IoError or BadFile otherwise.
    [[nodiscard]] SettingsStatus load(SettingsData& out) const;

    // Single reads, each from a fresh look at the file.
    [[nodiscard]] bool keyExists(std::string_view key) const;
    [[nodiscard]] SettingsStatus readString(std::string_view key, std::string_view name,
                                            std::string& out) const;
    [[nodiscard]] SettingsStatus readInteger(std::string_view key, std::string_view name,
                                             std::int32_t& out) const;

    // One locked read-change-replace. The change sees the current content and edits it; nothing is
    // written when it returns false (its result is then Ok). Creates the file's directory when needed.
    [[nodiscard]] SettingsStatus update(const std::function<bool(SettingsData&)>& change);

    // Single changes, each one update().
    [[nodiscard]] SettingsStatus writeString(std::string_view key, std::string_view name,
                                             std::string_view value);
    [[nodiscard]] SettingsStatus writeInteger(std::string_view key, std::string_view name,
                                              std::int32_t value);
    [[nodiscard]] SettingsStatus createKey(std::string_view key);
    // NoKey / NoValue when there was nothing to remove.
    [[nodiscard]] SettingsStatus deleteValue(std::string_view key, std::string_view name);
    [[nodiscard]] SettingsStatus deleteKey(std::string_view key);

  private:
    std::string path_;
};

}  // namespace tessaro
