// Findings of a review of the store engine, each kept as a test.
#include <limits>

#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;

// A day from a client is any 32-bit value. The days furthest before the base day are refused as
// before the base day (no signed overflow in the slot computation), the furthest after it as having
// no slot; neither creates anything.
TEST_F(StoreTest, DaysAtTheEndsOfTheIntegerRange) {
    makeAndOpen();
    constexpr DayNumber kFirst = std::numeric_limits<DayNumber>::min();
    constexpr DayNumber kLast = std::numeric_limits<DayNumber>::max();
    EXPECT_EQ(engine_->writeQuote(4711, 2, kFirst, quote(100)).code, kStatusBeforeBase);
    EXPECT_EQ(engine_->writeStoredRecord(4711, 2, kFirst, DayRecord{1, 1, 1, 1, 1, 0x80}).code,
              kStatusBeforeBase);
    EXPECT_EQ(engine_->writeQuote(4711, 2, kLast, quote(100)).code, kStatusNoSlot);
    EXPECT_EQ(engine_->entryCount(), 0u);
    EXPECT_EQ(engine_->pendingCount(), 0u);

    ASSERT_TRUE(engine_->writeQuote(4711, 2, tradingDay(kYear, 3), quote(100)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    Quote q{};
    DayRecord r{};
    EXPECT_EQ(engine_->readDayQuote(4711, 2, kFirst, q).code, kStatusBeforeBase);
    EXPECT_EQ(engine_->readStoredRecord(4711, 2, kFirst, r).code, kStatusStoredBeforeBase);
    EXPECT_EQ(engine_->readDayQuote(4711, 2, kLast, q).code, kStatusNoSlot);
    EXPECT_TRUE(engine_->markNotTraded(2, kFirst, {}).ok());
    EXPECT_EQ(engine_->pendingCount(), 0u);
}

// AutoBackUpTage comes from the hand-editable settings file: the largest interval means a backup is
// never due, not (by overflow) that it is due after every import.
TEST_F(StoreTest, AnAutomaticBackupIntervalAtTheIntegerLimitIsNeverDue) {
    makeAndOpen();
    int backups = 0;
    engine_->setBackupHook([&] { ++backups; });
    StoreSettings s;
    s.autoBackup = true;
    s.autoBackupDays = std::numeric_limits<int>::max();
    engine_->setSettings(s);
    const DayNumber d = dayFromDate(kYear, 3, 2);
    ASSERT_TRUE(engine_->writeLastBackupDay(d - 30).ok());
    ASSERT_TRUE(engine_->raiseLastUpdateDay(d).ok());
    EXPECT_EQ(backups, 0);
}

}  // namespace
}  // namespace tessaro::store_test
