// Quote series and field series: leading copies, gaps, not-traded days, windows that cross from one
// year file into the next, and series that did not exist in an older year.
#include <vector>

#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;
using protocol::DayQuote;
using protocol::SeriesHeader;

constexpr std::uint32_t kWkn = 846900;
constexpr std::uint16_t kPlatz = 2;

class SeriesTest : public StoreTest {
  protected:
    // Reads a quote series; checks that the engine call itself succeeded.
    std::vector<DayQuote> series(std::uint32_t count, std::uint32_t yearsBack, std::uint32_t slot,
                                 std::uint32_t key = kWkn) {
        std::vector<DayQuote> out(count, DayQuote{7, 7, 7, 7, 7});
        const StoreStatus st = engine_->readSeries(key, kPlatz, count, yearsBack, slot, header_, out);
        EXPECT_TRUE(st.ok()) << st.code;
        return out;
    }
    static DayQuote dq(const Quote& q, std::int32_t code) { return {q.high, q.open, q.close, q.low, code}; }

    // A store whose previous year (kYear - 1) holds `old` and whose current year holds `fresh`.
    void twoYears(const std::vector<std::pair<DayNumber, Quote>>& old,
                  const std::vector<std::pair<DayNumber, Quote>>& fresh, std::uint32_t key = kWkn) {
        makeStore(kYear - 1);
        openEngine(dayFromDate(kYear - 1, 12, 31));
        for (const auto& [d, q] : old) ASSERT_TRUE(engine_->writeQuote(key, kPlatz, d, q).ok());
        ASSERT_TRUE(engine_->commit().ok());
        engine_->close();
        const BuildResult r = createYearFile(dir_.path(), kYear);
        ASSERT_TRUE(r.ok()) << r.message;
        openEngine(dayFromDate(kYear, 1, 1));
        EXPECT_TRUE(warnings_.empty());
        for (const auto& [d, q] : fresh) ASSERT_TRUE(engine_->writeQuote(key, kPlatz, d, q).ok());
        ASSERT_TRUE(engine_->commit().ok());
    }

    SeriesHeader header_{};
};

TEST_F(SeriesTest, LeadingCopiesGapsAndNotTradedDays) {
    makeAndOpen();
    const Quote q3{5200, 5000, 5100, 4900, 1200};
    const Quote q5{5400, 5300, 5350, 5250, 300000};  // volume stored scaled: code is the volume
    const Quote q7{5000, 5000, 5000, 4800, 0};
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 3), q3).ok());
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 5), q5).ok());
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 7), q7).ok());
    ASSERT_TRUE(engine_->commit().ok());
    ASSERT_TRUE(engine_->markNotTraded(kPlatz, tradingDay(kYear, 6), {}).ok());
    ASSERT_TRUE(engine_->commit().ok());

    const auto out = series(8, 0, static_cast<std::uint32_t>(slotOffset(tradingDay(kYear, 1))));
    const std::vector<DayQuote> expected{
        dq(q3, 0),      dq(q3, 0),  dq(q3, 1201),  // two leading copies, then the quote
        dq(q3, 0),                                 // gap
        dq(q5, 300000), dq(q5, -1),                // not traded: previous day with -1
        dq(q7, 1),      dq(q7, 0),                 // unscaled volume 0 gives 1; no data after
    };
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(std::memcmp(&out[i], &expected[i], sizeof(DayQuote)), 0)
            << i << ": " << out[i].High << " " << out[i].Close << " " << out[i].VolumeCode;
    }
    EXPECT_EQ(header_.Status, 0);
    EXPECT_EQ(header_.Max, 5400u);
    EXPECT_EQ(header_.Min, 4800u);
    EXPECT_EQ(header_.MaxVolumeCode, 300000);
    EXPECT_EQ(header_.MinVolumeCode, 1);
}

