// The rules of the numeric spin edit that need no widget: reading its text into a value, clamping,
// showing a value with decimals, stepping, which typed character is taken, which key does what, what a
// text change leads to, and the geometry of the edit and its two buttons. TMySpinEdit and
// TMySpinButton (spin_edit.h, spin_button.h) only show and forward to these.
//
// A value is a 32-bit integer scaled by 10^Komma: with Komma 2 the text "1,25" is the value 125. The
// decimal separator is always the comma (the suite's texts are German); a typed full stop becomes one.
// Bounds: MinValue and MaxValue in scaled units; equal bounds (the default 0 and 0) mean no bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::controls {

// Komma is kept within 0..kMaxKomma: 10 digits already exceed what a 32-bit value holds.
inline constexpr int kMaxKomma = 9;
[[nodiscard]] int clampKomma(int komma);

// 10^komma as the control keeps it (a 32-bit float, exact for every allowed Komma).
[[nodiscard]] float scaleFactor(int komma);

// How the fraction left after scaling is rounded away. Both add 0.9 before truncating toward zero, so
// 1,42 with one decimal is 15 and 0,07 with two is 7; SignAware subtracts it for a product of 0 or less
// (reading the value: -1,5 with one decimal is -15), AlwaysUp adds it whatever the sign (the check of
// every text change against the bounds: -1,5 is -14 there).
enum class Rounding { SignAware, AlwaysUp };

// The text as a value, or nothing when it is no number. Komma 0: a decimal integer. Otherwise a decimal
// number with an optional comma part and exponent ("1,", ",5", "1,5E2"), scaled and rounded as above.
// Blanks around the number are allowed. A result outside 32 bits is no number (it cannot be held).
[[nodiscard]] std::optional<std::int32_t> textToValue(std::string_view text, int komma, float scale,
                                                      Rounding rounding);

// The value within the bounds (no bounds: as it is, saturated to 32 bits).
[[nodiscard]] std::int32_t clampToBounds(std::int64_t value, std::int32_t minValue, std::int32_t maxValue);

// The text that shows a value: a plain integer with Komma 0, otherwise every digit with Komma places
// after the comma ("-0,05", "1234567,8"); the value read back from it is the value.
[[nodiscard]] std::string formatValue(std::int32_t value, int komma);

// One click up (increment) or down (-increment) from value, within the bounds and never wrapping.
[[nodiscard]] std::int32_t stepValue(std::int32_t value, std::int64_t step, std::int32_t minValue,
                                     std::int32_t maxValue);

// A character typed into the edit. Enter and space are swallowed quietly; a full stop is taken as a
// comma; a comma with Komma 0 is refused; taken are '+', '-', the digits and every code below 50
// (control codes and the punctuation before '2') except 13. With the editor disabled, a taken code of
// 50 or more, backspace (8) and 46 are refused again. A refused character is swallowed with a beep.
struct KeyPressVerdict {
    bool accept = false;  // the character reaches the text
    bool beep = false;    // refused: swallowed with a beep
    char16_t ch = 0;      // the character that reaches the text (a full stop becomes a comma)
};
[[nodiscard]] KeyPressVerdict filterKeyPress(char16_t ch, int komma, bool editorEnabled);

// What a key going down does in the edit: the caret keys left and right are swallowed (the caret is
// moved by typing and the mouse only), up and down step the value, other keys pass on.
enum class SpinKey { Left, Right, Up, Down, Other };
enum class KeyDownAction { Pass, Swallow, StepUp, StepDown };
[[nodiscard]] KeyDownAction keyDownAction(SpinKey key);

// What a change of the text leads to (checked on every change, typed or set).
enum class ChangeAction {
    Nothing,       // empty or a lone "-": the user is still typing
    DropLastChar,  // no number: the text loses its last character
    Quiet,         // below MinValue: the owner is not told
    ClampToMax,    // above MaxValue: the text shows MaxValue, then the owner is told
    Notify,        // the owner's OnChange is called
};
[[nodiscard]] ChangeAction changeAction(std::string_view text, int komma, float scale, std::int32_t minValue,
                                        std::int32_t maxValue);

// Geometry in pixels of a widget's client area.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The text area of the edit leaves room for the button: it ends buttonWidth + 2 pixels before the right
// edge and one pixel below the bottom.
[[nodiscard]] PixelRect spinEditTextRect(int clientWidth, int clientHeight, int buttonWidth);
inline constexpr int kSpinEditMinHeight = 18;

// TMySpinButton: at least 15 pixels high; the up button takes the upper half, the down button starts one
// pixel above the end of the up button and fills the rest.
inline constexpr int kSpinButtonMinHeight = 15;
struct SpinButtonLayout {
    PixelRect up, down;
};
[[nodiscard]] SpinButtonLayout spinButtonLayout(int width, int height);

// The repeat of a speed button held down: the first repeat after 400 ms, then every 100 ms.
inline constexpr int kInitRepeatPause = 400;
inline constexpr int kRepeatPause = 100;

}  // namespace tessaro::controls
