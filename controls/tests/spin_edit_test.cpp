// The spin edit and its buttons driven as a user would: typed keys and mouse presses on the real
// widgets, offscreen.
#include "controls/spin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>

#include "controls/beep.h"
#include "controls/spin_button.h"
#include "controls/timer_speed_button.h"

namespace tessaro::controls {
namespace {

class SpinEditTest : public ::testing::Test {
  protected:
    SpinEditTest() {
        auto* layout = new QVBoxLayout(&window);
        edit = new TMySpinEdit(&window);
        edit->setObjectName(QStringLiteral("edtWert"));
        layout->addWidget(edit);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        previousBeep = SetBeepHandler([this] { ++beeps; });
        edit->SetOnChange([this](TMySpinEdit& sender) {
            ++changes;
            lastNotified = sender.text().toStdString();
        });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }
    ~SpinEditTest() override { SetBeepHandler(previousBeep); }

    // The edit as found by its name, the way a window's test reaches it.
    TMySpinEdit* byName() { return window.findChild<TMySpinEdit*>(QStringLiteral("edtWert")); }

    QWidget window;
    TMySpinEdit* edit;
    QLineEdit* other;
    std::function<void()> previousBeep;
    int beeps = 0;
    int changes = 0;
    std::string lastNotified;
};

TEST_F(SpinEditTest, StartsAsAPlainZeroWithItsButton) {
    TMySpinEdit fresh;
    EXPECT_EQ(fresh.text(), "0");
    EXPECT_EQ(fresh.GetValue(), 0);
    EXPECT_EQ(fresh.Komma(), 0);
    EXPECT_EQ(fresh.Increment(), 1);
    EXPECT_TRUE(fresh.EditorEnabled());
    EXPECT_FALSE(fresh.ReadOnly());
    EXPECT_FALSE(fresh.AutoSelect());
    EXPECT_EQ(fresh.font().pointSize(), 10);
    EXPECT_EQ(fresh.height(), 21);
    ASSERT_NE(fresh.Button(), nullptr);
    EXPECT_EQ(fresh.Button()->parentWidget(), &fresh);
    EXPECT_EQ(fresh.Button()->width(), 15);
    EXPECT_EQ(fresh.Button()->FocusControl(), &fresh);
    // The properties carry their names for generic code (and designers of forms).
    fresh.setProperty("Komma", 2);
    EXPECT_EQ(fresh.Komma(), 2);
    EXPECT_EQ(fresh.property("Value").toInt(), 0);
}

TEST_F(SpinEditTest, TypedTextsAndTheirValues) {
    struct Case {
        int komma;
        std::int32_t min, max;
        bool editorEnabled;
        const char* typed;
        const char* shown;
        std::int32_t value;     // GetValue afterwards
        const char* afterRead;  // the text after GetValue (a clamped value is written back)
        int beeps;
        const char* lastNotified;  // the text the owner was last told of ("" never)
    };
    const Case cases[] = {
        {2, 0, 0, true, "1,25", "1,25", 125, "1,25", 0, "1,25"},
        {2, 0, 0, true, "1.25", "1,25", 125, "1,25", 0, "1,25"},  // a full stop is typed as a comma
        {2, 0, 0, true, "0,07", "0,07", 7, "0,07", 0, "0,07"},
        {1, 0, 0, true, "-1,5", "-1,5", -15, "-1,5", 0, "-1,5"},
        {1, 0, 0, true, "1,42", "1,42", 15, "1,42", 0, "1,42"},  // rounded up from 14.2
        {0, 0, 0, true, "12x", "12", 12, "12", 1, "12"},
        {0, 0, 0, true, "1,5", "15", 15, "15", 1, "15"},           // no comma without decimals
        {0, 0, 0, true, "abc", "", 0, "", 3, ""},                  // no number: MinValue, text left alone
        {0, 0, 0, true, "-999", "-999", -999, "-999", 0, "-999"},  // bounds 0 and 0: none
        {0, 0, 50, true, "75", "50", 50, "50", 0, "50"},           // above MaxValue: shows MaxValue
        {0, 10, 50, true, "5", "5", 10, "10", 0, ""},       // below MinValue: owner not told; the read clamps
        {0, 0, 0, false, "129", "1", 1, "1", 2, "1"},       // editor disabled: only 0, 1, + and - reach it
        {2, 0, 0, true, "1 2", "12", 1200, "12", 0, "12"},  // space swallowed without a beep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " Komma " + std::to_string(c.komma));
        TMySpinEdit* e = byName();
        ASSERT_NE(e, nullptr);
        e->SetMinValue(c.min);
        e->SetMaxValue(c.max);
        e->SetKomma(c.komma);
        e->SetEditorEnabled(c.editorEnabled);
        e->clear();
        beeps = 0;
        lastNotified.clear();
        QTest::keyClicks(e, QString::fromLatin1(c.typed));
        EXPECT_EQ(e->text().toStdString(), c.shown);
        EXPECT_EQ(beeps, c.beeps);
        EXPECT_EQ(lastNotified, c.lastNotified);
        EXPECT_EQ(e->GetValue(), c.value);
        EXPECT_EQ(e->text().toStdString(), c.afterRead);
    }
}

TEST_F(SpinEditTest, TextSetByTheProgramIsCheckedLikeTypedText) {
    edit->SetKomma(1);
    edit->setText(QStringLiteral("12x"));
    EXPECT_EQ(edit->text(), "12");
    edit->setText(QStringLiteral("-"));  // still typing
    EXPECT_EQ(edit->text(), "-");
    EXPECT_EQ(edit->GetValue(), 0);  // no number: MinValue, text left alone
    EXPECT_EQ(edit->text(), "-");
}

TEST_F(SpinEditTest, ValuesShowWithTheirDecimalsAndKommaResetsToMinValue) {
    edit->SetMinValue(-500);
    edit->SetMaxValue(500);
    edit->SetKomma(2);
    EXPECT_EQ(edit->text(), "-5,00");
    edit->SetValue(-5);
    EXPECT_EQ(edit->text(), "-0,05");
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    edit->SetValue(1000);  // clamped
    EXPECT_EQ(edit->text(), "5,00");
    EXPECT_EQ(edit->GetValue(), 500);

    edit->SetValue(123);
    edit->SetKomma(1);  // after the value: back to MinValue
    EXPECT_EQ(edit->text(), "-50,0");
    EXPECT_EQ(edit->GetValue(), -500);
}

TEST_F(SpinEditTest, CursorKeysStepAndStopAtTheBounds) {
    edit->SetMinValue(0);
    edit->SetMaxValue(12);
    edit->SetIncrement(5);
    edit->SetKomma(1);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "0,5");
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "1,2");  // MaxValue, not 1,5
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->GetValue(), 7);
    // The page keys are not the control's: they change nothing.
    QTest::keyClick(edit, Qt::Key_PageUp);
    QTest::keyClick(edit, Qt::Key_PageDown);
    EXPECT_EQ(edit->GetValue(), 7);

    // Left and right are swallowed: the caret stays.
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), 1);
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->cursorPosition(), 1);
    EXPECT_EQ(beeps, 0);

    // Read-only: steps only beep; typing changes nothing.
    edit->SetReadOnly(true);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClicks(edit, QStringLiteral("1"));
    EXPECT_EQ(edit->text(), "0,7");
    EXPECT_EQ(beeps, 2);
}

