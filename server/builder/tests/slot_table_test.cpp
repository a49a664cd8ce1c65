#include <gtest/gtest.h>

#include "server/store_builder.h"
#include "server/store_format.h"

namespace tessaro {
namespace {

// Every word of every year's table lies on a slot inside the block, below the end marker; weekdays
// take exactly the slot a client computes; the table never goes backwards.
TEST(SlotTable, EveryDayOfEveryYearMapsInsideItsBlock) {
    for (int year = kFirstStoreYear; year <= kLastStoreYear; ++year) {
        SCOPED_TRACE(year);
        const auto t = makeSlotTable(year);
        const DayNumber jan1 = dayFromDate(year, 1, 1);
        const DayNumber dec31 = dayFromDate(year, 12, 31);
        ASSERT_EQ(t[0], jan1 - 1);
        ASSERT_EQ(t[509], 11 * weekdaysInYear(year));
        ASSERT_LE(t[509], store::kMaxLastSlot);
        for (std::size_t k = 1; k < t.size(); ++k) {
            ASSERT_GE(t[k], store::kFirstDaySlot) << k;
            ASSERT_LE(t[k], t[509]) << k;
            ASSERT_EQ(t[k] % 11, 0) << k;
            if (k > 1) {
                ASSERT_GE(t[k], t[k - 1]) << k;
            }
            const DayNumber day = t[0] + static_cast<DayNumber>(k);
            if (day <= dec31 && isTradingDay(day)) {
                ASSERT_EQ(t[k], slotOffset(day)) << k;
            }
            if (day > dec31) {
                ASSERT_EQ(t[k], t[509]) << k;
            }
        }
        // The last weekday of the year owns the last usable slot.
        ASSERT_EQ(t[tradingDayOnOrBefore(dec31) - t[0]], t[509]);
    }
}

TEST(SlotTable, WeekendsTakeTheirFridayAndAJanuaryWeekendTheFirstSlot) {
    // 2022 begins on a Saturday: 1 and 2 January have no Friday in the year and share Monday's slot.
    const auto t22 = makeSlotTable(2022);
    EXPECT_EQ(t22[1], 11);
    EXPECT_EQ(t22[2], 11);
    EXPECT_EQ(t22[3], 11);  // Monday 3 January
    EXPECT_EQ(t22[4], 22);
    EXPECT_EQ(t22[509], 11 * 260);
    // 2023 begins on a Sunday.
    const auto t23 = makeSlotTable(2023);
    EXPECT_EQ(t23[1], 11);
    EXPECT_EQ(t23[2], 11);  // Monday 2 January
    // Saturday 7 and Sunday 8 January 2023 keep Friday 6 January's slot (the fifth weekday).
    EXPECT_EQ(t23[7], 55);
    EXPECT_EQ(t23[8], 55);
    EXPECT_EQ(t23[9], 66);
}

TEST(SlotTable, LeapYearsCountTheirExtraDay) {
    // 2024: leap year from Monday to Tuesday, 262 weekdays: the last usable slot fills the block.
    const auto t24 = makeSlotTable(2024);
    EXPECT_EQ(t24[509], store::kMaxLastSlot);
    EXPECT_EQ(t24[dayFromDate(2024, 2, 29) - t24[0]], slotOffset(dayFromDate(2024, 2, 29)));
    EXPECT_EQ(t24[366], t24[509]);  // 31 December 2024, a Tuesday
    // 2020: leap year from Wednesday to Thursday, 262 weekdays as well; 1900 is no leap year.
    EXPECT_EQ(makeSlotTable(2020)[509], store::kMaxLastSlot);
    EXPECT_EQ(makeSlotTable(1900)[0], 1);  // the base day 31 December 1899
    EXPECT_EQ(makeSlotTable(1900)[365], 11 * weekdaysInYear(1900));
}

}  // namespace
}  // namespace tessaro
