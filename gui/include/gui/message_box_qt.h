// Message boxes as Qt dialogs for the window programs, plugged into the suite's one message-box
// function (platform/message_box.h). Any thread may ask for a box: the dialog is always built and shown
// on the GUI thread. A call on the GUI thread shows it directly; a call from another thread is handed
// to the GUI thread's event loop and waits there for the answer (a blocking queued call).
//
// The GUI thread must never wait for a thread that may ask for a box (join it, or block on a lock it
// holds) while that thread waits for the answer: neither would ever go on. If the application ends
// before it shows a waiting box, the waiting thread gets the box's default answer.
//
// Where no user can answer (the offscreen or minimal platform, see interactivePlatform()) a box is
// written to standard error and takes its default answer, as in a program without windows.
#pragma once

#include <functional>

#include "platform/message_box.h"

namespace tessaro::gui {

// Shows one box and returns the answer; always called on the GUI thread.
using BoxPresenter = std::function<MsgAnswer(const MessageBoxRequest&)>;

// The dialog itself: a modal QMessageBox over the active window, with the German button texts ("OK",
// "Abbrechen", "Ja", "Nein") and the request's default answer as the default button. Closing it
// without a button (Escape, the window's close box) answers Cancel, else No, else Ok, whichever the
// box has. Shows the dialog on any platform (tests answer it by finding and clicking the button).
MsgAnswer execQtMessageBox(const MessageBoxRequest& request);

// execQtMessageBox where a user can answer, else headlessMessageBox.
MsgAnswer showMessageBox(const MessageBoxRequest& request);

// A handler for setMessageBoxHandler that runs the presenter on the GUI thread as described above.
// Without a QApplication the box takes the headless form.
[[nodiscard]] MessageBoxHandler makeGuiThreadHandler(BoxPresenter presenter);

// Installs makeGuiThreadHandler(showMessageBox) and returns the handler it replaces.
MessageBoxHandler installQtMessageBoxes();

}  // namespace tessaro::gui
