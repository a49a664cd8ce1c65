/*
 * Wraps a QSystemTrayIcon: each activation from the desktop becomes mouse messages through
 * trayMessagesFor, and HandleMouseMessage runs the steps trayReactions gives for them, firing
 * events, restoring the window or popping up the menu. An event filter on the main window turns
 * its minimise and restore into Minimize and Restore; inHook_ is raised while those two change the
 * window so the resulting state change is not handled again. A timer set to AnimateInterval steps
 * through Icons.
 */
#include "controls/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace tessaro::controls {
namespace {

QIcon applicationIcon() {
    QIcon icon = QApplication::windowIcon();
    // A tray entry without a picture is invisible; the style's computer icon stands in.
    if (icon.isNull() && QApplication::style() != nullptr)
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

TrayActivation activationOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return TrayActivation::Trigger;
        case QSystemTrayIcon::DoubleClick:
            return TrayActivation::DoubleClick;
        case QSystemTrayIcon::Context:
            return TrayActivation::Context;
        case QSystemTrayIcon::MiddleClick:
            return TrayActivation::MiddleClick;
        case QSystemTrayIcon::Unknown:
            break;
    }
    return TrayActivation::Unknown;
}

TShiftState shiftState() {
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)};
}

void fire(const TMyTrayIcon::TNotifyEvent& event) {
    if (event) event();
}

}  // namespace

TMyTrayIcon::TMyTrayIcon(QObject* parent)
    : QObject(parent), tray_(new QSystemTrayIcon(this)), animateTimer_(new QTimer(this)) {
    icon_ = applicationIcon();
    tray_->setIcon(icon_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        for (TrayMouseMessage message : trayMessagesFor(activationOf(reason))) HandleMouseMessage(message);
    });
    animateTimer_->setInterval(animateInterval_);
    connect(animateTimer_, &QTimer::timeout, this, [this] { AnimateStep(); });
    // The state signal needs a QGuiApplication; without one OnActivate and OnDeactivate never
    // fire, and states other than active and inactive fire nothing.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                fire(OnActivate);
            else if (state == Qt::ApplicationInactive)
                fire(OnDeactivate);
        });
    }
}

TMyTrayIcon::~TMyTrayIcon() {
    // OnDestroy fires before the window is unhooked and the icon removed.
    fire(OnDestroy);
    unhook();
    tray_->hide();
}

bool TMyTrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TMyTrayIcon::Present() const { return tray_->isVisible(); }

void TMyTrayIcon::SetVisible(bool visible) {
    visible_ = visible;
    if (visible) {
        // Without a notification area only visible_ changes. Showing forces Hide on and hiding
        // forces it off, overriding SetHide.
        if (!TrayAvailable()) return;
        Update();
        tray_->show();
        hide_ = true;
        hook();
    } else {
        tray_->hide();
        hide_ = false;
        unhook();
    }
}

void TMyTrayIcon::SetHint(const QString& hint) {
    if (!trayHintAccepted(hint.toStdU16String())) return;
    hint_ = hint;
    Update();
}

void TMyTrayIcon::SetIcons(const QList<QIcon>& icons) {
    icons_ = icons;
    if (icons_.isEmpty()) {
        SetAnimate(false);
        icon_ = applicationIcon();
    } else {
        // loadIcon keeps the previous picture when IconIndex lies outside the new list.
        loadIcon();
    }
    Update();
}

void TMyTrayIcon::SetIconIndex(int index) {
    iconIndex_ = index;
    loadIcon();
    Update();
}

void TMyTrayIcon::SetAnimateInterval(int milliseconds) {
    animateInterval_ = milliseconds;
    animateTimer_->setInterval(milliseconds);
}

void TMyTrayIcon::SetAnimate(bool animate) {
    animate_ = animate;
    // animate_ stays set while the list is empty; the timer runs only when there are icons.
    if (animate_ && !icons_.isEmpty())
        animateTimer_->start();
    else
        animateTimer_->stop();
}

QWidget* TMyTrayIcon::MainWindow() const {
    if (mainWindow_ != nullptr) return mainWindow_;
    // An explicit MainWindow wins; otherwise the top-level window of a widget parent is used, and
    // null for a non-widget parent.
    if (auto* widget = qobject_cast<QWidget*>(parent())) return widget->window();
    return nullptr;
}

void TMyTrayIcon::SetMainWindow(QWidget* window) {
    // The hook moves to the new window only if a window was hooked before.
    const bool hooked = hookedWindow_ != nullptr;
    unhook();
    mainWindow_ = window;
    if (hooked) hook();
}

