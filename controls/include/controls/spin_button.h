// TMySpinButton: two repeating buttons, up above down (layout in spin_rules.h). A press on either moves
// the input focus to FocusControl (when that can take it and lacks it), else to this control. Keys while
// it has the focus: space clicks the button with the focus rectangle, cursor up and down move the focus
// rectangle to that button and click it. GUI thread only.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tessaro::controls {

class TTimerSpeedButton;

class TMySpinButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QIcon UpGlyph READ UpGlyph WRITE SetUpGlyph)
    Q_PROPERTY(QIcon DownGlyph READ DownGlyph WRITE SetDownGlyph)

  public:
    explicit TMySpinButton(QWidget* parent = nullptr);

    // The button images; an empty icon shows an arrow.
    [[nodiscard]] QIcon UpGlyph() const;
    void SetUpGlyph(const QIcon& glyph);
    [[nodiscard]] QIcon DownGlyph() const;
    void SetDownGlyph(const QIcon& glyph);

    // The control that takes the focus when a button is pressed (may be null).
    [[nodiscard]] QWidget* FocusControl() const { return focusControl_; }
    void SetFocusControl(QWidget* control) { focusControl_ = control; }

    [[nodiscard]] TTimerSpeedButton* UpButton() const { return upButton_; }
    [[nodiscard]] TTimerSpeedButton* DownButton() const { return downButton_; }
    // The button that shows the focus rectangle.
    [[nodiscard]] TTimerSpeedButton* FocusedButton() const { return focusedButton_; }

    std::function<void()> OnUpClick;
    std::function<void()> OnDownClick;

    [[nodiscard]] QSize sizeHint() const override { return {20, 25}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    TTimerSpeedButton* makeButton(Qt::ArrowType arrow, const char* name);
    void setFocusBtn(TTimerSpeedButton* button);
    void btnClick(TTimerSpeedButton* button);
    void btnMouseDown(TTimerSpeedButton* button, Qt::MouseButton mouseButton);

    TTimerSpeedButton* upButton_;
    TTimerSpeedButton* downButton_;
    TTimerSpeedButton* focusedButton_;
    QPointer<QWidget> focusControl_;
};

}  // namespace tessaro::controls
