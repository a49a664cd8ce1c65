#include "controls/spin_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace tessaro::controls {
namespace {

struct TextCase {
    const char* text;
    int komma;
    std::optional<std::int32_t> signAware;  // reading the value
    std::optional<std::int32_t> alwaysUp;   // the check of a text change
};

TEST(SpinRules, TextToValue) {
    const TextCase cases[] = {
        {"1,25", 2, 125, 125},
        {"0,07", 2, 7, 7},      // 7.0 + 0.9 = 7.9
        {"1,42", 1, 15, 15},    // 14.2 + 0.9 = 15.1: rounded up, not to nearest
        {"1,5", 1, 15, 15},     // 15.9
        {"-1,5", 1, -15, -14},  // -15 - 0.9 when reading, -15 + 0.9 in the change check
        {"0", 1, 0, 0},         // 0 + 0.9 and 0 - 0.9 both truncate to 0
        {"3", 2, 300, 300},     // no comma part
        {"1,", 2, 100, 100},    // the comma just typed
        {",5", 1, 5, 5},
        {" 2,5 ", 1, 25, 25},  // blanks around
        {"+2,5", 1, 25, 25},
        {"1,5E2", 1, 1500, 1500},
        {"200000,05", 2, 20000005, 20000005},  // beyond 2^24: every digit kept
        {"21474836,47", 2, INT32_MAX, INT32_MAX},
        {"21474836,48", 2, std::nullopt, std::nullopt},  // more than 32 bits
        {"-21474836,48", 2, INT32_MIN, INT32_MIN + 1},
        {"12x", 1, std::nullopt, std::nullopt},
        {",", 1, std::nullopt, std::nullopt},
        {"-", 1, std::nullopt, std::nullopt},
        {"1.5", 1, std::nullopt, std::nullopt},  // a full stop is never a separator in the text
        {"1,5E", 1, std::nullopt, std::nullopt},
        {"1,5,", 1, std::nullopt, std::nullopt},
        {"", 1, std::nullopt, std::nullopt},
        // Komma 0: plain integers
        {"42", 0, 42, 42},
        {"-42", 0, -42, -42},
        {" +7", 0, 7, 7},
        {"2147483647", 0, INT32_MAX, INT32_MAX},
        {"-2147483648", 0, INT32_MIN, INT32_MIN},
        {"2147483648", 0, std::nullopt, std::nullopt},
        {"1,5", 0, std::nullopt, std::nullopt},
        {"12x", 0, std::nullopt, std::nullopt},
        {"+", 0, std::nullopt, std::nullopt},
        {"$1F", 0, std::nullopt, std::nullopt},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " Komma " + std::to_string(c.komma));
        const float scale = scaleFactor(c.komma);
        EXPECT_EQ(textToValue(c.text, c.komma, scale, Rounding::SignAware), c.signAware);
        EXPECT_EQ(textToValue(c.text, c.komma, scale, Rounding::AlwaysUp), c.alwaysUp);
    }
}

