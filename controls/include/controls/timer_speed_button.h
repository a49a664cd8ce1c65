// TTimerSpeedButton: a flat button that repeats its click while the left mouse button holds it down.
// A press starts the repeat timer (when the button allows it) with kInitRepeatPause; at its first
// expiry the interval becomes kRepeatPause, and every expiry clicks again while the button is still
// down under a held left button. The release clicks once more (when it happens over the button) and
// stops the timer. An exception thrown by a repeated click stops the timer and is passed on.
//
// GUI thread only. The button takes no focus: its owner (TMySpinButton) keeps the focus and draws the
// focus rectangle on the button named in TimeBtnState.
#pragma once

#include <QToolButton>
#include <functional>

class QTimer;

namespace tessaro::controls {

class TTimerSpeedButton : public QToolButton {
    Q_OBJECT

  public:
    // The button's small state set.
    struct TTimeBtnState {
        bool FocusRect = false;   // the focus rectangle is drawn while the owner has the focus
        bool AllowTimer = false;  // a held press repeats the click
    };

    explicit TTimerSpeedButton(QWidget* parent = nullptr);

    [[nodiscard]] TTimeBtnState TimeBtnState() const { return state_; }
    void SetTimeBtnState(TTimeBtnState state);

    // Fires OnClick (a release over the button, and each repeat).
    void Click();
    // One expiry of the repeat timer (called by the timer; public so that a test can step it).
    void TimerExpired();
    // The repeat timer, null until the first press that may repeat.
    [[nodiscard]] const QTimer* RepeatTimer() const { return repeatTimer_; }

    std::function<void()> OnClick;
    // Called on every press, before the repeat timer starts.
    std::function<void(Qt::MouseButton)> OnMouseDown;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void stopRepeat();

    TTimeBtnState state_;
    QTimer* repeatTimer_ = nullptr;
    bool leftHeld_ = false;  // the left button went down on this button and has not come up
};

}  // namespace tessaro::controls
