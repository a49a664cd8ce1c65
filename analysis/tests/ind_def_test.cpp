#include "analysis/ind_def.h"

#include <gtest/gtest.h>

namespace tessaro::analysis {
namespace {

IndDefRecord def(std::int32_t id) {
    IndDefRecord d;
    d.ID = id;
    d.P = {14, 3, 5, 1};
    d.S = 9;
    d.R1K = 20;
    d.R1V = 80;
    d.R2Proz = 15;
    d.R2Abs = 4;
    return d;
}

TEST(IndDef, DefaultsOfANewIndicator) {
    struct Case {
        std::int32_t type;
        std::vector<std::int32_t> p;
        std::int32_t ruleOne, percent, margin;
    };
    const Case cases[] = {
        {6, {14, 3, 5, 1}, 1, 1, 15},  // Stochastik: every rule on, percent margins
        {3, {14, 3}, 0, 1, 15},        // GLD: rule 1 not applicable
        {4, {14, 3, 5, 1}, 0, 1, 15},  // MACD: rule 1 not applicable
        {9, {14, 3, 5}, 1, 0, 4},      // Kurs zu GM: absolute margins only
        {99, {}, 1, 1, 15},            // unknown: no period parameters
    };
    for (const Case& c : cases) {
        const IndicatorParams p = defaultIndicatorParams(def(c.type));
        EXPECT_EQ(p.TypeId, c.type);
        EXPECT_EQ(p.ShowInChart, 1);
        EXPECT_EQ(p.P, c.p) << c.type;
        EXPECT_EQ(p.SignalOn, 0);
        EXPECT_EQ(p.SignalDays, 9);
        EXPECT_EQ(p.SignalMethod, 0);
        EXPECT_EQ(p.R1KOn, c.ruleOne) << c.type;
        EXPECT_EQ(p.R1VOn, c.ruleOne) << c.type;
        EXPECT_EQ(p.R1K, 20);
        EXPECT_EQ(p.R1V, 80);
        EXPECT_EQ(p.R2KOn, 1);
        EXPECT_EQ(p.R2Percent, c.percent) << c.type;
        EXPECT_EQ(p.R2K, c.margin) << c.type;
        EXPECT_EQ(p.R2V, c.margin) << c.type;
        // What the editor would store reads back the same.
        IndicatorParams back;
        ASSERT_TRUE(decodeIndicatorParams(encodeIndicatorParams(p), back));
        EXPECT_EQ(back, p);
    }
}

}  // namespace
}  // namespace tessaro::analysis
