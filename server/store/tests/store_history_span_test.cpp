// The engine's part of writing older years: the index learns a series' older first day.
#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;

TEST_F(StoreTest, CoverHistoryWidensSeriesAndPlaceAndReachesTheIndexAtTheCommit) {
    makeStore(kYear, 2);
    openEngine(dayFromDate(kYear, 6, 15));
    const DayNumber old = dayFromDate(kYear - 3, 3, 2), lastYear = dayFromDate(kYear - 1, 12, 30);
    const DayNumber thisYear = dayFromDate(kYear, 2, 2);

    // A new series: created as a write creates it, its first and last day those of its history.
    ASSERT_TRUE(engine_->coverHistory(42, 5, old, lastYear).ok());
    IndexEntry e{};
    ASSERT_TRUE(engine_->lookupEntry(42, 5, e));
    EXPECT_EQ(e.firstDay, old);
    EXPECT_EQ(e.lastDay, lastYear);
    EXPECT_EQ(e.blockOffset, kFirstBlockOffset);
    ASSERT_TRUE(engine_->lookupEntry(5, 0, e));
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.firstDay, old);
    EXPECT_EQ(e.lastDay, lastYear);

    // An existing series of this year: its first day moves back, a later write raises the last day.
    ASSERT_TRUE(engine_->writeQuote(43, 5, thisYear, quote(100)).ok());
    ASSERT_TRUE(engine_->coverHistory(43, 5, old - 30, old + 5).ok());
    ASSERT_TRUE(engine_->lookupEntry(43, 5, e));
    EXPECT_EQ(e.firstDay, old - 30);
    EXPECT_EQ(e.lastDay, thisYear) << "a last day is never lowered";
    ASSERT_TRUE(engine_->lookupEntry(5, 0, e));
    EXPECT_EQ(e.firstDay, old - 30);
    EXPECT_EQ(e.count, 2u);
    EXPECT_EQ(engine_->entryCount(), 3u);
    ASSERT_TRUE(engine_->commit().ok());

    engine_.reset();
    openEngine(dayFromDate(kYear, 6, 15));
    EXPECT_EQ(engine_->consistencyFailure(), 0u);
    ASSERT_TRUE(engine_->lookupEntry(43, 5, e));
    EXPECT_EQ(e.firstDay, old - 30);
    DayNumber placeDay = 0;
    ASSERT_TRUE(engine_->placeLastDay(5, placeDay).ok());
    EXPECT_EQ(placeDay, thisYear);
}

TEST_F(StoreTest, CoverHistoryRefusesBadSpansAndCreatesNothing) {
    makeStore();
    openEngine(dayFromDate(kYear, 6, 15));
    const DayNumber d = dayFromDate(kYear - 1, 5, 4);
    struct Case {
        std::uint16_t platz;
        DayNumber first, last;
    } const cases[] = {
        {0, d, d},                             // Platz 0 names place entries, not series
        {1, d, d - 1},                         // first after last
        {1, 0, d},                             // no day 0
        {1, d, dayFromDate(kYear + 1, 1, 2)},  // after the current year
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_->coverHistory(42, c.platz, c.first, c.last).code, kStatusBadRequest) << c.first;
    EXPECT_EQ(engine_->entryCount(), 0u);
    EXPECT_FALSE(engine_->dirty());
}

}  // namespace
}  // namespace tessaro::store_test