void TMyTrayIcon::Update() {
    tray_->setIcon(icon_);
    tray_->setToolTip(hint_);
}

void TMyTrayIcon::Minimize() {
    if (QWidget* window = MainWindow()) {
        inHook_ = true;
        // With the icon present and Hide set the window is hidden, leaving no task-bar entry;
        // otherwise it is minimised unless it already is, which is the case when the event filter
        // called this after the window was minimised.
        if (Present() && hide_)
            window->hide();
        else if (!window->isMinimized())
            window->showMinimized();
        inHook_ = false;
    }
    fire(OnMinimize);
}

void TMyTrayIcon::Restore() {
    if (QWidget* window = MainWindow()) {
        inHook_ = true;
        window->showNormal();
        window->raise();
        window->activateWindow();
        inHook_ = false;
    }
    fire(OnRestore);
}

void TMyTrayIcon::ShowMenu() {
    if (popupMenu_ == nullptr) return;
    const QPoint at = QCursor::pos();
    // The menu closes on a click elsewhere only when one of our windows is in front.
    if (QWidget* active = QApplication::activeWindow()) active->activateWindow();
    popupMenu_->popup(at);
}

void TMyTrayIcon::Loaded() {
    if (icons_.isEmpty()) {
        animate_ = false;
        animateTimer_->stop();
        icon_ = applicationIcon();
    } else {
        // SetAnimate starts the timer for a stored animate_ now that icons exist; IconIndex then
        // picks the shown icon.
        SetAnimate(animate_);
        loadIcon();
    }
    Update();
    fire(OnCreate);
}

void TMyTrayIcon::AnimateStep() {
    // E.g. IconIndex 2 with three icons wraps to 0; SetIconIndex also pushes the new icon to the
    // tray.
    SetIconIndex(nextAnimationIndex(iconIndex_, static_cast<int>(icons_.size())));
    fire(OnAnimate);
}

void TMyTrayIcon::HandleMouseMessage(TrayMouseMessage message) {
    // One cursor position, in screen coordinates, serves every step of the message; the modifiers
    // are queried anew for each event.
    const QPoint at = QCursor::pos();
    for (const TrayStep& step : trayReactions(message, restoreOn_, popupMenuOn_)) {
        switch (step.action) {
            case TrayAction::MouseMove:
                if (OnMouseMove) OnMouseMove(shiftState(), at.x(), at.y());
                break;
            case TrayAction::MouseDown:
                if (OnMouseDown) OnMouseDown(step.button, shiftState(), at.x(), at.y());
                break;
            case TrayAction::MouseUp:
                if (OnMouseUp) OnMouseUp(step.button, shiftState(), at.x(), at.y());
                break;
            case TrayAction::Click:
                fire(OnClick);
                break;
            case TrayAction::DblClick:
                fire(OnDblClick);
                break;
            case TrayAction::Restore:
                Restore();
                break;
            case TrayAction::ShowMenu:
                ShowMenu();
                break;
        }
    }
}

bool TMyTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // Only the hooked window's state changes that Minimize or Restore did not cause are handled:
    // normal to minimised calls Minimize, minimised to normal calls Restore, and maximised to
    // normal does nothing.
    if (watched == hookedWindow_ && event->type() == QEvent::WindowStateChange && !inHook_) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasMinimized = change->oldState().testFlag(Qt::WindowMinimized);
        const bool isMinimized = hookedWindow_->isMinimized();
        if (isMinimized && !wasMinimized)
            Minimize();
        else if (wasMinimized && !isMinimized)
            Restore();
    }
    return false;  // the window handles the change as usual
}

void TMyTrayIcon::hook() {
    QWidget* window = MainWindow();
    // An unchanged window is left as hooked; any other window replaces the old one.
    if (window == hookedWindow_) return;
    unhook();
    hookedWindow_ = window;
    if (window != nullptr) window->installEventFilter(this);
}

void TMyTrayIcon::unhook() {
    // hookedWindow_ is a QPointer, so a destroyed window reads as null and is not touched.
    if (hookedWindow_ != nullptr) hookedWindow_->removeEventFilter(this);
    hookedWindow_ = nullptr;
}

void TMyTrayIcon::loadIcon() {
    // An index outside Icons, a negative one included, leaves icon_ as it was.
    if (iconIndex_ >= 0 && iconIndex_ < icons_.size()) icon_ = icons_.at(iconIndex_);
}

}  // namespace tessaro::controls
