/*
 * Turns a message-box request into a QMessageBox that runs on the GUI thread. The button table
 * maps each answer to a Qt button and its German text. offers decides from the request's button
 * set which rows appear, and closeAnswer picks the answer that Escape or closing the box gives.
 * makeGuiThreadHandler wraps a presenter so that a request from another thread blocks on a queued
 * call into the GUI thread, and installQtMessageBoxes registers that wrapper around
 * showMessageBox.
 */
#include "gui/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <utility>

#include "gui/application.h"

namespace tessaro::gui {
namespace {

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        // None falls through to NoIcon below, as does any value outside the enum.
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonText {
    MsgAnswer answer;
    QMessageBox::StandardButton button;
    const char* text;
};

// In the order the box shows them.
constexpr ButtonText kButtons[] = {
    {MsgAnswer::Ok, QMessageBox::Ok, "OK"},
    {MsgAnswer::Yes, QMessageBox::Yes, "Ja"},
    {MsgAnswer::No, QMessageBox::No, "Nein"},
    {MsgAnswer::Cancel, QMessageBox::Cancel, "Abbrechen"},
};

bool offers(MsgButtons buttons, MsgAnswer answer) {
    switch (buttons) {
        case MsgButtons::Ok:
            return answer == MsgAnswer::Ok;
        case MsgButtons::OkCancel:
            return answer == MsgAnswer::Ok || answer == MsgAnswer::Cancel;
        case MsgButtons::YesNo:
            return answer == MsgAnswer::Yes || answer == MsgAnswer::No;
        case MsgButtons::YesNoCancel:
            return answer == MsgAnswer::Yes || answer == MsgAnswer::No || answer == MsgAnswer::Cancel;
    }
    return false;
}

// Cancel wins over No, and Ok is the fallback. So YesNoCancel and OkCancel close with Cancel,
// YesNo closes with No, and Ok closes with Ok.
MsgAnswer closeAnswer(MsgButtons buttons) {
    for (MsgAnswer a : {MsgAnswer::Cancel, MsgAnswer::No})
        if (offers(buttons, a)) return a;
    return MsgAnswer::Ok;
}

}  // namespace

MsgAnswer execQtMessageBox(const MessageBoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    const MsgAnswer onClose = closeAnswer(request.buttons);
    for (const ButtonText& b : kButtons) {
        if (!offers(request.buttons, b.answer)) continue;
        QPushButton* button = box.addButton(b.button);
        button->setText(QString::fromLatin1(b.text));
        if (b.answer == request.defaultAnswer) box.setDefaultButton(button);
        if (b.answer == onClose) box.setEscapeButton(button);
    }
    box.exec();
    // A clicked button that the request does not offer, or no button at all, finds no row in the
    // loop below and falls back to the close answer.
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const ButtonText& b : kButtons)
        if (b.button == clicked && offers(request.buttons, b.answer)) return b.answer;
    return onClose;
}

MsgAnswer showMessageBox(const MessageBoxRequest& request) {
    return interactivePlatform() ? execQtMessageBox(request) : headlessMessageBox(request);
}

MessageBoxHandler makeGuiThreadHandler(BoxPresenter presenter) {
    return [presenter = std::move(presenter)](const MessageBoxRequest& request) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return headlessMessageBox(request);
        // On the GUI thread the presenter runs at once, because a blocking queued call to its own
        // thread would wait forever.
        if (QThread::currentThread() == app->thread()) return presenter(request);
        // Written by the GUI thread before the call returns; left at the default answer when the
        // application ends without running the call.
        MsgAnswer answer = request.defaultAnswer;
        // The answer can be captured by reference because the call blocks until the GUI thread has
        // run the lambda.
        const bool queued = QMetaObject::invokeMethod(
            app, [&] { answer = presenter(request); }, Qt::BlockingQueuedConnection);
        // invokeMethod returns false when it cannot queue the call; the box then takes the
        // headless form.
        return queued ? answer : headlessMessageBox(request);
    };
}

MessageBoxHandler installQtMessageBoxes() {
    return setMessageBoxHandler(makeGuiThreadHandler(showMessageBox));
}

}  // namespace tessaro::gui
