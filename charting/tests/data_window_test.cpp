// The data window's texts for a day, in the order, colours and positions they are written.
#include "charting/data_window.h"

#include <gtest/gtest.h>

namespace tessaro::charting {
namespace {

struct Expected {
    const char* text;
    int y;
    TextColour colour;
    bool bold;
};

void expectLines(const std::vector<DataWindowLine>& lines, const std::vector<Expected>& expected) {
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << i;
        EXPECT_EQ(lines[i].y, expected[i].y) << i;
        EXPECT_EQ(lines[i].colour, expected[i].colour) << i;
        EXPECT_EQ(lines[i].bold, expected[i].bold) << i;
    }
}

constexpr auto F = TextColour::Font;
constexpr auto K = TextColour::Black;
constexpr auto R = TextColour::Red;
constexpr auto G = TextColour::Gray;
constexpr auto B = TextColour::Blue;

TEST(PriceDataWindow, TradingDays) {
    std::vector<protocol::DayQuote> days{
        {10100, 9900, 10000, 9800, 500}, {10500, 10000, 10200, 9900, 1235}, {10300, 10200, 10000, 10000, 1}};
    expectLines(priceDataWindow(days, 0, 1, 12), {{"105,00", 0, F, false},
                                                  {"100,00", 12, F, false},
                                                  {"102,00", 24, F, true},
                                                  {"99,00", 36, F, false},
                                                  {"+ 2,00 %", 48, K, false},
                                                  {"S = 6,06", 60, G, false},
                                                  {"V 1234", 72, K, false}});
    // A falling day in red; a volume code of 1 is no volume.
    const auto falling = priceDataWindow(days, 0, 2, 12);
    EXPECT_EQ(falling[4].text, "-  1,96 %");
    EXPECT_EQ(falling[4].colour, R);
    EXPECT_EQ(falling[6].text, "V 0");
    // The first day of the window has no change line; the lines below keep their places.
    const auto first = priceDataWindow(days, 0, 0, 12);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[4].text, "S = 3,06");
    EXPECT_EQ(first[4].y, 60);
}

TEST(PriceDataWindow, DaysWithoutPrices) {
    std::vector<protocol::DayQuote> days{{100, 100, 100, 100, 0},
                                         {100, 100, 100, 100, -1},
                                         {100, 0, 100, 100, 5},
                                         {100, 100, 0, 100, 5},
                                         {100, 100, 100, 100, 5}};
    expectLines(priceDataWindow(days, 0, 0, 12), {{" Fehlende", 0, F, false}, {"  Daten", 12, F, false}});
    expectLines(priceDataWindow(days, 0, 1, 12), {{"  Kein", 0, F, false}, {" Handel", 12, F, false}});
    expectLines(priceDataWindow(days, 0, 2, 12), {{" Fehler", 0, F, false}, {" in Daten", 12, F, false}});
    // A previous close of 0 leaves the change line empty.
    const auto afterZero = priceDataWindow(days, 0, 4, 12);
    EXPECT_EQ(afterZero[4].text, "S = 0,00");
    EXPECT_EQ(afterZero[4].y, 60);
    // A series the server could not deliver.
    expectLines(priceDataWindow({}, 2, 0, 12), {{" Fehlende", 0, F, false}, {"  Daten", 12, F, false}});
    EXPECT_TRUE(priceDataWindow(days, 0, 9, 12).empty());
}

TEST(IndicatorDataWindow, ValueChangeAndLine) {
    const std::vector<std::int32_t> values{150, -30, 150, 120, -30, 0, 120, 120};
    const std::vector<std::int32_t> line{150, 0, 100, 100, 0, 100, 120, 120};
    expectLines(indicatorDataWindow(values, &line, true, 1, 12), {{"1,20", 0, F, true},
                                                                  {"-  0,30", 12, R, false},
                                                                  {"-  20,0 %", 24, R, false},
                                                                  {"Signal", 39, B, false},
                                                                  {"1,00", 48, B, false},
                                                                  {"\xCE\x94 +0,20", 60, B, false},
                                                                  {"\xCE\x94 +20,0 %", 72, B, false}});
    // Below zero, a percentage of 100 or more as a whole number; the line at 0 has no ratio line.
    expectLines(indicatorDataWindow(values, &line, false, 2, 12), {{"- 0,30", 0, F, true},
                                                                   {"-  1,50", 12, R, false},
                                                                   {"-  125 %", 24, R, false},
                                                                   {"Min / Max", 39, B, false},
                                                                   {"0,00", 48, B, false},
                                                                   {"\xCE\x94 -0,30", 60, B, false}});
    // A previous value at or below 0 gives no percentage; a value of 0 is written "- 0,00".
    const auto zero = indicatorDataWindow(values, &line, true, 3, 12);
    EXPECT_EQ(zero[0].text, "- 0,00");
    EXPECT_EQ(zero[1].text, "+ 0,30");
    EXPECT_EQ(zero[1].colour, K);
    EXPECT_EQ(zero[2].text, "Signal");
    // An unchanged value: "+ 0" without decimals and "+ 0 %".
    const auto same = indicatorDataWindow(values, &line, true, 5, 12);
    EXPECT_EQ(same[1].text, "+ 0");
    EXPECT_EQ(same[2].text, "+ 0 %");
    EXPECT_EQ(same[5].text, "\xCE\x94 +0,00");
    EXPECT_EQ(same[6].text, "\xCE\x94 +0,00 %");
}

TEST(IndicatorDataWindow, FirstDayAndMissingLine) {
    const std::vector<std::int32_t> values{20000, 10, 20000, 10};
    // Day 0: no change lines; the line block keeps its place.
    const std::vector<std::int32_t> line{200, 0, 10, 200};
    expectLines(indicatorDataWindow(values, &line, true, 0, 12), {{"200,00", 0, F, true},
                                                                  {"Signal", 39, B, false},
                                                                  {"0,10", 48, B, false},
                                                                  {"\xCE\x94 +200", 60, B, false},
                                                                  {"\xCE\x94 +1,999E5 %", 72, B, false}});
    // No line published: the block ends after its label.
    expectLines(indicatorDataWindow(values, nullptr, false, 0, 12),
                {{"200,00", 0, F, true}, {"Min / Max", 39, B, false}});
}

}  // namespace
}  // namespace tessaro::charting