TEST(SpinRules, FormatValueReadsBackAsTheValue) {
    struct Case {
        std::int32_t value;
        int komma;
        const char* text;
    };
    const Case cases[] = {
        {125, 2, "1,25"},
        {7, 2, "0,07"},
        {-5, 2, "-0,05"},
        {0, 2, "0,00"},
        {-15, 1, "-1,5"},
        {42, 0, "42"},
        {-42, 0, "-42"},
        {1234567, 1, "123456,7"},
        {INT32_MAX, 2, "21474836,47"},
        {INT32_MIN, 2, "-21474836,48"},
        {INT32_MIN, 0, "-2147483648"},
        {5, 9, "0,000000005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatValue(c.value, c.komma), c.text);
        EXPECT_EQ(textToValue(c.text, c.komma, scaleFactor(c.komma), Rounding::SignAware), c.value);
    }
}

TEST(SpinRules, ScaleAndKommaRange) {
    EXPECT_EQ(scaleFactor(0), 1.0f);
    EXPECT_EQ(scaleFactor(2), 100.0f);
    EXPECT_EQ(scaleFactor(9), 1e9f);
    EXPECT_EQ(clampKomma(-1), 0);
    EXPECT_EQ(clampKomma(12), kMaxKomma);
}

TEST(SpinRules, BoundsAndSteps) {
    // Equal bounds, 0 and 0 as well as 5 and 5, are no bounds.
    EXPECT_EQ(clampToBounds(-1000, 0, 0), -1000);
    EXPECT_EQ(clampToBounds(1000, 5, 5), 1000);
    EXPECT_EQ(clampToBounds(-1, 0, 10), 0);
    EXPECT_EQ(clampToBounds(11, 0, 10), 10);
    EXPECT_EQ(clampToBounds(7, 0, 10), 7);
    EXPECT_EQ(clampToBounds(INT64_C(1) << 40, 0, 0), INT32_MAX);

    EXPECT_EQ(stepValue(9, 5, 0, 10), 10);
    EXPECT_EQ(stepValue(1, -5, 0, 10), 0);
    EXPECT_EQ(stepValue(3, 5, 0, 0), 8);
    EXPECT_EQ(stepValue(INT32_MAX, 1, 0, 0), INT32_MAX);  // never wraps to the lowest value
    EXPECT_EQ(stepValue(INT32_MIN, -1, 0, 0), INT32_MIN);
}

TEST(SpinRules, KeyPressFilter) {
    struct Case {
        char16_t typed;
        int komma;
        bool editorEnabled;
        bool accept;
        bool beep;
        char16_t reaches;
    };
    const Case cases[] = {
        {u'7', 0, true, true, false, u'7'},
        {u'-', 0, true, true, false, u'-'},
        {u'+', 0, true, true, false, u'+'},
        {u'x', 0, true, false, true, u'x'},
        {u'E', 2, true, false, true, u'E'},
        {13, 0, true, false, false, 13},  // Enter: swallowed without a beep
        {u' ', 0, true, false, false, u' '},
        {u',', 2, true, true, false, u','},
        {u',', 0, true, false, true, u','},  // no decimals, no comma
        {u'.', 2, true, true, false, u','},  // a full stop is typed as a comma
        {u'.', 0, true, false, true, u','},
        {8, 0, true, true, false, 8},        // backspace
        {3, 0, true, true, false, 3},        // control codes (copy) pass
        {u'!', 0, true, true, false, u'!'},  // below '2': taken, and dropped again by the change check
        {u'1', 0, true, true, false, u'1'},
        {u'2', 0, true, true, false, u'2'},
        // editor disabled: codes of '2' and above, backspace and 46 are refused
        {u'1', 0, false, true, false, u'1'},
        {u'2', 0, false, false, true, u'2'},
        {u'9', 0, false, false, true, u'9'},
        {u'-', 0, false, true, false, u'-'},
        {8, 0, false, false, true, 8},
        {u',', 1, false, true, false, u','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "char " << int(c.typed) << " Komma " << c.komma << " editor " << c.editorEnabled);
        const KeyPressVerdict v = filterKeyPress(c.typed, c.komma, c.editorEnabled);
        EXPECT_EQ(v.accept, c.accept);
        EXPECT_EQ(v.beep, c.beep);
        if (v.accept) {
            EXPECT_EQ(v.ch, c.reaches);
        }
    }
}

TEST(SpinRules, KeyDown) {
    EXPECT_EQ(keyDownAction(SpinKey::Left), KeyDownAction::Swallow);
    EXPECT_EQ(keyDownAction(SpinKey::Right), KeyDownAction::Swallow);
    EXPECT_EQ(keyDownAction(SpinKey::Up), KeyDownAction::StepUp);
    EXPECT_EQ(keyDownAction(SpinKey::Down), KeyDownAction::StepDown);
    EXPECT_EQ(keyDownAction(SpinKey::Other), KeyDownAction::Pass);
}

TEST(SpinRules, ChangeAction) {
    struct Case {
        const char* text;
        int komma;
        std::int32_t min, max;
        ChangeAction action;
    };
    const Case cases[] = {
        {"", 0, 0, 10, ChangeAction::Nothing},
        {"-", 0, 0, 10, ChangeAction::Nothing},
        {"12x", 0, 0, 0, ChangeAction::DropLastChar},
        {"1,", 0, 0, 0, ChangeAction::DropLastChar},  // no comma without decimals
        {"5", 0, 0, 10, ChangeAction::Notify},
        {"11", 0, 0, 10, ChangeAction::ClampToMax},
        {"1", 0, 5, 10, ChangeAction::Quiet},  // on the way to 15: not yet told
        {"-99", 0, 0, 0, ChangeAction::Notify},
        {"99999", 0, 7, 7, ChangeAction::Notify},  // equal bounds: none
        // the change check rounds up whatever the sign: -0,5 is -4 there, within -4..0
        {"-0,5", 1, -4, 0, ChangeAction::Notify},
        {"-0,6", 1, -4, 0, ChangeAction::Quiet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(changeAction(c.text, c.komma, scaleFactor(c.komma), c.min, c.max), c.action);
    }
}

TEST(SpinRules, Geometry) {
    EXPECT_EQ(spinEditTextRect(121, 21, 15), (PixelRect{0, 0, 104, 22}));

    // Up takes the upper half; down starts one pixel above its end and fills the rest.
    SpinButtonLayout l = spinButtonLayout(20, 25);
    EXPECT_EQ(l.up, (PixelRect{0, 0, 20, 12}));
    EXPECT_EQ(l.down, (PixelRect{0, 11, 20, 14}));
    l = spinButtonLayout(15, 21);
    EXPECT_EQ(l.up, (PixelRect{0, 0, 15, 10}));
    EXPECT_EQ(l.down, (PixelRect{0, 9, 15, 12}));
    // Never lower than 15 pixels.
    l = spinButtonLayout(15, 8);
    EXPECT_EQ(l.up, (PixelRect{0, 0, 15, 7}));
    EXPECT_EQ(l.down, (PixelRect{0, 6, 15, 9}));
}

}  // namespace
}  // namespace tessaro::controls
