/*
 * Shows and changes the Kurs and BackUp directories in use. Each text is normalized with
 * directoryText before it is compared or stored, so equal paths written differently count as
 * unchanged. fieldChanged keeps one changed flag per field and enables Übernehmen; apply and
 * applyField check, create, save and then take a directory; undo goes back to the directories the
 * panel was made with.
 */
#include "server/directory_panel.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/message_box.h"

namespace tessaro {

// An empty text stays empty; any other text ends in exactly one added '/', so "/data" and "/data/"
// compare equal.
std::string withTrailingSlash(std::string_view dir) {
    std::string s(dir);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// Only an absolute path is normalized, e.g. "/a/./b/../c" becomes "/a/c/". A relative or empty one
// only gets its slash, so applyField can still reject it.
std::string directoryText(std::string_view dir) {
    if (dir.empty() || dir.front() != '/') return withTrailingSlash(dir);
    return withTrailingSlash(std::filesystem::path(dir).lexically_normal().string());
}

// The start directories are the normalized values, which undo returns to.
DirectoryPanel::DirectoryPanel(std::string kursDir, std::string backUpDir, Actions actions)
    : kursDir_(directoryText(kursDir)),
      backUpDir_(directoryText(backUpDir)),
      startKursDir_(kursDir_),
      startBackUpDir_(backUpDir_),
      actions_(std::move(actions)) {}

void DirectoryPanel::fieldChanged(Field field, std::string_view text) {
    const bool differs = directoryText(text) != directoryInUse(field);
    (field == Field::Kurs ? kursChanged_ : backUpChanged_) = differs;
    // One field that differs enables Übernehmen; a field that matches again disables it only when
    // the other field matches too.
    if (differs)
        uebernehmenEnabled_ = true;
    else
        updateUebernehmen();
}

void DirectoryPanel::updateUebernehmen() {
    if (!kursChanged_ && !backUpChanged_) uebernehmenEnabled_ = false;
}

// The texts are normalized in place so the fields show what is applied. BackUp is applied before
// Kurs; a failure stops there, leaving the later field's changed flag set and Übernehmen enabled.
void DirectoryPanel::apply(std::string& kursText, std::string& backUpText) {
    kursText = directoryText(kursText);
    backUpText = directoryText(backUpText);
    fieldChanged(Field::Kurs, kursText);
    fieldChanged(Field::BackUp, backUpText);
    if (backUpChanged_ && !applyField(Field::BackUp, backUpText)) return;
    if (kursChanged_ && !applyField(Field::Kurs, kursText)) return;
    updateUebernehmen();
}

bool DirectoryPanel::applyField(Field field, const std::string& dir) {
    namespace fs = std::filesystem;
    const bool kurs = field == Field::Kurs;
    // A relative path is refused before anything on disk is touched.
    if (dir.empty() || dir.front() != '/') {
        messageBox(kDirectoryCaption,
                   std::string(kurs ? "Kurs-Verzeichniss" : "BackUp-Verzeichniss") +
                       ": Bitte geben Sie den vollständigen Pfad an (beginnend mit \"/\").",
                   MsgIcon::Warning);
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        const std::string question = std::string(kurs ? "Kurs-Verzeichniss" : "BackUp-Verzeichniss") +
                                     " existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?  ";
        if (messageBox(kDirectoryCaption, question, MsgIcon::Question, MsgButtons::OkCancel, MsgAnswer::Ok) !=
            MsgAnswer::Ok)
            return false;
        // The result is checked twice: an error from the creation, or a path that still is not a
        // directory afterwards.
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec)) {
            messageBox(kDirectoryCaption,
                       "Das Verzeichnis " + dir + " konnte nicht erstellt werden.\n\n" +
                           (ec ? ec.message() : std::string("Der Pfad ist kein Verzeichnis.")),
                       MsgIcon::Warning);
            return false;
        }
    }
    const auto& save = kurs ? actions_.saveKursDir : actions_.saveBackUpDir;
    // Without a save action the directory is taken unsaved; a failed save leaves the directory in
    // use unchanged.
    if (save) {
        if (const SettingsStatus saved = save(dir); saved != SettingsStatus::Ok) {
            messageBox(kDirectoryCaption,
                       std::string("Die Einstellung ") + (kurs ? "KursDir" : "BackUpDir") +
                           " konnte nicht gespeichert werden.\n\n" + settingsStatusText(saved),
                       MsgIcon::Warning);
            return false;
        }
    }
    if (kurs) {
        kursDir_ = dir;
        kursChanged_ = false;
        changeMessageVisible_ = true;
    } else {
        backUpDir_ = dir;
        backUpChanged_ = false;
        // Unlike Kurs, the BackUp directory is passed on at once through useBackUpDir.
        if (actions_.useBackUpDir) actions_.useBackUpDir(dir);
    }
    undoEnabled_ = true;
    return true;
}

void DirectoryPanel::undo(std::string& kursText, std::string& backUpText) {
    kursText = startKursDir_;
    backUpText = startBackUpDir_;
    // Undo re-runs the checks and may ask to create a directory, yet undo is disabled and the
    // change message hidden even when apply stops early.
    apply(kursText, backUpText);
    undoEnabled_ = false;
    changeMessageVisible_ = false;
}

}  // namespace tessaro
