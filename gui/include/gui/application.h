// The start of every window program: whether windows can be shown at all, and the set-up of the
// QApplication that all windows of the suite share (style, German locale and texts, message boxes).
#pragma once

#include <QString>

class QApplication;

namespace tessaro::gui {

// Whether a QApplication can be made here: a display (DISPLAY or WAYLAND_DISPLAY) or a platform named
// in QT_QPA_PLATFORM (the offscreen one included). Without one, making a QApplication ends the
// program, so a program that can also serve without windows asks this first.
[[nodiscard]] bool displayAvailable();

// Whether a user can see and answer the windows of the running application: false on the offscreen
// and minimal platforms (and without a QGuiApplication).
[[nodiscard]] bool interactivePlatform();

// Sets up the application of a window program; call once on the GUI thread right after making it:
//   - the Fusion style, unless the desktop or the user (-style, QT_STYLE_OVERRIDE) chose one;
//   - the German locale (dates, numbers) and the German texts of Qt's own dialogs and buttons;
//   - title as the caption of message boxes that name none, and message boxes as Qt dialogs
//     (installQtMessageBoxes);
//   - on the offscreen platform, quietOffscreenNotes().
void startApplication(QApplication& app, const QString& title);

// Leaves the offscreen platform's notes (it cannot raise a window or pass its size hints on, there is
// no runtime directory) out of standard error, where they would bury the messages that matter. Call
// before making the QApplication to catch its own notes too; more calls change nothing.
void quietOffscreenNotes();

}  // namespace tessaro::gui