TEST_F(SpinEditTest, TheButtonsStepAndLeaveTheFocusInTheEdit) {
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    edit->SetIncrement(3);
    TMySpinButton* button = edit->Button();
    QTest::mouseClick(button->UpButton(), Qt::LeftButton);
    EXPECT_EQ(edit->GetValue(), 3);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(lastNotified, "3");
    QTest::mouseClick(button->DownButton(), Qt::LeftButton);
    QTest::mouseClick(button->DownButton(), Qt::LeftButton);
    EXPECT_EQ(edit->GetValue(), -3);
    EXPECT_EQ(button->FocusedButton(), button->DownButton());

    edit->SetReadOnly(true);
    QTest::mouseClick(button->UpButton(), Qt::LeftButton);
    EXPECT_EQ(edit->GetValue(), -3);
    EXPECT_EQ(beeps, 1);
}

TEST_F(SpinEditTest, MouseUpClearsTheSelectionAndAutoSelectOnEntering) {
    edit->SetValue(12345);
    edit->selectAll();
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(edit->cursorPosition(), 5);

    // Entered with the tab key: everything selected only with AutoSelect.
    for (bool autoSelect : {false, true}) {
        SCOPED_TRACE(autoSelect);
        edit->SetAutoSelect(autoSelect);
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Backtab);
        ASSERT_TRUE(edit->hasFocus());
        EXPECT_EQ(edit->selectedText(), autoSelect ? "12345" : "");
    }
}

