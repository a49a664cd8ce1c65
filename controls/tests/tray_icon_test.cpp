// The tray icon on a desktop without a notification area (the offscreen platform): it keeps its
// properties, and the icon's clicks (as the desktop would report them) still do what its settings say.
#include "controls/tray_icon.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <string>
#include <vector>

namespace tessaro::controls {
namespace {

class TrayIconTest : public ::testing::Test {
  protected:
    TrayIconTest() : tray(&window) {
        window.resize(200, 100);
        window.show();
        tray.OnMinimize = [this] { events.push_back("Minimize"); };
        tray.OnRestore = [this] { events.push_back("Restore"); };
        tray.OnClick = [this] { events.push_back("Click"); };
        tray.OnDblClick = [this] { events.push_back("DblClick"); };
        tray.OnMouseDown = [this](TMouseButton b, TShiftState, int, int) {
            events.push_back("Down" + name(b));
        };
        tray.OnMouseUp = [this](TMouseButton b, TShiftState, int, int) { events.push_back("Up" + name(b)); };
    }
    static std::string name(TMouseButton b) {
        return b == TMouseButton::mbLeft ? "Left" : b == TMouseButton::mbRight ? "Right" : "Middle";
    }
    // The desktop's report of a click on the icon.
    void activate(QSystemTrayIcon::ActivationReason reason) {
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        emit icon->activated(reason);
    }
    static QIcon colour(Qt::GlobalColor c) {
        QPixmap p(16, 16);
        p.fill(c);
        return QIcon(p);
    }

    QWidget window;
    TMyTrayIcon tray;
    std::vector<std::string> events;
};

TEST_F(TrayIconTest, WithoutATrayItKeepsItsPropertiesAndHooksNothing) {
    ASSERT_FALSE(TMyTrayIcon::TrayAvailable());
    EXPECT_FALSE(tray.Visible());
    EXPECT_TRUE(tray.Hide());
    EXPECT_EQ(tray.RestoreOn(), TTrayIconMessage::imDoubleClick);
    EXPECT_EQ(tray.PopupMenuOn(), TTrayIconMessage::imNone);
    EXPECT_EQ(tray.AnimateInterval(), 1000);
    EXPECT_FALSE(tray.Icon().isNull());  // the application's icon, or a stand-in

    tray.SetHide(false);
    tray.SetVisible(true);
    EXPECT_TRUE(tray.Visible());
    EXPECT_FALSE(tray.Present());
    EXPECT_FALSE(tray.Hide());  // set only when the icon really shows
    EXPECT_EQ(tray.MainWindow(), &window);

    // Not hooked: minimising the window is the desktop's affair alone.
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());
    window.showNormal();

    tray.SetVisible(false);
    EXPECT_FALSE(tray.Visible());
}

TEST_F(TrayIconTest, HintsOf64CharactersOrMoreAreIgnored) {
    const QString hint63(63, QLatin1Char('x'));
    tray.SetHint(hint63);
    EXPECT_EQ(tray.Hint(), hint63);
    EXPECT_EQ(tray.findChild<QSystemTrayIcon*>()->toolTip(), hint63);

    tray.SetHint(QString(64, QLatin1Char('y')));
    EXPECT_EQ(tray.Hint(), hint63);
    EXPECT_EQ(tray.findChild<QSystemTrayIcon*>()->toolTip(), hint63);

    const QString german = QStringLiteral("Kursserver: Verbindungen Ä");
    tray.setProperty("Hint", german);
    EXPECT_EQ(tray.Hint(), german);
    tray.SetHint(QString());
    EXPECT_EQ(tray.Hint(), QString());
    EXPECT_EQ(tray.findChild<QSystemTrayIcon*>()->toolTip(), QString());
}

TEST_F(TrayIconTest, TheServersSettingsShowTheMenuOnALeftClick) {
    QMenu menu;
    menu.addAction(QStringLiteral("Info"));
    tray.SetPopupMenu(&menu);
    tray.SetRestoreOn(TTrayIconMessage::imNone);
    tray.SetPopupMenuOn(TTrayIconMessage::imLeftClickUp);

    activate(QSystemTrayIcon::Context);
    EXPECT_FALSE(menu.isVisible());  // a right click opens no menu of its own
    activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(events, (std::vector<std::string>{"DownRight", "UpRight", "DownLeft", "Click", "UpLeft"}));
    menu.hide();
}

TEST_F(TrayIconTest, OnlyTheConfiguredActionRestores) {
    tray.Minimize();  // without a tray it only minimises: the window stays on the task bar
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    activate(QSystemTrayIcon::DoubleClick);  // the default imDoubleClick never restores
    activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isMinimized());

    tray.SetRestoreOn(TTrayIconMessage::imLeftDoubleClick);
    activate(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(events, (std::vector<std::string>{"Minimize", "DblClick", "DownLeft", "Click", "UpLeft",
                                                "DblClick", "Restore"}));
}

TEST_F(TrayIconTest, IconsAnimateAndWrap) {
    const QList<QIcon> icons{colour(Qt::red), colour(Qt::green), colour(Qt::blue)};
    tray.SetIcons(icons);
    tray.SetIconIndex(2);
    EXPECT_EQ(tray.Icon().cacheKey(), icons[2].cacheKey());
    int steps = 0;
    tray.OnAnimate = [&] { ++steps; };
    tray.SetAnimateInterval(20);
    tray.SetAnimate(true);
    tray.AnimateStep();
    EXPECT_EQ(tray.IconIndex(), 0);
    EXPECT_EQ(tray.findChild<QSystemTrayIcon*>()->icon().cacheKey(), icons[0].cacheKey());
    tray.AnimateStep();
    EXPECT_EQ(tray.IconIndex(), 1);
    EXPECT_EQ(steps, 2);
    // The timer drives the same steps.
    QTest::qWait(200);
    EXPECT_GT(steps, 2);

    tray.SetIcons({});  // without icons there is nothing to animate
    EXPECT_FALSE(tray.Animate());
    const int stopped = steps;
    QTest::qWait(100);
    EXPECT_EQ(steps, stopped);
}

}  // namespace
}  // namespace tessaro::controls