TEST_F(SeriesTest, AbsentEmptyAndEndedSeries) {
    makeAndOpen();
    series(5, 0, 11, 1);
    EXPECT_EQ(header_.Status, -2);
    // A series created but not committed reads as no data.
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 2), quote(100)).ok());
    auto out = series(5, 0, 11);
    EXPECT_EQ(header_.Status, -1);
    EXPECT_EQ(out[0].High, 0u);
    ASSERT_TRUE(engine_->commit().ok());
    // A window after the last quote repeats it; a window with no quote at all is -1.
    out = series(3, 0, static_cast<std::uint32_t>(slotOffset(tradingDay(kYear, 2))));
    EXPECT_EQ(header_.Status, 0);
    EXPECT_EQ(out[2].Close, 100u);
    EXPECT_EQ(out[2].VolumeCode, 0);
    series(3, 0, static_cast<std::uint32_t>(slotOffset(tradingDay(kYear, 10))));
    EXPECT_EQ(header_.Status, -1);
    // The series ended before the window's year: last day before 1 January of year file 1.
    // (Here it began this year, so year file 1 is skipped into this year instead.)
    out = series(3, 1, 11);
    EXPECT_EQ(header_.Status, -1);
}

TEST_F(SeriesTest, RequestsTheEngineCannotServe) {
    makeAndOpen();
    std::vector<DayQuote> small(2);
    EXPECT_EQ(engine_->readSeries(kWkn, kPlatz, 3, 0, 11, header_, small).code, kStatusBadRequest);
    EXPECT_EQ(engine_->readSeries(kWkn, kPlatz, 2, 0, 12, header_, small).code, kStatusBadRequest);
    std::vector<std::uint32_t> values(2);
    std::uint32_t hi = 0, lo = 0;
    EXPECT_EQ(engine_->readFieldSeries(kWkn, kPlatz, 2, 0, 11, 3, hi, lo, values).code, kStatusBadRequest);
    EXPECT_EQ(engine_->readFieldSeries(kWkn, kPlatz, 2, 0, 11, 10, hi, lo, values).code, kStatusBadRequest);
}

TEST_F(SeriesTest, WindowCrossesFromAnOlderYearIntoTheNext) {
    const int prev = kYear - 1;
    const int lastIndex = weekdaysInYear(prev);
    std::vector<std::pair<DayNumber, Quote>> old, fresh;
    for (int i = lastIndex - 2; i <= lastIndex; ++i) old.push_back({tradingDay(prev, i), quote(1000 + i)});
    for (int i = 1; i <= 3; ++i) fresh.push_back({tradingDay(kYear, i), quote(2000 + i)});
    twoYears(old, fresh);

    // Word 509 of the older file: the slot of its last weekday.
    EXPECT_EQ(fileU16(yearPath(dir_, prev), kLastSlotFileOffset), 11 * lastIndex);
    const auto start = static_cast<std::uint32_t>(slotOffset(tradingDay(prev, lastIndex - 2)));
    const auto out = series(6, 1, start);
    ASSERT_EQ(header_.Status, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i].Close, quote(1000 + lastIndex - 2 + i).close) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[3 + i].Close, quote(2001 + i).close) << i;
    for (const DayQuote& d : out) EXPECT_GT(d.VolumeCode, 0);

    // The same days as a field series, and a window that starts past the old year's last slot.
    std::vector<std::uint32_t> closes(6);
    std::uint32_t hi = 0, lo = 0;
    ASSERT_TRUE(engine_->readFieldSeries(kWkn, kPlatz, 6, 1, start, kRecClose, hi, lo, closes).ok());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(closes[i], out[i].Close) << i;
    EXPECT_EQ(hi, quote(2003).close);
    EXPECT_EQ(lo, quote(1000 + lastIndex - 2).close);
    const auto late = series(2, 1, 11 * (lastIndex + 1));
    EXPECT_EQ(late[0].Close, quote(2001).close);
}

