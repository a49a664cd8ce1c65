// TMySpinEdit: an edit for a whole or decimal number within bounds, with a TMySpinButton at its right
// edge. It holds Value scaled by 10^Komma (Komma 2: the text "1,25" is 125); every rule of reading,
// showing, clamping, typing and stepping is in spin_rules.h, and this class shows and forwards.
//
//   GetValue   reads the text (a decimal fraction rounded as Rounding::SignAware says) and clamps it;
//              a clamped value is written back into the text; text that is no number gives MinValue.
//   SetValue   clamps and shows the value, caret at the end.
//   SetKomma   changes the decimals and resets the value to MinValue.
//   UpClick, DownClick   step by Increment (a read-only edit only beeps).
// Every text change, typed or set, is checked: a text that is no number loses its last character, a
// value above MaxValue is replaced by MaxValue, and the owner's OnChange is called unless the value is
// below MinValue (the user may still be typing its digits).
//
// GUI thread only, like every widget.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>

namespace tessaro::controls {

class TMySpinButton;

class TMySpinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Value READ GetValue WRITE SetValue)
    Q_PROPERTY(int Komma READ Komma WRITE SetKomma)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(bool EditorEnabled READ EditorEnabled WRITE SetEditorEnabled)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)

  public:
    using TNotifyEvent = std::function<void(TMySpinEdit& sender)>;

    explicit TMySpinEdit(QWidget* parent = nullptr);

    [[nodiscard]] std::int32_t GetValue();
    void SetValue(std::int32_t value);

    [[nodiscard]] int Komma() const { return komma_; }
    void SetKomma(int komma);
    // 10^Komma as a 32-bit float.
    [[nodiscard]] float Faktor() const { return faktor_; }

    [[nodiscard]] std::int32_t MinValue() const { return minValue_; }
    void SetMinValue(std::int32_t value) { minValue_ = value; }
    [[nodiscard]] std::int32_t MaxValue() const { return maxValue_; }
    void SetMaxValue(std::int32_t value) { maxValue_ = value; }
    [[nodiscard]] int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment; }

    // False: only '+', '-', '0', '1', a comma and control codes can be typed (see filterKeyPress).
    [[nodiscard]] bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool enabled) { editorEnabled_ = enabled; }
    // Read-only: no typing, and the buttons and cursor keys only beep.
    [[nodiscard]] bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
    // Select all text when the edit is entered other than by a mouse press.
    [[nodiscard]] bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool autoSelect) { autoSelect_ = autoSelect; }

    void UpClick();
    void DownClick();

    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
    [[nodiscard]] const TNotifyEvent& GetOnChange() const { return onChange_; }

    [[nodiscard]] TMySpinButton* Button() const { return button_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void internalChange();
    void step(std::int64_t delta);

    TMySpinButton* button_;
    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 0;
    int komma_ = 0;
    float faktor_ = 1.0f;
    int increment_ = 1;
    bool editorEnabled_ = true;
    bool autoSelect_ = false;
    TNotifyEvent onChange_;
};

}  // namespace tessaro::controls
