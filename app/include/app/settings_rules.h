// The settings dialog's rules that need no widget: when a directory field counts as changed, the
// subscription key's form, and the copy of a data directory into a new one.
#pragma once

#include <string>
#include <string_view>

namespace tessaro::app {

// A directory as the dialog compares it: in capitals, with a trailing '/' added when it has none.
[[nodiscard]] std::string comparableDirectory(std::string_view text);
// A field's text with its trailing '/' (added when missing).
[[nodiscard]] std::string withTrailingSlash(std::string_view text);

enum class DirField {
    TooShort,  // one character or none: "Übernehmen" off, nothing else
    Same,      // the directory in use (ignoring case and the trailing '/')
    Changed,
};
[[nodiscard]] DirField directoryFieldState(std::string_view text, std::string_view current);

// The subscription key: exactly this many characters can be saved; it is shown in capitals and
// stored in lower case.
inline constexpr int kAboKeyChars = 8;
[[nodiscard]] bool aboKeySavable(std::string_view text);
[[nodiscard]] std::string aboKeyShown(std::string_view stored);
[[nodiscard]] std::string aboKeyStored(std::string_view typed);

// "Kopieren": every file and subdirectory (empty ones included) of `from` into `to`, overwriting
// files there (read-only ones too) and going on after errors. A `to` inside `from` is not copied into
// itself. Returns the number of entries that could not be copied (the dialog reports nothing).
int copyDirectoryTree(const std::string& from, const std::string& to);

// Whether two directories name the same one for the copy (ignoring case and the trailing '/').
[[nodiscard]] bool sameDirectory(std::string_view a, std::string_view b);

}  // namespace tessaro::app