// Every slot of a skipped year from the start up to and including its last usable slot is a
// missing day, so the first quote of the younger year lands on its own day.
TEST_F(SeriesTest, SeriesThatDidNotExistInTheOlderYear) {
    const int prev = kYear - 1;
    const int lastIndex = weekdaysInYear(prev);
    const Quote q{3000, 2900, 2950, 2850, 10};
    twoYears({{tradingDay(prev, 10), quote(500)}}, {}, kWkn + 1);
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 2), q).ok());  // created this year
    ASSERT_TRUE(engine_->commit().ok());

    // Five days left of the old year, then 1st and 2nd trading day of this one.
    const auto start = static_cast<std::uint32_t>(slotOffset(tradingDay(prev, lastIndex - 4)));
    const auto out = series(8, 1, start);
    ASSERT_EQ(header_.Status, 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].Close, q.close) << i;
        EXPECT_EQ(out[i].VolumeCode, 0) << i;
    }
    EXPECT_EQ(out[6].VolumeCode, 11);  // 2nd trading day: the quote itself
    EXPECT_EQ(out[7].VolumeCode, 0);

    std::vector<std::uint32_t> vols(8);
    std::uint32_t hi = 0, lo = 0;
    ASSERT_TRUE(engine_->readFieldSeries(kWkn, kPlatz, 8, 1, start, kRecVolume, hi, lo, vols).ok());
    EXPECT_EQ(vols[0], 10u);
    EXPECT_EQ(hi, 10u);

    // A window used up by the skipped year holds no quote.
    series(5, 1, start);
    EXPECT_EQ(header_.Status, -1);
    // Years without a file (only two exist) are skipped by their calendar the same way.
    const auto far = series(800, 3, 11);
    EXPECT_EQ(header_.Status, 0);
    const int skipped = weekdaysInYear(kYear - 3) + weekdaysInYear(kYear - 2) + weekdaysInYear(kYear - 1);
    EXPECT_EQ(far[static_cast<std::size_t>(skipped) + 1].VolumeCode, 11);
    EXPECT_EQ(far[static_cast<std::size_t>(skipped)].VolumeCode, 0);

    // The older series ended last year: a window in this year has no quote of it.
    series(5, 0, 11, kWkn + 1);
    EXPECT_EQ(header_.Status, -1);
}

TEST_F(SeriesTest, FieldSeriesScalesAndRepeats) {
    makeAndOpen();
    const DayNumber d2 = tradingDay(kYear, 2), d4 = tradingDay(kYear, 4);
    ASSERT_TRUE(engine_->writeStoredRecord(kWkn, kPlatz, d2, DayRecord{0, 0, 0, 0, 0, 0x80}).ok());
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, d4, {700000, 690000, 680000, 670000, 650001}).ok());
    ASSERT_TRUE(engine_->commit().ok());
    const std::uint32_t start = static_cast<std::uint32_t>(slotOffset(tradingDay(kYear, 1)));
    std::vector<std::uint32_t> v(5);
    std::uint32_t hi = 0, lo = 0;
    ASSERT_TRUE(engine_->readFieldSeries(kWkn, kPlatz, 5, 0, start, kRecClose, hi, lo, v).ok());
    EXPECT_EQ(v, (std::vector<std::uint32_t>{1, 1, 1, 680000, 680000}));  // unscaled 0 reads as 1
    EXPECT_EQ(hi, 680000u);
    EXPECT_EQ(lo, 1u);
    ASSERT_TRUE(engine_->readFieldSeries(kWkn, kPlatz, 5, 0, start, kRecVolume, hi, lo, v).ok());
    EXPECT_EQ(v, (std::vector<std::uint32_t>{1, 1, 1, 650000, 650000}));
    EXPECT_EQ(engine_->readFieldSeries(kWkn + 5, kPlatz, 5, 0, start, kRecClose, hi, lo, v).code,
              kStatusNoSeries);
    EXPECT_EQ(engine_
                  ->readFieldSeries(kWkn, kPlatz, 2, 0,
                                    static_cast<std::uint32_t>(slotOffset(tradingDay(kYear, 9))), kRecClose,
                                    hi, lo, v)
                  .code,
              kStatusNoQuote);
}

// Slot offset 0 is the block header (a client's offset for a weekend that opens January): it reads
// as a day without data, never as a quote.
TEST_F(SeriesTest, WindowFromSlotZeroReadsTheHeaderAsNoData) {
    makeAndOpen();
    const Quote q{100, 100, 100, 100, 5};
    ASSERT_TRUE(engine_->writeQuote(kWkn, kPlatz, tradingDay(kYear, 1), q).ok());
    ASSERT_TRUE(engine_->commit().ok());
    const auto out = series(2, 0, 0);
    EXPECT_EQ(header_.Status, 0);
    EXPECT_EQ(out[0].VolumeCode, 0);
    EXPECT_EQ(out[0].Close, 100u);
    EXPECT_EQ(out[1].VolumeCode, 6);
}

}  // namespace
}  // namespace tessaro::store_test
