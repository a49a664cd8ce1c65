/*
 * Holds the widget-free arithmetic of the spin edit: parsing the text into a scaled 32-bit
 * integer, formatting it back with a decimal comma, clamping, stepping, the key filter and the
 * button geometry. A value with komma decimals is stored as the number times ten to the power
 * komma, so with komma 2 the text "12,34" is the integer 1234.
 */
#include "controls/spin_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace tessaro::controls {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> parseInteger(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    // At most one leading sign is taken; a sign with no digits, or an empty string, is rejected.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i])) return std::nullopt;
        magnitude = magnitude * 10 + (s[i] - '0');
        // The running magnitude may reach one past the int32 maximum, so "-2147483648" is taken
        // while "2147483648" fails the range check below.
        if (magnitude > kInt32Max + 1) return std::nullopt;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < kInt32Min || v > kInt32Max) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// A decimal number with a comma: [sign] digits [',' digits] [('E'|'e') [sign] digits], with at least one
// digit before the exponent. "1," is a number, so that a comma can be typed after the digits.
std::optional<double> parseDecimal(std::string_view s) {
    std::string plain;  // the number with a full stop, for from_chars (which ignores the C locale)
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') plain += '-';
        ++i;
    }
    int digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) plain += s[i];
    if (i < s.size() && s[i] == ',') {
        plain += '.';
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) plain += s[i];
    }
    // Digits on either side of the comma count, so ",5" reads as 0.5 but "," and "-" are rejected.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        int expDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits) plain += s[i];
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double number = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), number);
    if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return number;
}

}  // namespace

int clampKomma(int komma) { return std::clamp(komma, 0, kMaxKomma); }

float scaleFactor(int komma) {
    float f = 1.0f;
    for (int i = 0; i < clampKomma(komma); ++i) f *= 10.0f;
    return f;
}

std::optional<std::int32_t> textToValue(std::string_view text, int komma, float scale, Rounding rounding) {
    const std::string_view s = trimBlanks(text);
    if (komma == 0) return parseInteger(s);
    const std::optional<double> number = parseDecimal(s);
    if (!number) return std::nullopt;
    // The factor is the control's 32-bit float; the product is formed in double so that values beyond
    // 2^24 keep their last digits.
    const double product = *number * static_cast<double>(scale);
    // Adding 0.9 away from zero before truncating rounds any excess above 0.1 outward: with komma
    // 1, "1,25" gives 12.5, then 13.4, then 13, and "-1,25" gives -13; AlwaysUp adds 0.9 even to a
    // negative product, so -12.5 becomes -11.
    const double rounded = (rounding == Rounding::AlwaysUp || product > 0) ? product + 0.9 : product - 0.9;
    const double truncated = std::trunc(rounded);
    if (!(truncated >= static_cast<double>(kInt32Min) && truncated <= static_cast<double>(kInt32Max)))
        return std::nullopt;  // also NaN and infinity
    return static_cast<std::int32_t>(truncated);
}

std::int32_t clampToBounds(std::int64_t value, std::int32_t minValue, std::int32_t maxValue) {
    // Equal bounds mean no bounds: the value is then only clamped to the int32 range, e.g.
    // 3000000000 becomes 2147483647.
    if (minValue != maxValue) {
        if (value < minValue) return minValue;
        if (value > maxValue) return maxValue;
    }
    return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

std::string formatValue(std::int32_t value, int komma) {
    komma = clampKomma(komma);
    if (komma == 0) return std::to_string(value);
    // The magnitude is taken in 64 bits so the int32 minimum has a positive counterpart; e.g. -5
    // with komma 2 gives fraction "5", padded to "05", and the text "-0,05".
    std::int64_t magnitude = std::abs(static_cast<std::int64_t>(value));
    std::int64_t unit = 1;
    for (int i = 0; i < komma; ++i) unit *= 10;
    std::string fraction = std::to_string(magnitude % unit);
    fraction.insert(0, static_cast<std::size_t>(komma) - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / unit) + "," + fraction;
}

std::int32_t stepValue(std::int32_t value, std::int64_t step, std::int32_t minValue, std::int32_t maxValue) {
    return clampToBounds(static_cast<std::int64_t>(value) + step, minValue, maxValue);
}

KeyPressVerdict filterKeyPress(char16_t ch, int komma, bool editorEnabled) {
    // A carriage return and a space are refused with a beep; a full stop is taken as the decimal
    // comma, which is refused when komma is 0.
    if (ch == 13 || ch == u' ') return {false, false, ch};
    if (ch == u'.') ch = u',';
    bool accept = ch == u'+' || ch == u'-' || (ch >= u'0' && ch <= u'9') || (ch < 50 && ch != 13);
    if (ch == u',' && komma == 0) accept = false;
    if (accept && !editorEnabled && (ch >= 50 || ch == 8 || ch == 46)) accept = false;
    return {accept, !accept, ch};
}

KeyDownAction keyDownAction(SpinKey key) {
    switch (key) {
        case SpinKey::Left:
        case SpinKey::Right:
            return KeyDownAction::Swallow;
        case SpinKey::Up:
            return KeyDownAction::StepUp;
        case SpinKey::Down:
            return KeyDownAction::StepDown;
        case SpinKey::Other:
            break;
    }
    return KeyDownAction::Pass;
}

ChangeAction changeAction(std::string_view text, int komma, float scale, std::int32_t minValue,
                          std::int32_t maxValue) {
    // Empty text and a lone minus change nothing; a parse failure asks to drop the last character,
    // a value below the minimum stays quiet and one above the maximum is clamped.
    if (text.empty() || text == "-") return ChangeAction::Nothing;
    // AlwaysUp differs from the SignAware rounding GetValue uses only for negative products, e.g.
    // -12.5 is judged here as -11 but read there as -13.
    const std::optional<std::int32_t> value = textToValue(text, komma, scale, Rounding::AlwaysUp);
    if (!value) return ChangeAction::DropLastChar;
    if (minValue != maxValue) {
        if (*value < minValue) return ChangeAction::Quiet;
        if (*value > maxValue) return ChangeAction::ClampToMax;
    }
    return ChangeAction::Notify;
}

PixelRect spinEditTextRect(int clientWidth, int clientHeight, int buttonWidth) {
    // The text area is the client width less the button and two more pixels, and one pixel taller
    // than the client.
    return {0, 0, clientWidth - buttonWidth - 2, clientHeight + 1};
}

SpinButtonLayout spinButtonLayout(int width, int height) {
    const int h = std::max(height, kSpinButtonMinHeight);
    // The up half gets half the height rounded down and the down half starts one row above its
    // end, so the two share a row: height 25 gives up rows 0 to 11 and down rows 11 to 24, when 25
    // is not below kSpinButtonMinHeight.
    const int upHeight = h / 2;
    const int downTop = upHeight - 1;
    return {{0, 0, width, upHeight}, {0, downTop, width, h - downTop}};
}

}  // namespace tessaro::controls
