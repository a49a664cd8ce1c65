// TMyTrayIcon: the application's icon in the desktop's notification area (a QSystemTrayIcon inside).
// It turns the icon's mouse messages into events, restores the application or shows PopupMenu on the
// configured mouse action (rules in tray_rules.h), and can step through Icons as an animation.
//
// Visible true puts the icon into the notification area; when that happens it sets Hide and hooks the
// main window: minimising the window then calls Minimize, which hides the window, so that only the
// icon is left; restoring it calls Restore. Where the desktop has no notification area (TrayAvailable()
// false, e.g. the offscreen platform or a bare window manager) the component keeps its properties and
// does nothing else: Visible reads back as set, nothing is hooked, Minimize only minimises (the window
// stays reachable through the task bar) and the events are fired when asked. Present() tells whether
// the icon really shows.
//
// The desktop reports clicks only: a left click is a press and a release, a right click opens no menu
// of its own (PopupMenu shows where PopupMenuOn says). Mouse moves, enter and exit, and right double
// clicks are never reported, so OnMouseMove, OnMouseEnter and OnMouseExit do not fire here.
//
// GUI thread only. The main window is MainWindow if set, else the window of the parent widget.
#pragma once

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "controls/tray_rules.h"

class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace tessaro::controls {

class TMyTrayIcon : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool Hide READ Hide WRITE SetHide)
    Q_PROPERTY(int IconIndex READ IconIndex WRITE SetIconIndex)
    Q_PROPERTY(int AnimateInterval READ AnimateInterval WRITE SetAnimateInterval)
    Q_PROPERTY(bool Animate READ Animate WRITE SetAnimate)

  public:
    using TNotifyEvent = std::function<void()>;
    using TMouseEvent = std::function<void(TMouseButton, TShiftState, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TShiftState, int x, int y)>;

    explicit TMyTrayIcon(QObject* parent = nullptr);
    ~TMyTrayIcon() override;  // fires OnDestroy, removes the icon, unhooks

    // Whether the desktop has a notification area at all.
    [[nodiscard]] static bool TrayAvailable();
    // Whether the icon is in the notification area now.
    [[nodiscard]] bool Present() const;

    [[nodiscard]] bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // The tool tip. A text of kTrayHintLimit characters or more is ignored (the hint stays as it was).
    [[nodiscard]] QString Hint() const { return hint_; }
    void SetHint(const QString& hint);
    [[nodiscard]] QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    // The application is hidden from the task bar while the icon shows.
    [[nodiscard]] bool Hide() const { return hide_; }
    void SetHide(bool hide) { hide_ = hide; }
    [[nodiscard]] TTrayIconMessage RestoreOn() const { return restoreOn_; }
    void SetRestoreOn(TTrayIconMessage message) { restoreOn_ = message; }
    [[nodiscard]] TTrayIconMessage PopupMenuOn() const { return popupMenuOn_; }
    void SetPopupMenuOn(TTrayIconMessage message) { popupMenuOn_ = message; }
    // The icons to choose from (the image list). An empty list clears Animate and shows the application
    // icon.
    [[nodiscard]] const QList<QIcon>& Icons() const { return icons_; }
    void SetIcons(const QList<QIcon>& icons);
    [[nodiscard]] int IconIndex() const { return iconIndex_; }
    void SetIconIndex(int index);
    [[nodiscard]] int AnimateInterval() const { return animateInterval_; }
    void SetAnimateInterval(int milliseconds);
    [[nodiscard]] bool Animate() const { return animate_; }
    void SetAnimate(bool animate);
    // The icon shown (the application's icon until one is chosen from Icons).
    [[nodiscard]] QIcon Icon() const { return icon_; }

    // The main window that Minimize and Restore act on.
    [[nodiscard]] QWidget* MainWindow() const;
    void SetMainWindow(QWidget* window);

    // Shows the current icon and hint in the notification area.
    void Update();
    // Minimises the application (hides its window when the icon shows and Hide is set), fires OnMinimize.
    void Minimize();
    // Shows the main window restored and in front, fires OnRestore.
    void Restore();
    // Pops up PopupMenu at the mouse cursor (nothing without one).
    void ShowMenu();
    // Called once the owner has set the properties: with icons, the animation follows Animate and the
    // icon at IconIndex shows; without, Animate is cleared and the application icon shows. Fires OnCreate.
    void Loaded();
    // One step of the animation: the next icon of Icons, then OnAnimate.
    void AnimateStep();

    // One mouse message of the icon (the desktop's activations arrive here too).
    void HandleMouseMessage(TrayMouseMessage message);

    TNotifyEvent OnMinimize, OnRestore, OnClick, OnDblClick, OnMouseEnter, OnMouseExit, OnAnimate;
    TNotifyEvent OnCreate, OnDestroy, OnActivate, OnDeactivate;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void hook();
    void unhook();
    void loadIcon();

    QSystemTrayIcon* tray_;
    QTimer* animateTimer_;
    QPointer<QMenu> popupMenu_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> hookedWindow_;
    QList<QIcon> icons_;
    QIcon icon_;
    QString hint_;
    bool visible_ = false;
    bool hide_ = true;
    bool inHook_ = false;
    TTrayIconMessage restoreOn_ = TTrayIconMessage::imDoubleClick;
    TTrayIconMessage popupMenuOn_ = TTrayIconMessage::imNone;
    int iconIndex_ = 0;
    int animateInterval_ = 1000;
    bool animate_ = false;
};

}  // namespace tessaro::controls
