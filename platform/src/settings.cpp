/*
 * Keeps named sections of name/value pairs, each value an int32 or a string, in an INI-like text
 * file, and reads and writes them by loading and rewriting the whole file. SettingsData holds the
 * parsed sections in memory, matches section and value names without regard to ASCII case, and
 * converts to and from text through parse and toText. Settings binds a file path: every read loads
 * and parses the file anew, and every change goes through update. update takes an exclusive lock
 * on a ".lock" file beside the settings file, loads, applies a callback and writes the full text
 * back; readers take no lock.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/file_replace.h"

namespace tessaro {
namespace {

// Ignores case for ASCII letters only; any other byte, including each byte of a UTF-8 letter, must
// match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Strips spaces and tabs at both ends and a trailing carriage return, so lines from a CRLF file
// parse like LF lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Writes a string in the form unquote reads back: backslash, quote, newline, CR and tab become
// two-character escapes and every other byte is copied, so a value with a line break still fits on
// one line. For example a"b becomes "a\"b".
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// Parses a quoted string that makes up the whole of `s`.
bool unquote(std::string_view s, std::string& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    std::string text;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        // An unescaped quote inside, as in "a"b", means the text is not one quoted string, and the
        // caller refuses the whole file.
        if (c == '"') return false;
        if (c == '\\') {
            // The escaped character must lie before the closing quote: in "ab\" (size 5) the
            // backslash sits at i = 3 and i + 2 = 5 reaches the size, so the backslash would
            // swallow the closing quote and the value is refused.
            if (i + 2 >= s.size()) return false;
            switch (s[++i]) {
                case '\\':
                    c = '\\';
                    break;
                case '"':
                    c = '"';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    // Any other escape, such as \x, makes the value unreadable rather than being
                    // kept literally.
                    return false;
            }
        }
        text += c;
    }
    // out is assigned only on success, so a failed parse leaves it as it was.
    out = std::move(text);
    return true;
}

// Takes an optional sign and decimal digits that must fill the whole string; an out-of-range value
// such as 3000000000 fails here, so parse keeps it as a string value.
bool parseInteger(std::string_view s, std::int32_t& out) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Separates a missing file, which load treats as empty settings, from a file that is not regular
// and from open or read errors.
enum class ReadResult { Ok, Missing, NotRegular, Failed };

// Reads a whole file. Only a regular file is read: a pipe or device named as the settings file would
// block every program or never end, so it is opened without waiting and refused.
ReadResult readFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Only ENOENT counts as missing; permission and all other open errors are Failed.
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    const ReadResult kind = ::fstat(fd, &st) != 0  ? ReadResult::Failed
                            : !S_ISREG(st.st_mode) ? ReadResult::NotRegular
                                                   : ReadResult::Ok;
    if (kind != ReadResult::Ok) {
        ::close(fd);
        return kind;
    }
    std::string text;
    char buffer[8192];
    // Reads until read returns 0 rather than trusting st_size, retrying when a signal interrupts a
    // read.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out = std::move(text);
    return ReadResult::Ok;
}

// Holds the writers' lock for its lifetime.
class FileLock {
  public:
    // Opens or creates path + ".lock" and blocks in flock until the exclusive lock is granted,
    // retrying after signals; any other failure leaves fd_ at -1, which held() reports. The
    // settings file itself is never locked.
    explicit FileLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    [[nodiscard]] bool held() const { return fd_ >= 0; }

  private:
    // -1 whenever no lock is held.
    int fd_ = -1;
};

}  // namespace

// The final return covers values outside the listed enumerators.
const char* settingsStatusText(SettingsStatus status) {
    switch (status) {
        case SettingsStatus::Ok:
            return "ok";
        case SettingsStatus::NoKey:
            return "key missing";
        case SettingsStatus::NoValue:
            return "value missing";
        case SettingsStatus::WrongType:
            return "value of another type";
        case SettingsStatus::IoError:
            return "settings file not readable or writable";
        case SettingsStatus::BadFile:
            return "not a settings file";
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------------
// SettingsData

const SettingsData::Section* SettingsData::section(std::string_view key) const {
    // Linear search returning the first case-insensitive match; sectionForWrite never adds a
    // second section whose key matches an existing one.
    for (const auto& s : sections_)
        if (sameName(s.key, key)) return &s;
    return nullptr;
}

// Returns the matching section or appends a new one with key spelled as given; a later lookup in
// another letter case finds this same section.
SettingsData::Section& SettingsData::sectionForWrite(std::string_view key) {
    for (auto& s : sections_)
        if (sameName(s.key, key)) return s;
    sections_.push_back(Section{std::string(key), {}});
    return sections_.back();
}

// The same find-or-append for a value name inside the section, creating the section first if
// needed; a new entry starts with a default value that the caller overwrites.
SettingsData::Entry& SettingsData::entryForWrite(std::string_view key, std::string_view name) {
    Section& s = sectionForWrite(key);
    for (auto& e : s.entries)
        if (sameName(e.name, name)) return e;
    s.entries.push_back(Entry{std::string(name), {}});
    return s.entries.back();
}

bool SettingsData::hasKey(std::string_view key) const { return section(key) != nullptr; }

bool SettingsData::hasValue(std::string_view key, std::string_view name) const {
    return find(key, name) != nullptr;
}

const SettingValue* SettingsData::find(std::string_view key, std::string_view name) const {
    const Section* s = section(key);
    if (!s) return nullptr;
    for (const auto& e : s->entries)
        if (sameName(e.name, name)) return &e.value;
    return nullptr;
}

// Checks in order: a missing section gives NoKey, a missing name NoValue, an integer value
// WrongType; out is written only on Ok.
SettingsStatus SettingsData::readString(std::string_view key, std::string_view name, std::string& out) const {
    if (!hasKey(key)) return SettingsStatus::NoKey;
    const SettingValue* v = find(key, name);
    if (!v) return SettingsStatus::NoValue;
    if (v->isInteger) return SettingsStatus::WrongType;
    out = v->text;
    return SettingsStatus::Ok;
}

// The mirror of readString: a string value, including a quoted one made only of digits, gives
// WrongType.
SettingsStatus SettingsData::readInteger(std::string_view key, std::string_view name,
                                         std::int32_t& out) const {
    if (!hasKey(key)) return SettingsStatus::NoKey;
    const SettingValue* v = find(key, name);
    if (!v) return SettingsStatus::NoValue;
    if (!v->isInteger) return SettingsStatus::WrongType;
    out = v->number;
    return SettingsStatus::Ok;
}

std::vector<std::string> SettingsData::keys() const {
    std::vector<std::string> out;
    for (const auto& s : sections_) out.push_back(s.key);
    return out;
}

std::vector<std::string> SettingsData::valueNames(std::string_view key) const {
    std::vector<std::string> out;
    if (const Section* s = section(key))
        for (const auto& e : s->entries) out.push_back(e.name);
    return out;
}

// Adds an empty section when none matches; toText still writes its header, so it survives a save.
void SettingsData::createKey(std::string_view key) { sectionForWrite(key); }

void SettingsData::setString(std::string_view key, std::string_view name, std::string_view value) {
    entryForWrite(key, name).value = SettingValue{false, std::string(value), 0};
}

void SettingsData::setInteger(std::string_view key, std::string_view name, std::int32_t value) {
    entryForWrite(key, name).value = SettingValue{true, {}, value};
}

// Only the section matching key is searched; once it is found, a missing name returns false
// without looking further.
bool SettingsData::removeValue(std::string_view key, std::string_view name) {
    for (auto& s : sections_) {
        if (!sameName(s.key, key)) continue;
        for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
            if (sameName(it->name, name)) {
                s.entries.erase(it);
                return true;
            }
        }
        return false;
    }
    return false;
}

bool SettingsData::removeKey(std::string_view key) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (sameName(it->key, key)) {
            sections_.erase(it);
            return true;
        }
    }
    return false;
}

// Writes each section as "[key]" followed by name=value lines, integers bare and strings always
// quoted, so a string "42" does not come back as an integer; a blank line separates sections. A
// section Net with port 80 and host a gives "[Net]\nport=80\nhost=\"a\"\n".
std::string SettingsData::toText() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty()) out += '\n';
        out += '[' + s.key + "]\n";
        for (const auto& e : s.entries) {
            out += e.name + '=';
            out += e.value.isInteger ? std::to_string(e.value.number) : quote(e.value.text);
            out += '\n';
        }
    }
    return out;
}

// Parses into a local copy and moves it into out only at the end, so out is untouched when any
// line is bad. Blank lines and lines starting with ';' or '#' are skipped, a repeated section
// header continues the earlier section, and a repeated name overwrites its earlier value.
bool SettingsData::parse(std::string_view text, SettingsData& out) {
    SettingsData data;
    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // A blank key would be written back as "[]", which no reader takes.
            const std::string_view key = line.back() == ']' ? trim(line.substr(1, line.size() - 2)) : "";
            if (key.empty()) return false;
            current = &data.sectionForWrite(key);
            continue;
        }
        const std::size_t eq = line.find('=');
        // A value line needs a '=' after at least one character and a section header before it;
        // anything else fails the whole file.
        if (eq == std::string_view::npos || eq == 0 || !current) return false;
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view raw = trim(line.substr(eq + 1));
        if (name.empty()) return false;
        Entry* entry = nullptr;
        for (auto& e : current->entries)
            if (sameName(e.name, name)) entry = &e;
        if (!entry) {
            current->entries.push_back(Entry{std::string(name), {}});
            entry = &current->entries.back();
        }
        std::int32_t number = 0;
        std::string str;
        // Typing by form: text starting with a quote must be a valid quoted string, text that
        // parses fully as an int32 becomes an integer, and anything else, including an empty
        // value, is kept verbatim as a string. So port=80 is an integer while port="80" and
        // port=80x are strings.
        if (!raw.empty() && raw.front() == '"') {
            if (!unquote(raw, str)) return false;
            entry->value = SettingValue{false, std::move(str), 0};
        } else if (parseInteger(raw, number)) {
            entry->value = SettingValue{true, {}, number};
        } else {
            entry->value = SettingValue{false, std::string(raw), 0};
        }
    }
    out = std::move(data);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Settings

Settings::Settings() : path_(defaultPath()) {}

Settings::Settings(std::string path) : path_(std::move(path)) {}

std::string Settings::defaultPath() {
    // Lookup order: TESSARO_REGISTRY names the file directly, then XDG_CONFIG_HOME, then HOME with
    // ".config"; an empty variable counts as unset, and with no HOME the path is relative to the
    // current directory.
    if (const char* env = std::getenv("TESSARO_REGISTRY"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tessaro/registry.ini";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/tessaro/registry.ini";
}

// A missing file loads as empty data with status Ok; a FIFO or device, or text that does not
// parse, gives BadFile; open and read errors give IoError. On any other status than Ok, out is
// left as it was.
SettingsStatus Settings::load(SettingsData& out) const {
    std::string text;
    switch (readFile(path_, text)) {
        case ReadResult::Ok:
            break;
        case ReadResult::Missing:
            out = SettingsData{};
            return SettingsStatus::Ok;
        case ReadResult::NotRegular:
            return SettingsStatus::BadFile;
        case ReadResult::Failed:
            return SettingsStatus::IoError;
    }
    return SettingsData::parse(text, out) ? SettingsStatus::Ok : SettingsStatus::BadFile;
}

// Any load failure reads as false, so an unreadable file looks the same as an absent section.
bool Settings::keyExists(std::string_view key) const {
    SettingsData data;
    return load(data) == SettingsStatus::Ok && data.hasKey(key);
}

SettingsStatus Settings::readString(std::string_view key, std::string_view name, std::string& out) const {
    SettingsData data;
    // Each call loads and parses the whole file again; nothing is cached between calls.
    if (const auto s = load(data); s != SettingsStatus::Ok) return s;
    return data.readString(key, name, out);
}

SettingsStatus Settings::readInteger(std::string_view key, std::string_view name, std::int32_t& out) const {
    SettingsData data;
    if (const auto s = load(data); s != SettingsStatus::Ok) return s;
    return data.readInteger(key, name, out);
}

// Creates the parent directories, takes the writer lock and loads the current file inside it, so
// two updates of the same path cannot both start from the same old content. A load failure returns
// before change runs, so a file that does not parse is never overwritten; when change returns
// false nothing is written and the result is Ok.
SettingsStatus Settings::update(const std::function<bool(SettingsData&)>& change) {
    const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return SettingsStatus::IoError;
    }
    FileLock lock(path_);
    if (!lock.held()) return SettingsStatus::IoError;
    SettingsData data;
    if (const auto s = load(data); s != SettingsStatus::Ok) return s;
    if (!change(data)) return SettingsStatus::Ok;
    // The whole file is rebuilt from toText, so comment lines and the layout of the old file are
    // lost on any change.
    return replaceFileAtomically(path_, data.toText()) == 0 ? SettingsStatus::Ok : SettingsStatus::IoError;
}

SettingsStatus Settings::writeString(std::string_view key, std::string_view name, std::string_view value) {
    return update([&](SettingsData& d) {
        d.setString(key, name, value);
        return true;
    });
}

SettingsStatus Settings::writeInteger(std::string_view key, std::string_view name, std::int32_t value) {
    return update([&](SettingsData& d) {
        d.setInteger(key, name, value);
        return true;
    });
}

SettingsStatus Settings::createKey(std::string_view key) {
    return update([&](SettingsData& d) {
        // Returning false when the key exists skips the write, so creating an existing key is Ok
        // and leaves the file untouched.
        if (d.hasKey(key)) return false;
        d.createKey(key);
        return true;
    });
}

SettingsStatus Settings::deleteValue(std::string_view key, std::string_view name) {
    // missing records why the callback declined; an error from update itself wins, otherwise NoKey
    // or NoValue is returned while nothing was written.
    SettingsStatus missing = SettingsStatus::Ok;
    const SettingsStatus s = update([&](SettingsData& d) {
        if (!d.hasKey(key))
            missing = SettingsStatus::NoKey;
        else if (!d.removeValue(key, name))
            missing = SettingsStatus::NoValue;
        return missing == SettingsStatus::Ok;
    });
    return s != SettingsStatus::Ok ? s : missing;
}

SettingsStatus Settings::deleteKey(std::string_view key) {
    SettingsStatus missing = SettingsStatus::Ok;
    const SettingsStatus s = update([&](SettingsData& d) {
        // A missing key declines the change, so the file is not rewritten and NoKey is returned.
        if (!d.removeKey(key)) missing = SettingsStatus::NoKey;
        return missing == SettingsStatus::Ok;
    });
    return s != SettingsStatus::Ok ? s : missing;
}

}  // namespace tessaro
