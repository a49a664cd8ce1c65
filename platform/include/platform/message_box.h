// Every message box of the suite goes through messageBox(). A window program installs a handler that
// shows a real dialog; tests install one that records the texts and scripts the answers. Without a
// handler the box is written to standard error and the default answer is taken, so nothing headless
// ever waits for a click that cannot come.
#pragma once

#include <functional>
#include <string>

namespace tessaro {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string caption;  // empty: the program's default caption
    std::string text;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
};

using MessageBoxHandler = std::function<MsgAnswer(const MessageBoxRequest&)>;

// Shows the box through the installed handler (thread-safe; the handler is called outside the lock).
MsgAnswer messageBox(const MessageBoxRequest& request);
MsgAnswer messageBox(const std::string& caption, const std::string& text, MsgIcon icon = MsgIcon::None,
                     MsgButtons buttons = MsgButtons::Ok, MsgAnswer defaultAnswer = MsgAnswer::Ok);

// Installs a handler and returns the previous one; an empty handler restores the standard-error form.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// What messageBox does without a handler: writes the box to standard error and returns its default
// answer. A handler that finds no user to ask (no display) falls back to it.
MsgAnswer headlessMessageBox(const MessageBoxRequest& request);

// The caption used when a request leaves it empty (the program's title).
void setDefaultCaption(std::string caption);

}  // namespace tessaro
