// Cases found in a second reading of the indicators and the model.
#include <gtest/gtest.h>

#include "rig.h"

namespace tessaro::analysis::testing {
namespace {

using S = std::vector<std::int16_t>;
using V = std::vector<std::int32_t>;

// A breadth indicator whose list resolves to 0 (automatic list, no comparison list, a model loaded
// without a list) computes the empty list instead of taking 0 for "already cached": it has published
// nothing yet, and the combination reads its signals.
TEST(Review, BreadthOfListZeroComputesTheEmptyList) {
    for (std::int32_t type : {1, 2, 7, 8}) {
        Rig rig;
        ASSERT_TRUE(rig.load({record(type, {0, 0, 0})}, 0));
        rig.range(3, true);
        rig.prices.set(7, 103, {10, 11, 12, 13});
        rig.model.Analyse(7, 103, 0);
        ASSERT_TRUE(rig.model.Indicator(0).PublishedValues) << type;
        const std::int32_t neutral = type == 1 ? 5000 : type == 2 ? 100 : type == 7 ? 10000 : 0;
        EXPECT_EQ(rig.values(), V(3, neutral)) << type;
        EXPECT_EQ(rig.model.ModelSignals->size(), 4u) << type;
    }
}

// A range without trading days (end before start) gives empty results; no indicator reads closes
// beyond the window it asked for (a MACD used to read one close past it: an address-checking build
// of this test shows it).
TEST(Review, EmptyRangeReadsNothingBeyondTheWindow) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(4, {3, 1, 0, 0}), record(3, {3, 0}), record(5, {2, 3, 1}), record(6, {3, 2, 0, 0})}));
    rig.model.SetRange(rig.monday + 4, rig.monday, true);
    ASSERT_EQ(rig.model.DayCount, 0);
    rig.prices.set(7, 103, {100, 110, 120, 130, 140});
    EXPECT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.model.ModelSignals->size(), 1u);
    for (int i = 0; i < rig.model.IndicatorCount(); ++i) EXPECT_TRUE(rig.values(i).empty()) << i;
}

}  // namespace
}  // namespace tessaro::analysis::testing
