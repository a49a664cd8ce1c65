// Message boxes through Qt: asked from a worker thread they are shown on the GUI thread and the worker
// gets the answer; the real dialog's buttons map to the answers.
#include "gui/message_box_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

namespace tessaro::gui {
namespace {

// Installs a handler for one test and puts the previous one back.
struct ScopedHandler {
    explicit ScopedHandler(MessageBoxHandler h) : previous(setMessageBoxHandler(std::move(h))) {}
    ~ScopedHandler() { setMessageBoxHandler(previous); }
    MessageBoxHandler previous;
};

// A presenter that answers from a script and notes on which thread each box was shown.
struct ScriptedBoxes {
    std::vector<MsgAnswer> answers;
    std::vector<std::string> texts;
    std::vector<bool> onGuiThread;
    MsgAnswer operator()(const MessageBoxRequest& r) {
        texts.push_back(r.text);
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
        const MsgAnswer a = answers.at(texts.size() - 1);
        return a;
    }
};

TEST(QtMessageBoxes, AWorkerGetsTheAnswerOfABoxShownOnTheGuiThread) {
    ScriptedBoxes script;
    script.answers = {MsgAnswer::No, MsgAnswer::Yes};
    ScopedHandler installed(makeGuiThreadHandler([&](const MessageBoxRequest& r) { return script(r); }));

    std::atomic<bool> done{false};
    std::vector<MsgAnswer> got;
    std::thread worker([&] {
        got.push_back(
            messageBox("", "Sicherung abbrechen?", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes));
        got.push_back(messageBox("", "Verzeichnis übernehmen?", MsgIcon::Question, MsgButtons::YesNo));
        done = true;
    });
    // The GUI thread runs its event loop, as a window program does while its workers run.
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();

    EXPECT_EQ(got, (std::vector{MsgAnswer::No, MsgAnswer::Yes}));
    EXPECT_EQ(script.texts, (std::vector<std::string>{"Sicherung abbrechen?", "Verzeichnis übernehmen?"}));
    EXPECT_EQ(script.onGuiThread, (std::vector{true, true}));

    // On the GUI thread itself the box is shown directly (no event loop needed).
    script.answers.push_back(MsgAnswer::Cancel);
    EXPECT_EQ(messageBox("", "direkt", MsgIcon::None, MsgButtons::OkCancel), MsgAnswer::Cancel);
    EXPECT_TRUE(script.onGuiThread.back());
}

TEST(QtMessageBoxes, OffscreenNobodyCanAnswerSoTheDefaultIsTaken) {
    ScopedHandler installed(makeGuiThreadHandler(showMessageBox));
    testing::internal::CaptureStderr();
    const MsgAnswer a =
        messageBox("Tessaro", "Server beenden?", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, MsgAnswer::No);
    EXPECT_NE(written.find("Server beenden?"), std::string::npos);
}

// Clicks the button with the given text on the box once it shows.
void clickWhenShown(const QString& buttonText, QString* seenButtons) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) *seenButtons += b->text() + QLatin1Char('|');
        for (QAbstractButton* b : box->buttons())
            if (b->text() == buttonText) b->click();
    });
}

TEST(QtMessageBoxes, TheDialogsButtonsAreGermanAndGiveTheirAnswers) {
    struct Case {
        MsgButtons buttons;
        const char* click;
        MsgAnswer answer;
        const char* shown;
    };
    const Case cases[] = {
        {MsgButtons::Ok, "OK", MsgAnswer::Ok, "OK|"},
        {MsgButtons::OkCancel, "Abbrechen", MsgAnswer::Cancel, "OK|Abbrechen|"},
        {MsgButtons::YesNo, "Nein", MsgAnswer::No, "Ja|Nein|"},
        {MsgButtons::YesNoCancel, "Ja", MsgAnswer::Yes, "Ja|Nein|Abbrechen|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        QString seen;
        clickWhenShown(QString::fromLatin1(c.click), &seen);
        EXPECT_EQ(execQtMessageBox({"Tessaro", "Frage", MsgIcon::Question, c.buttons, MsgAnswer::Ok}),
                  c.answer);
        // The order of the buttons is the style's; every one of them is there.
        for (const QString& b : QString::fromLatin1(c.shown).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            EXPECT_TRUE(seen.contains(b + QLatin1Char('|'))) << seen.toStdString();
        EXPECT_EQ(seen.count(QLatin1Char('|')), QString::fromLatin1(c.shown).count(QLatin1Char('|')));
    }
}

TEST(QtMessageBoxes, EscapeAnswersCancelElseNo) {
    for (auto [buttons, answer] : {std::pair{MsgButtons::YesNoCancel, MsgAnswer::Cancel},
                                   std::pair{MsgButtons::YesNo, MsgAnswer::No}}) {
        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        EXPECT_EQ(execQtMessageBox({"Tessaro", "Frage", MsgIcon::Question, buttons, MsgAnswer::Yes}), answer);
    }
}

}  // namespace
}  // namespace tessaro::gui