TEST(SpinButtonTest, KeysMoveTheFocusRectangleAndClick) {
    TMySpinButton button;
    button.setObjectName(QStringLiteral("udWert"));
    int ups = 0, downs = 0;
    button.OnUpClick = [&] { ++ups; };
    button.OnDownClick = [&] { ++downs; };
    button.show();
    EXPECT_EQ(button.size(), QSize(20, 25));
    EXPECT_EQ(button.UpButton()->geometry(), QRect(0, 0, 20, 12));
    EXPECT_EQ(button.DownButton()->geometry(), QRect(0, 11, 20, 14));
    EXPECT_EQ(button.FocusedButton(), button.UpButton());

    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(ups, 1);
    QTest::keyClick(&button, Qt::Key_Down);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(button.FocusedButton(), button.DownButton());
    EXPECT_TRUE(button.DownButton()->TimeBtnState().FocusRect);
    EXPECT_FALSE(button.UpButton()->TimeBtnState().FocusRect);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(downs, 2);
    QTest::keyClick(&button, Qt::Key_Up);
    EXPECT_EQ(ups, 2);
    EXPECT_EQ(button.FocusedButton(), button.UpButton());

    // Without a focus control a press gives the focus to the control itself.
    QWidget window;
    auto* inWindow = new TMySpinButton(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mousePress(inWindow->DownButton(), Qt::LeftButton);
    EXPECT_TRUE(inWindow->hasFocus());
    EXPECT_EQ(inWindow->FocusedButton(), inWindow->DownButton());
    QTest::mouseRelease(inWindow->DownButton(), Qt::LeftButton);
}

class SpeedButtonTest : public ::testing::Test {
  protected:
    SpeedButtonTest() {
        button.resize(20, 20);
        button.OnClick = [this] { ++clicks; };
        button.show();
    }
    TTimerSpeedButton button;
    int clicks = 0;
};

TEST_F(SpeedButtonTest, HeldDownItRepeatsAfter400ThenEvery100Ms) {
    button.SetTimeBtnState({.FocusRect = false, .AllowTimer = true});
    QTest::mousePress(&button, Qt::LeftButton);
    ASSERT_NE(button.RepeatTimer(), nullptr);
    EXPECT_TRUE(button.RepeatTimer()->isActive());
    EXPECT_EQ(button.RepeatTimer()->interval(), 400);
    EXPECT_EQ(clicks, 0);  // the press itself does not click

    button.TimerExpired();
    EXPECT_EQ(button.RepeatTimer()->interval(), 100);
    button.TimerExpired();
    EXPECT_EQ(clicks, 2);

    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 3);  // the release clicks as any button does
    EXPECT_FALSE(button.RepeatTimer()->isActive());
    button.TimerExpired();  // a late expiry after the release
    EXPECT_EQ(clicks, 3);
}

TEST_F(SpeedButtonTest, TheRealTimerRepeatsWhileHeld) {
    button.SetTimeBtnState({.FocusRect = false, .AllowTimer = true});
    QTest::mousePress(&button, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (clicks < 2 && waited.elapsed() < 10000) QTest::qWait(20);
    EXPECT_GE(clicks, 2);
    // 400 ms to the first repeat and 100 to the second (coarse timers may fire 5 % early)
    EXPECT_GE(waited.elapsed(), 450);
    QTest::mouseRelease(&button, Qt::LeftButton);
    const int afterRelease = clicks;
    QTest::qWait(250);
    EXPECT_EQ(clicks, afterRelease);
}

TEST_F(SpeedButtonTest, WithoutTheTimerAllowedOrAfterAFailureItDoesNotRepeat) {
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(button.RepeatTimer(), nullptr);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    button.SetTimeBtnState({.FocusRect = false, .AllowTimer = true});
    QTest::mousePress(&button, Qt::LeftButton);
    button.OnClick = [] { throw std::runtime_error("click failed"); };
    EXPECT_THROW(button.TimerExpired(), std::runtime_error);
    EXPECT_FALSE(button.RepeatTimer()->isActive());
    button.OnClick = nullptr;
    QTest::mouseRelease(&button, Qt::LeftButton);
}

}  // namespace
}  // namespace tessaro::controls
