// The directory panel of the server window: the fields of the price directory (edtKursDir) and the
// backup directory (edtBackUpDir), which of them names another directory than the one in use, and
// what "Übernehmen" and "Undo" do. The window hands in the fields' texts and shows what the panel
// says (the texts to put back, which buttons are enabled, whether the change message shows); the
// questions and failures go through the one message-box function (caption "Kurs-Server").
//
// A field is "changed" when its text as a directory (directoryText: "." and ".." resolved, a '/' at its
// end) differs from the directory in use. Linux paths are case-sensitive, so the comparison is exact.
//
// "Übernehmen", for each changed field, the backup directory first:
//   - a text that is not an absolute path is refused with a message (a relative one would name a
//     directory below whatever the server's working directory is);
//   - a directory that does not exist is created after the question "... existiert nicht ... Soll ein
//     neues Verzeichniss erstellt werden?" (OK/Cancel). Cancel, a directory that cannot be created or
//     a setting that cannot be written end the handler there: that field stays changed, nothing of it
//     is written or taken;
//   - the directory is written to the settings (BackUpDir, KursDir) and becomes the one in use; the
//     field is no longer changed and "Undo" is enabled. A new backup directory is taken by the backup
//     at once; a new price directory only at the next start of the server (the store stays open), and
//     the change message says so.
// "Undo" puts the directories of the server's start back into both fields and applies them the same
// way, then disables "Undo" and hides the change message.
//
// Threads: the window's (GUI) thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace tessaro {

inline constexpr const char* kDirectoryCaption = "Kurs-Server";

class DirectoryPanel {
  public:
    enum class Field { Kurs, BackUp };

    // What applying a directory does outside the panel. Each may be empty (then nothing is done for it).
    struct Actions {
        std::function<SettingsStatus(const std::string& dir)> saveKursDir;    // writes KursDir
        std::function<SettingsStatus(const std::string& dir)> saveBackUpDir;  // writes BackUpDir
        std::function<void(const std::string& dir)> useBackUpDir;             // the backup takes it
    };

    // The directories of the server's start (each ending with '/'): in use, and what "Undo" restores.
    DirectoryPanel(std::string kursDir, std::string backUpDir, Actions actions);

    // The field's change handler.
    void fieldChanged(Field field, std::string_view text);

    [[nodiscard]] bool changed(Field field) const {
        return field == Field::Kurs ? kursChanged_ : backUpChanged_;
    }
    [[nodiscard]] const std::string& directoryInUse(Field field) const {
        return field == Field::Kurs ? kursDir_ : backUpDir_;
    }
    [[nodiscard]] const std::string& startDirectory(Field field) const {
        return field == Field::Kurs ? startKursDir_ : startBackUpDir_;
    }
    [[nodiscard]] bool uebernehmenEnabled() const { return uebernehmenEnabled_; }
    [[nodiscard]] bool undoEnabled() const { return undoEnabled_; }
    [[nodiscard]] bool changeMessageVisible() const { return changeMessageVisible_; }

    // "Übernehmen" on the fields' texts; both become directoryText() (the window shows them).
    void apply(std::string& kursText, std::string& backUpText);
    // "Undo": both texts become the start directories, which are applied.
    void undo(std::string& kursText, std::string& backUpText);
    // btnOKChangeMessage.
    void hideChangeMessage() { changeMessageVisible_ = false; }

    // The texts of the change message (paChangDirMessage).
    static constexpr const char* kChangeMessage1 =
        "Sie haben das Verzeichniss für die Kursdatenbank geändert. Das Verzeichniss wird beim nächsten "
        "Start des Servers verwendet.";
    static constexpr const char* kChangeMessage2 =
        "Sie müssen dafür sorgen, daß sich in diesem Verzeichniss gültige Datenbank-Files befinden.";

  private:
    // Applies one changed field; false when the handler must end here.
    [[nodiscard]] bool applyField(Field field, const std::string& dir);
    void updateUebernehmen();

    std::string kursDir_, backUpDir_;
    const std::string startKursDir_, startBackUpDir_;
    Actions actions_;
    bool kursChanged_ = false;
    bool backUpChanged_ = false;
    bool uebernehmenEnabled_ = false;
    bool undoEnabled_ = false;
    bool changeMessageVisible_ = false;
};

// A directory text with a '/' added at its end when it has none (an empty text stays empty: it names no
// directory, and "/" would name the root).
[[nodiscard]] std::string withTrailingSlash(std::string_view dir);
// How a field's text names its directory: an absolute path with "." and ".." parts resolved (without
// looking at the disk) and a '/' at its end; any other text only gets the '/'.
[[nodiscard]] std::string directoryText(std::string_view dir);

}  // namespace tessaro
