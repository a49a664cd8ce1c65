// The typed interface: the channel's implementation against the real TSRServ, and the fake of the
// test kit, which must answer every call as the server does.
#include "client/price_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "testing/fake_price_server.h"
#include "testing/temp_installation.h"

namespace tessaro::client {
namespace {

using protocol::kStatusNoSeries;
using protocol::kStatusOk;
using testing::FakeCall;
using testing::FakePriceServer;

// Walks forward one day at a time from 1 January of the current year and keeps each day
// isTradingDay accepts, until `n` are collected; callers index into the result, so `n` must cover
// the highest index they use.
std::vector<DayNumber> weekdaysOfThisYear(int n) {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 1, 1); (int)days.size() < n; ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

// Joins the five values with slashes, e.g. "1020/1005/1000/990/501", so that a series day becomes
// one comparable piece of a transcript line.
std::string text(const DayQuote& q) {
    std::ostringstream s;
    s << q.High << '/' << q.Open << '/' << q.Close << '/' << q.Low << '/' << q.VolumeCode;
    return s.str();
}

// Same layout as the DayQuote form, but with the plain Volume in fifth place instead of
// VolumeCode.
std::string text(const Prices& q) {
    std::ostringstream s;
    s << q.High << '/' << q.Open << '/' << q.Close << '/' << q.Low << '/' << q.Volume;
    return s.str();
}

// One pass over every call, with the edge cases of the store's rules; what each call answered, line
// by line.
std::vector<std::string> transcript(PriceServer& server) {
    // Each entry is "what -> status", plus the output text when one is given; the real server and
    // the fake must produce identical lists.
    std::vector<std::string> t;
    // The output is formed after the call has run (an argument would be formed in any order).
    auto note = [&t](const std::string& what, Status s, const std::function<std::string()>& out = {}) {
        t.push_back(what + " -> " + std::to_string(s) + (out ? " " + out() : ""));
    };
    // Fourteen days are needed: days[10] anchors the weekend, days[11] gets the empty stored
    // record and days[12] lies past every written quote.
    const auto days = weekdaysOfThisYear(14);
    const int year = SystemClock::instance().currentYear();
    const DayNumber saturday = days[10] + (7 - weekdayCode(days[10]));  // the one after days[10]
    const std::uint32_t a = 710000, b = 710001;
    // Shared out-parameters, reused by many calls; later steps reset them to a sentinel so an
    // untouched value shows up in the transcript.
    DayNumber day = 0;
    std::uint32_t n = 0;

    // Read before anything is written, so it records what a fresh store reports.
    note("update", server.lastUpdateDate(day), [&] { return std::to_string(day); });
    QuoteSeries series;
    note("series unknown", server.readSeries(999999, 1, {days[0], 5}, series),
         [&] { return std::to_string(series.header.Status); });

    note("begin", server.beginWrite());
    for (int i = 0; i < 10; ++i) {
        if (i == 4) continue;  // a gap
        Prices p{1000u + 10 * i + 20, 1000u + 10 * i + 5, 1000u + 10 * i, 1000u + 10 * i - 10, 500};
        if (i == 2) p = {70020, 70005, 70000, 69990, 500};  // prices the store keeps in tenths
        if (i == 3) p.Volume = 123456;                      // a volume it keeps in tenths
        note("write " + std::to_string(i), server.writeQuote(a, 1, days[i], p));
    }
    // A second place for the same security, so the created count and the place list see two series
    // for `a`.
    note("write place 2", server.writeQuote(a, 2, days[0], {3020, 3005, 3000, 2990, 7}));
    // Security `b` gets its only quote on a non-trading day; the later sunday, leading-gap and
    // saturday reads show how that day is treated.
    note("write saturday", server.writeQuote(b, 1, saturday, {900, 900, 900, 900, 9}));
    // The day before 1 January is the base day; the spot check in the test below expects status
    // 50000 here.
    note("write base day", server.writeQuote(a, 1, dayFromDate(year, 1, 1) - 1, {1, 1, 1, 1, 1}));
    // A day in the following year, outside the range of this year's store.
    note("write next year", server.writeQuote(a, 1, dayFromDate(year + 1, 1, 2), {1, 1, 1, 1, 1}));
    note("created", server.createdCount(n), [&] { return std::to_string(n); });
    note("written", server.writtenCount(n), [&] { return std::to_string(n); });

    // Before the commit the series exist, their records do not.
    note("series uncommitted", server.readSeries(a, 1, {days[0], 3}, series),
         [&] { return std::to_string(series.header.Status); });
    LastQuote last;
    note("last uncommitted", server.readLastQuote(a, 1, last), [&] { return std::to_string(last.day); });
    // The created count is recorded again right after, to show whether the counters restart with
    // the commit.
    note("commit", server.commit());
    note("created after commit", server.createdCount(n), [&] { return std::to_string(n); });

    // Twelve days from days[0] cover the gap at day 4 and the two unwritten days 10 and 11; the
    // whole series goes into one unlabelled line.
    note("series", server.readSeries(a, 1, {days[0], 12}, series));
    std::string line = std::to_string(series.header.Max) + " " + std::to_string(series.header.Min) + " " +
                       std::to_string(series.header.MaxVolumeCode) + " " +
                       std::to_string(series.header.MinVolumeCode) + " " +
                       std::to_string(series.header.Status);
    for (const DayQuote& q : series.days) line += " " + text(q);
    t.push_back(line);
    // Starts on the day after the Saturday, so the first requested day has no quote of its own.
    note("series from a sunday", server.readSeries(b, 1, {saturday + 1, 2}, series),
         [&] { return text(series.days[0]); });
    // Starts before `b` has any quote, so the first day has no earlier day to repeat.
    note("series leading gap", server.readSeries(b, 1, {days[9], 3}, series),
         [&] { return text(series.days[0]); });
    // One line per field, labelled by the enum's integer value, with max, min and the twelve
    // values.
    for (PriceField f :
         {PriceField::High, PriceField::Open, PriceField::Close, PriceField::Low, PriceField::Volume}) {
        FieldSeries values;
        const Status s = server.readFieldSeries(a, 1, {days[0], 12}, f, values);
        std::string v = std::to_string(values.max) + " " + std::to_string(values.min);
        for (std::uint32_t x : values.values) v += " " + std::to_string(x);
        note("field " + std::to_string(static_cast<int>(f)), s, [&] { return v; });
    }
    FieldSeries none;
    note("field unknown", server.readFieldSeries(999999, 1, {days[0], 3}, PriceField::Close, none));
    // days[12] lies after the last quote of `a`, so only the status is of interest.
    note("field no quote", server.readFieldSeries(a, 1, {days[12], 2}, PriceField::Close, none));

    Prices p{};
    // Day 2 holds the prices above 65000, so this shows what the store gives back after keeping
    // them in tenths.
    note("quote 2", server.readQuote(a, 1, days[2], p), [&] { return text(p); });
    note("quote gap", server.readQuote(a, 1, days[4], p));
    note("quote saturday", server.readQuote(b, 1, saturday, p), [&] { return text(p); });
    note("quote base day", server.readQuote(a, 1, dayFromDate(year, 1, 1) - 1, p));
    StoredRecord raw{};
    // Byte 10 of the stored record is recorded; for a plain unscaled quote the client test expects
    // 0x80 there.
    note("stored 3", server.readStoredRecord(a, 1, days[3], raw), [&] { return std::to_string(raw[10]); });
    note("stored base day", server.readStoredRecord(a, 1, dayFromDate(year, 1, 1) - 1, raw));
    note("last", server.readLastQuote(a, 1, last),
         [&] { return std::to_string(last.day) + " " + text(last.quote); });
    note("last unknown", server.readLastQuote(999999, 1, last));

    std::vector<std::uint32_t> places;
    note("places", server.listPlaces(a, places), [&] { return std::to_string(places.size()); });
    for (std::uint32_t x : places) t.push_back("  platz " + std::to_string(x));
    note("places unknown", server.listPlaces(999999, places));
    // Place 3 was never written; day is set to -1 first so a call that leaves it untouched is
    // visible.
    for (std::uint32_t platz : {1u, 2u, 3u}) {
        day = -1;
        note("place " + std::to_string(platz), server.placeLastDate(platz, day),
             [&] { return std::to_string(day); });
    }
    // 4711 is the sentinel here: any other value in the line was written by the call.
    for (std::uint32_t i = 0; i < 6; ++i) {
        n = 4711;
        note("index " + std::to_string(i), server.indexKey(i, n), [&] { return std::to_string(n); });
    }

    // A not-traded mark repeats the day before with volume code -1.
    note("begin", server.beginWrite());
    // Marks place 1 on days[5], a day that holds a quote for `a`; the series read below spans days
    // 4 to 6 around it.
    note("not traded", server.markNotTraded(1, days[5], {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    note("written by the mark", server.writtenCount(n), [&] { return std::to_string(n); });
    note("commit", server.commit());
    note("series marked", server.readSeries(a, 1, {days[4], 3}, series),
         [&] { return text(series.days[0]) + " " + text(series.days[1]) + " " + text(series.days[2]); });
    note("quote marked", server.readQuote(a, 1, days[5], p), [&] { return text(p); });

    // A stored record without data on a later day: the last quote answers 200 and names the day.
    note("begin", server.beginWrite());
    note("stored empty", server.writeStoredRecord(a, 1, days[11], StoredRecord{}));
    note("written", server.writtenCount(n), [&] { return std::to_string(n); });
    // The written count is read before and after the reset, so both sides of the reset are
    // compared.
    note("reset", server.resetCounters());
    note("written after reset", server.writtenCount(n), [&] { return std::to_string(n); });
    note("commit", server.commit());
    // Cleared so the day in the line comes only from this call.
    last = {};
    note("last empty", server.readLastQuote(a, 1, last), [&] { return std::to_string(last.day); });

    // Set later then earlier; the following read shows whether the earlier date replaced the later
    // one.
    note("set update", server.setUpdateDate(days[9]));
    note("set update earlier", server.setUpdateDate(days[1]));
    note("update", server.lastUpdateDate(day), [&] { return std::to_string(day); });
    note("backup", server.lastBackupDate(day), [&] { return std::to_string(day); });
    // A commit with no open transaction, so its status is part of the comparison.
    note("commit nothing", server.commit());
    return t;
}

// Runs the script against the real server first, disconnects, then runs it against the fake; the
// size check keeps the per-line comparison in range.
TEST(PriceServerTest, TheFakeAnswersEveryCallAsTheServerDoes) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    ASSERT_TRUE(inst) << error;
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    // Talks through the client connection, so SrvConnect must have succeeded before it is used.
    ChannelPriceServer channel;
    const std::vector<std::string> real = transcript(channel);
    (void)SrvDisconnect();
    FakePriceServer fake;
    const std::vector<std::string> faked = transcript(fake);
    ASSERT_EQ(real.size(), faked.size());
    for (std::size_t i = 0; i < real.size(); ++i) EXPECT_EQ(faked[i], real[i]) << "line " << i;
    // The script reaches what it means to: a spot check of the real answers.
    EXPECT_NE(std::find(real.begin(), real.end(), "write base day -> 50000"), real.end());
    EXPECT_NE(std::find(real.begin(), real.end(), "quote gap -> 200"), real.end());
}

// Each thread gets the status of its own call, never another's (the value operations of
// operations.h share one status word).
TEST(PriceServerTest, StatusesArePerCallAcrossThreads) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    ASSERT_TRUE(inst) << error;
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    ChannelPriceServer server;
    const auto days = weekdaysOfThisYear(2);
    // Place 7 gets a quote on days[1]; place 8 never gets one, so odd threads expect
    // kStatusNoSeries and an untouched day of -1.
    ASSERT_EQ(server.writeQuote(1, 7, days[1], {10, 10, 10, 10, 10}), kStatusOk);
    ASSERT_EQ(server.commit(), kStatusOk);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                DayNumber day = -1;
                if (t % 2 == 0) {
                    if (server.placeLastDate(7, day) != kStatusOk || day != days[1]) ++wrong;
                } else if (server.placeLastDate(8, day) != kStatusNoSeries || day != -1) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    (void)SrvDisconnect();
}

// The fake needs no server: a scripted failure, the call hook and the unreachable mode are checked
// on their own.
TEST(FakePriceServerTest, ScriptedFailuresAndAFailedCommitKeepsThePendingWrites) {
    FakePriceServer fake;
    const auto days = weekdaysOfThisYear(3);
    std::atomic<int> hooked{0};
    fake.setCallHook([&](FakeCall c) {
        if (c == FakeCall::Commit) ++hooked;
    });
    ASSERT_EQ(fake.beginWrite(), kStatusOk);
    ASSERT_EQ(fake.writeQuote(5, 1, days[0], {10, 10, 10, 10, 1}), kStatusOk);
    // failNext makes only the next Commit return the given status, which comes back unchanged; the
    // second commit below succeeds.
    fake.failNext(FakeCall::Commit, static_cast<Status>(protocol::kStatusCommitFailed + 28));
    EXPECT_EQ(fake.commit(), protocol::kStatusCommitFailed + 28);
    // The failed commit keeps its write pending, so the read finds no quote until a commit
    // succeeds.
    EXPECT_EQ(fake.pendingWrites(), 1u);
    Prices p{};
    EXPECT_EQ(fake.readQuote(5, 1, days[0], p), protocol::kStatusNoQuote);
    EXPECT_EQ(fake.commit(), kStatusOk);
    EXPECT_EQ(fake.readQuote(5, 1, days[0], p), kStatusOk);
    EXPECT_EQ(p.Close, 10u);
    // The hook runs on both commits, the failed one included, and the call counter agrees.
    EXPECT_EQ(hooked.load(), 2);
    EXPECT_EQ(fake.calls(FakeCall::Commit), 2);

    // While unreachable the fake answers kResultChannelBusy, the status the client test sees on a
    // ping without a connection.
    fake.setUnreachable(true);
    DayNumber day = 0;
    EXPECT_EQ(fake.lastUpdateDate(day), protocol::kResultChannelBusy);
    fake.setUnreachable(false);
    EXPECT_EQ(fake.lastUpdateDate(day), kStatusOk);
}

}  // namespace
}  // namespace tessaro::client
