// The channel in one process: a real engine on a temporary store, clients speaking the handshake
// over the shared objects from other threads.

#include "protocol/channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "channel_fixture.h"

namespace tessaro {
namespace {

using namespace channel_test;

// Every read command answers with its reply fields and, where it names one, its status.
TEST_F(ChannelTest, ReadCommandsAnswerWithTheirFields) {
    // writeSample stores the fixture's sample series, and the expectations below depend on it: a
    // Monday quote of 1030/1010/1020/1000/1000, a Tuesday close of 2020, and no Wednesday quote.
    startAndConnect();
    writeSample();
    RawClient& c = *client_;

    // A return of 0 only says the command went through the channel; the command's own result is
    // the separate status word that readStatus fetches afterwards.
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kMon)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadDayQuote::Quote), (protocol::Prices{1030, 1010, 1020, 1000, 1000}));

    // These two reads tell apart the two ways a day can be missing: the series exists but has no
    // Wednesday quote, or the key one above kKey has no series at all.
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kWed)), 0);
    EXPECT_EQ(c.readStatus(), protocol::kStatusNoQuote);
    ASSERT_EQ(c.read(dayQuote(kKey + 1, kPlatz, kMon)), 0);
    EXPECT_EQ(c.readStatus(), protocol::kStatusNoSeries);

    // The last quote is the latest day that holds one, here Tuesday, not the empty Wednesday.
    ASSERT_EQ(c.read(lastQuote(kKey, kPlatz)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadLastQuote::Day), kTue);
    EXPECT_EQ(c.reply(cmd::ReadLastQuote::Quote).Close, 2020u);

    // The series read starts at Monday's slot and asks for three days, so it covers Monday,
    // Tuesday and Wednesday. The header's Max of 2030 and Min of 1000 are taken over every price
    // field of those days, not only over the closes.
    const std::uint32_t slot = static_cast<std::uint32_t>(slotOffset(kMon));
    ASSERT_EQ(c.read(series(protocol::kReadSeries, kKey, kPlatz, 3, 0, slot)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    const protocol::SeriesHeader header = c.reply(cmd::ReadSeries::Header);
    EXPECT_EQ(header.Status, 0);
    EXPECT_EQ(header.Max, 2030u);
    EXPECT_EQ(header.Min, 1000u);
    const auto days = c.reply(cmd::ReadSeries::Days, 3);
    EXPECT_EQ(days[0].Close, 1020u);
    EXPECT_EQ(days[1].Close, 2020u);
    EXPECT_EQ(days[2].Close, 2020u);  // the Wednesday repeats Tuesday
    EXPECT_EQ(days[2].VolumeCode, 0);

    // Field 4 selects the close (1020 on Monday, 2020 on Tuesday) over two days from the same
    // slot, so Max and Min here come from those two values alone. Fields 3 and 10 are refused in
    // the range test.
    ASSERT_EQ(c.read(series(protocol::kReadFieldSeries, kKey, kPlatz, 2, 0, slot, 4)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadFieldSeries::Max), 2020u);
    EXPECT_EQ(c.reply(cmd::ReadFieldSeries::Min), 1020u);
    EXPECT_EQ(c.reply(cmd::ReadFieldSeries::Values, 2), (std::vector<std::uint32_t>{1020, 2020}));
    // The channel keeps the status of the last field series read in its own counters, apart from
    // the reply block.
    EXPECT_EQ(channel_.counters().lastFieldSeriesStatus, 0u);

    ASSERT_EQ(c.read(storedRecord(kKey, kPlatz, kTue)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    // Byte 10 of the stored record carries the flags; the range test builds a record with 0x80 in
    // that byte as well.
    EXPECT_NE(c.reply(cmd::ReadStoredRecord::Record)[10] & 0x80, 0) << "Flags of a stored quote";

    // The sample has one place for kKey, so the count is 1 and the list holds kPlatz alone.
    ASSERT_EQ(c.read(withWord(protocol::kReadPlaces, cmd::ReadPlaces::Key, kKey)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadPlaces::Count), 1u);
    EXPECT_EQ(c.reply(cmd::ReadPlaces::Places, 1), std::vector<std::uint32_t>{kPlatz});

    ASSERT_EQ(c.read(withWord(protocol::kReadPlaceLastDay, cmd::ReadPlaceLastDay::Platz, kPlatz)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadPlaceLastDay::Day), kTue);

    // indexKey reads the key stored at position i of the index. The sample makes two entries, so
    // position 2 lies past the end and comes back as 0.
    const auto indexKey = [&](std::uint32_t i) {
        EXPECT_EQ(c.read(withWord(protocol::kReadIndexKey, cmd::ReadIndexKey::Index, i)), 0);
        return c.reply(cmd::ReadIndexKey::Key);
    };
    EXPECT_EQ(indexKey(0), kPlatz) << "the place entry sorts first";
    EXPECT_EQ(indexKey(1), kKey);
    EXPECT_EQ(indexKey(2), 0u);

    // A fresh store's header starts both days at 0. Raising the update day to Tuesday shows in the
    // next read, while the backup day stays at 0 because only the update day was raised.
    ASSERT_EQ(c.read({protocol::kReadLastUpdateDay}), 0);
    EXPECT_EQ(c.reply(cmd::ReadHeaderDay::Day), 0);
    WriteRequest raise(protocol::kWriteRaiseUpdateDay);
    raise.set(cmd::WriteRaiseUpdateDay::Day, kTue);
    ASSERT_EQ(c.write(raise), 0);
    EXPECT_EQ(c.writeStatus(), 0u);
    ASSERT_EQ(c.read({protocol::kReadLastUpdateDay}), 0);
    EXPECT_EQ(c.reply(cmd::ReadHeaderDay::Day), kTue);
    ASSERT_EQ(c.read({protocol::kReadLastBackupDay}), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadHeaderDay::Day), 0);

    // Counters since the last reset or commit.
    ASSERT_EQ(writeQuote(c, kKey + 7, kPlatz, kWed, 500), 0);
    // A quote for the unused key kKey + 7 makes one new series and one written record, so both
    // counters read 1. The reset read clears the written count back to 0, but the channel's
    // lastKey still names kKey + 7.
    ASSERT_EQ(c.read({protocol::kReadNewSeriesCount}), 0);
    EXPECT_EQ(c.reply(cmd::ReadCounter::Count), 1u);
    ASSERT_EQ(c.read({protocol::kReadWrittenCount}), 0);
    EXPECT_EQ(c.reply(cmd::ReadCounter::Count), 1u);
    ASSERT_EQ(c.read({protocol::kReadResetCounters}), 0);
    ASSERT_EQ(c.read({protocol::kReadWrittenCount}), 0);
    EXPECT_EQ(c.reply(cmd::ReadCounter::Count), 0u);
    EXPECT_EQ(channel_.counters().lastKey, kKey + 7);
}

// Commands without a status leave the last one standing; an unknown read code is answered anyway.
TEST_F(ChannelTest, UnknownReadCodeIsAnsweredAndLeavesTheStatus) {
    // With no sample written, the day quote sets the status to kStatusNoSeries. Each command in
    // the loop has to leave that status in place.
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kMon)), 0);
    ASSERT_EQ(c.readStatus(), protocol::kStatusNoSeries);
    // The codes 3, 80, 1000 and 0xFFFFFFFF are not read commands, yet they are answered like Nop
    // and Ping. Adding the first read gives seven reads received and seven answered.
    for (std::uint32_t code : {3u, 80u, 1000u, 0xFFFFFFFFu, u(protocol::kReadNop), u(protocol::kReadPing)}) {
        EXPECT_EQ(c.read({code, 1, 2, 3}), 0) << code;
        EXPECT_EQ(c.readStatus(), protocol::kStatusNoSeries) << code;
    }
    const ChannelCounters n = channel_.counters();
    EXPECT_EQ(n.readReceived, 7u);
    EXPECT_EQ(n.readAnswered, 7u);
}

// resetCounters zeroes all four channel counters, and counting starts again from zero after it.
TEST_F(ChannelTest, ResetCountersCountsAgainFromZero) {
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.read({protocol::kReadPing}), 0);
    ASSERT_EQ(c.write({protocol::kWriteNop}), 0);
    channel_.resetCounters();
    ChannelCounters n = channel_.counters();
    EXPECT_EQ(n.readReceived, 0u);
    EXPECT_EQ(n.readAnswered, 0u);
    EXPECT_EQ(n.writeReceived, 0u);
    EXPECT_EQ(n.writeAnswered, 0u);
    ASSERT_EQ(c.read({protocol::kReadPing}), 0);
    ASSERT_EQ(c.read({protocol::kReadPing}), 0);
    // Code 2 is not a write command the channel knows. It counts as received, but no reply comes
    // back, so writeReceived is 1 and writeAnswered stays 0.
    EXPECT_EQ(c.write({2u}, 200), testing::kNoReply);
    n = channel_.counters();
    EXPECT_EQ(n.readReceived, 2u);
    EXPECT_EQ(n.readAnswered, 2u);
    EXPECT_EQ(n.writeReceived, 1u);
    EXPECT_EQ(n.writeAnswered, 0u);
}

// Begin sets the write status to 0. The unknown codes that follow get no reply and must leave that
// 0 untouched.
TEST_F(ChannelTest, UnknownWriteCodeGetsNoReplyAndTheChannelGoesOn) {
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    for (std::uint32_t code : {0u, 2u, 44u, 1000u}) {
        EXPECT_EQ(c.write({code, 1, 2}, 200), testing::kNoReply) << code;
        EXPECT_EQ(c.writeStatus(), 0u);
    }
    // Seven writes are received (Begin, four unknown codes, Nop and Reserved), and only the three
    // known ones are answered.
    EXPECT_EQ(c.write({protocol::kWriteNop}), 0);
    EXPECT_EQ(c.write({protocol::kWriteReserved, 1, 2, 3, 4}), 0);
    const ChannelCounters n = channel_.counters();
    EXPECT_EQ(n.writeReceived, 7u);
    EXPECT_EQ(n.writeAnswered, 3u);
}

// Every command treats a field outside what the store or the block can hold alike: refused with its
// status, and never cut down to another value (a Platz above 16 bits once read Platz - 65536). The
// largest counts that fit are served.
TEST_F(ChannelTest, FieldsOutOfRangeAreRefusedByEveryCommand) {
    // The sample gives the refused commands real data to hit if a field were cut down, and the
    // checks after the loop confirm that nothing changed.
    startAndConnect();
    writeSample();
    RawClient& c = *client_;
    // wide has kPlatz in its low 16 bits, so a command that dropped the high bits would land on
    // the sample's real place instead of being refused.
    const std::uint32_t wide = 0x10000 + kPlatz;  // kPlatz in its low 16 bits
    // baseDay is the day just before the first of January of kYear, and nextYear is a day early in
    // the following year. Together they test both ends of the store's year.
    const DayNumber baseDay = dayFromDate(kYear, 1, 1) - 1;
    const DayNumber nextYear = dayFromDate(kYear + 1, 1, 5);
    // Builds a write request from (field, value) pairs by folding one set call per pair.
    auto write = [](std::uint32_t code, auto... fields) {
        WriteRequest r(code);
        (r.set(fields.first, fields.second), ...);
        return r;
    };
    using std::pair;
    WriteRequest noTerminator(protocol::kWriteSetPriceDir);
    // 256 characters are set with no terminator. setText still accepts them, so the request fills
    // the path field completely and has nothing to end it.
    EXPECT_TRUE(noTerminator.setText(cmd::WriteSetPriceDir::Path, std::string(256, 'x'), false));
    WriteRequest stored =
        write(protocol::kWriteStoredRecord, pair{cmd::WriteStoredRecord::Key, kKey},
              pair{cmd::WriteStoredRecord::Platz, wide}, pair{cmd::WriteStoredRecord::Day, kMon});
    // A stored record with wide as its Platz, which must not be written under kPlatz.
    stored.set(cmd::WriteStoredRecord::Record, protocol::StoredBytes{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0x80});

    // Each case is either a read or a write request, together with the status the channel has to
    // answer with.
    struct Case {
        const char* what;
        std::variant<ReadRequest, WriteRequest> request;
        std::uint32_t status;
    };
    // The cases below show that slot offset 11 is accepted and 12 refused.
    const std::uint32_t slot = 11;
    // The "largest" cases must still be served with status 0, one more than the maximum gets
    // kStatusReplyTooLarge, and 0xFFFF is refused the same way.
    const Case cases[] = {
        {"read 20 Platz", lastQuote(kKey, wide), protocol::kStatusNoSeries},
        {"read 24 Platz", dayQuote(kKey, wide, kMon), protocol::kStatusNoSeries},
        {"read 36 Platz", storedRecord(kKey, wide, kMon), protocol::kStatusNoSeries},
        {"read 44 Platz", withWord(protocol::kReadPlaceLastDay, cmd::ReadPlaceLastDay::Platz, wide),
         protocol::kStatusNoSeries},
        {"read 24 day after the year", dayQuote(kKey, kPlatz, nextYear), protocol::kStatusNoSlot},
        {"read 24 base day", dayQuote(kKey, kPlatz, baseDay), protocol::kStatusBeforeBase},
        {"read 36 base day", storedRecord(kKey, kPlatz, baseDay), protocol::kStatusStoredBeforeBase},
        {"read 28 largest N", series(protocol::kReadSeries, kKey, kPlatz, protocol::kMaxSeriesDays, 0, slot),
         0},
        {"read 28 N", series(protocol::kReadSeries, kKey, kPlatz, protocol::kMaxSeriesDays + 1, 0, slot),
         protocol::kStatusReplyTooLarge},
        {"read 28 N 65535", series(protocol::kReadSeries, kKey, kPlatz, 0xFFFF, 0, slot),
         protocol::kStatusReplyTooLarge},
        {"read 28 slot offset", series(protocol::kReadSeries, kKey, kPlatz, 3, 0, slot + 1),
         protocol::kStatusBadRequest},
        {"read 28 years back", series(protocol::kReadSeries, kKey, kPlatz, 3, 1001, slot),
         protocol::kStatusBadRequest},
        {"read 32 largest N",
         series(protocol::kReadFieldSeries, kKey, kPlatz, protocol::kMaxFieldSeriesDays, 0, slot, 4), 0},
        {"read 32 N",
         series(protocol::kReadFieldSeries, kKey, kPlatz, protocol::kMaxFieldSeriesDays + 1, 0, slot, 4),
         protocol::kStatusReplyTooLarge},
        {"read 32 odd field", series(protocol::kReadFieldSeries, kKey, kPlatz, 3, 0, slot, 3),
         protocol::kStatusBadRequest},
        {"read 32 field past the volume", series(protocol::kReadFieldSeries, kKey, kPlatz, 3, 0, slot, 10),
         protocol::kStatusBadRequest},
        {"write 16 Platz", stored, protocol::kStatusBadRequest},
        {"write 20 Platz", quoteWrite(kKey, wide, kMon, {9, 9, 9, 9, 9}), protocol::kStatusBadRequest},
        {"write 20 day after the year", quoteWrite(kKey, kPlatz, nextYear, {9, 9, 9, 9, 9}),
         protocol::kStatusNoSlot},
        {"write 20 base day", quoteWrite(kKey, kPlatz, baseDay, {9, 9, 9, 9, 9}),
         protocol::kStatusBeforeBase},
        {"write 24 length",
         write(protocol::kWriteStartBackup, pair{cmd::WriteStartBackup::Length, std::uint32_t{253}}),
         protocol::kStatusBadRequest},
        {"write 28 negative day",
         write(protocol::kWriteRaiseUpdateDay, pair{cmd::WriteRaiseUpdateDay::Day, -1}),
         protocol::kStatusBadRequest},
        {"write 28 day above 16 bits",
         write(protocol::kWriteRaiseUpdateDay, pair{cmd::WriteRaiseUpdateDay::Day, 0x10000}),
         protocol::kStatusBadRequest},
        {"write 32 no terminator", noTerminator, protocol::kStatusBadRequest},
        {"write 40 Platz",
         write(protocol::kWriteMarkNotTraded, pair{cmd::WriteMarkNotTraded::Platz, wide},
               pair{cmd::WriteMarkNotTraded::Day, kMon}),
         protocol::kStatusBadRequest},
    };
    // A read case is checked through the read status word, and a write case through the write
    // status word.
    for (const Case& k : cases) {
        if (const auto* r = std::get_if<ReadRequest>(&k.request)) {
            ASSERT_EQ(c.read(*r), 0) << k.what;
            EXPECT_EQ(c.readStatus(), k.status) << k.what;
        } else {
            ASSERT_EQ(c.write(std::get<WriteRequest>(k.request)), 0) << k.what;
            EXPECT_EQ(c.writeStatus(), k.status) << k.what;
        }
    }
    // Nothing was written, raised, marked or switched.
    ASSERT_EQ(c.read({protocol::kReadWrittenCount}), 0);
    EXPECT_EQ(c.reply(cmd::ReadCounter::Count), 0u);
    ASSERT_EQ(c.write({protocol::kWriteCommit}), 0);
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kMon)), 0);
    EXPECT_EQ(c.reply(cmd::ReadDayQuote::Quote), (protocol::Prices{1030, 1010, 1020, 1000, 1000}));
    ASSERT_EQ(c.read({protocol::kReadLastUpdateDay}), 0);
    EXPECT_EQ(c.reply(cmd::ReadHeaderDay::Day), 0);
    EXPECT_EQ(engine_.directory(), storeA_);
}

// Command blocks from clients are outside input: whatever counts, offsets, days and lengths they
// hold, the server answers (or, for a write code it does not know, stays silent) and stays alive.
TEST_F(ChannelTest, RandomCommandBlocksNeverHurtTheServer) {
    // This test uses its own store, created with 2 years, so that reads can reach back into an
    // older year.
    const fs::path dir = root_ / "kurs";
    fs::create_directories(dir);
    ASSERT_TRUE(createStore(dir, kYear, 2).ok());  // reads walk over older years too
    // With the option off, a disconnect that drops the client count to zero does not end the
    // server in the middle of the run.
    channel_.setTermIfNoClient(false);
    ASSERT_TRUE(channel_.start(dir.string() + "/").ok());
    auto c = RawClient::open();
    ASSERT_NE(c, nullptr);

    // A few series, so that reads find blocks.
    const DayNumber monday = dayFromDate(kYear, 6, 1);
    // Twenty quotes spread over keys 1000 to 1003, places 1 to 3 and five days from monday. For
    // example, k = 5 writes key 1001, place 3, on monday itself.
    ASSERT_EQ(c->write({protocol::kWriteBegin}), 0);
    for (std::uint32_t k = 0; k < 20; ++k)
        ASSERT_EQ(c->write({protocol::kWriteQuote, 1000 + k % 4, 1 + k % 3,
                            static_cast<std::uint32_t>(monday + k % 5), 900, 800, 850, 700, 12345}),
                  0);
    ASSERT_EQ(c->write({protocol::kWriteCommit}), 0);

    // A fixed seed makes every run send the same blocks.
    std::mt19937 rng(20261217);
    const std::uint32_t readCodes[] = {0,  4,  16, 20, 24, 28, 32, 36, 40, 44,
                                       48, 52, 56, 60, 64, 68, 72, 76, 80, 0xFFFFFFFFu};
    // Write 32 (directory switch) and 24 are left out: a random path would be a real one.
    const std::uint32_t writeCodes[] = {4, 8, 16, 20, 28, 36, 40};
    // Words that hit the edges of every field: keys, Platz/count pairs, days, years back, offsets.
    const std::uint32_t edges[] = {0,
                                   1,
                                   2,
                                   3,
                                   11,
                                   1000,
                                   1001,
                                   0xFFFF,
                                   0x10000,
                                   0xFFF5,
                                   4077,
                                   4078,
                                   20389,
                                   20390,
                                   0xFFFFFFFF,
                                   0x80000000,
                                   0x7FFFFFFF,
                                   static_cast<std::uint32_t>(monday),
                                   1000u | (4077u << 16),
                                   1000u | (0xFFFFu << 16),
                                   2u | (20389u << 16),
                                   2882,
                                   2893,
                                   2904,
                                   11u * 262,
                                   999,
                                   1000000};
    // Half the words are drawn from the edge list, and the other half are fully random 32-bit
    // values.
    auto word = [&]() -> std::uint32_t {
        return rng() % 2 == 0 ? edges[rng() % std::size(edges)] : static_cast<std::uint32_t>(rng());
    };
    // Each round sends a 64-byte block of 16 words. Every third round is a write, giving 200
    // writes and 400 reads in all. Every block must come back with a return of 0.
    for (int round = 0; round < 600; ++round) {
        std::array<std::uint32_t, 16> block{};
        for (auto& w : block) w = word();
        if (round % 3 == 2) {
            block[0] = writeCodes[rng() % std::size(writeCodes)];
            ASSERT_EQ(c->writeBytes(block.data(), sizeof block), 0) << "write code " << block[0];
        } else {
            block[0] = readCodes[rng() % std::size(readCodes)];
            // Connects and disconnects only move the count; keep it from growing without end.
            if (block[0] == 4 || block[0] == 56 || block[0] == 60) block[0] = 8;
            ASSERT_EQ(c->readBytes(block.data(), sizeof block), 0) << "read code " << block[0];
        }
    }
    // After the random blocks, a commit and a header read still succeed with status 0, so the
    // server is still serving.
    ASSERT_EQ(c->write({protocol::kWriteCommit}), 0);
    ASSERT_EQ(c->read({protocol::kReadLastUpdateDay}), 0);
    EXPECT_EQ(c->readStatus(), 0u);
}

// holdWrites takes the write channel on the server side. Until releaseWrites, a client's write
// finds the channel not free, while reads are served as usual.
TEST_F(ChannelTest, HeldWriteChannelKeepsWritesOutUntilReleased) {
    startAndConnect();
    RawClient& c = *client_;
    std::atomic<bool> stop{false};
    ASSERT_TRUE(channel_.holdWrites(stop));
    EXPECT_EQ(c.write({protocol::kWriteNop}, 200, 200), testing::kNotFree);
    ASSERT_EQ(c.read({protocol::kReadLastUpdateDay}), testing::kAnswered);  // reads go on
    channel_.releaseWrites();
    EXPECT_EQ(c.write({protocol::kWriteNop}), testing::kAnswered);

    // A stop request while a client holds the write channel ends the wait with nothing held.
    auto widl = NamedEvent::open(protocol::kEvWriteIdle);
    ASSERT_TRUE(widl && widl->wait(1000));
    // The stopper raises the flag after 30 ms, and holdWrites has to return false then instead of
    // waiting on.
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop = true;
    });
    EXPECT_FALSE(channel_.holdWrites(stop));
    stopper.join();
    // Setting the idle event hands the write channel back, so the Nop that follows is answered.
    widl->set();
    EXPECT_EQ(c.write({protocol::kWriteNop}), testing::kAnswered);
}

TEST_F(ChannelTest, BackupCommandHandsItsDirectoryToTheStarter) {
    std::vector<std::string> asked;
    std::uint32_t answer = protocol::kStatusOk;
    // The starter records each directory it is given and returns whatever answer holds at that
    // moment. The channel passes this return on as the write status.
    channel_.setBackupStarter([&](const std::string& dir) {
        asked.push_back(dir);
        return answer;
    });
    startAndConnect();
    RawClient& c = *client_;
    const std::string dir = "/tmp/sicherung/";
    // The path goes in without a terminator, so the Length field carries its size.
    WriteRequest backup = pathWrite(protocol::kWriteStartBackup, cmd::WriteStartBackup::Path, dir, false);
    backup.set(cmd::WriteStartBackup::Length, static_cast<std::uint32_t>(dir.size()));
    ASSERT_EQ(c.write(backup), 0);
    EXPECT_EQ(c.writeStatus(), protocol::kStatusOk);
    answer = protocol::kStatusBackupRunning;
    ASSERT_EQ(c.write(backup), 0);
    EXPECT_EQ(c.writeStatus(), protocol::kStatusBackupRunning);
    // Both commands reached the starter with the same directory, including the one that answered
    // kStatusBackupRunning.
    EXPECT_EQ(asked, (std::vector<std::string>{dir, dir}));

    // Without a starter the command is refused.
    channel_.setBackupStarter(nullptr);
    ASSERT_EQ(c.write(backup), 0);
    EXPECT_EQ(c.writeStatus(), protocol::kStatusNotAvailable);
}

// The progress of a commit shows at offsets 40..63 while it runs and is back to idle afterwards.
TEST_F(ChannelTest, CommitProgressIsPublishedInTheRegion) {
    // 2500 new series inside one write batch give the commit enough records to report in the
    // region.
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    for (std::uint32_t k = 0; k < 2500; ++k) ASSERT_EQ(writeQuote(c, 100000 + k, kPlatz, kMon, 100 + k), 0);

    // The engine's step hook runs on the commit's own thread before every step that changes a file:
    // what the region shows there is what a progress display polling it sees at that moment, however
    // the threads are scheduled.
    auto watcher = RawClient::open();
    // A second client reads the region words directly, the way a progress display would.
    std::set<std::uint32_t> phases;
    std::uint32_t maxRecords = 0;
    // The hook records the phase at every step and keeps the highest record count seen.
    engine_.setCommitStepHook([&](CommitStep) {
        phases.insert(watcher->word(protocol::off::kCommitPhase));
        maxRecords = std::max(maxRecords, watcher->word(protocol::off::kCommitRecords));
    });
    // The commit's reply only comes once every hook call has run, so phases and maxRecords are
    // complete when it returns. Clearing the hook afterwards keeps it out of later commits in this
    // fixture.
    ASSERT_EQ(c.write({protocol::kWriteCommit}, -1), 0);
    engine_.setCommitStepHook({});
    EXPECT_EQ(c.writeStatus(), 0u);
    EXPECT_TRUE(phases.count(4)) << "the day records are written in phase 4";
    EXPECT_TRUE(phases.count(5)) << "the index is written in phase 5";
    // The highest record count equals the 2500 quotes written before the commit.
    EXPECT_EQ(maxRecords, 2500u);
    // Every word from the commit phase up to, but not including, the write status is 0 again after
    // the commit.
    for (std::size_t o = protocol::off::kCommitPhase; o < protocol::off::kWriteStatus; o += 4) {
        EXPECT_EQ(c.word(o), 0u) << "offset " << o;
    }
}

TEST_F(ChannelTest, ConnectsCountAndTheLastDisconnectEndsOnlyWithTheOption) {
    startAndConnect();
    RawClient& c = *client_;
    channel_.setTermIfNoClient(false);
    // Each of the three connect codes counts as one client, and the region's count agrees with the
    // channel's own.
    for (std::uint32_t code : {protocol::kReadConnect, protocol::kReadConnect2, protocol::kReadConnect3}) {
        ASSERT_EQ(c.read({code}), 0);
    }
    EXPECT_EQ(c.clients(), 3);
    EXPECT_EQ(channel_.clientCount(), 3);
    // Three disconnects bring the count back to 0, and with the option off no close is called.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.read({protocol::kReadDisconnect}), 0);
    EXPECT_EQ(c.clients(), 0);
    EXPECT_EQ(closeCalls_.load(), 0) << "option off: the server stays";

    // With the option on, only the disconnect that brings the count to 0 ends the server. It is
    // still answered, and after it the channel takes no more commands.
    channel_.setTermIfNoClient(true);
    ASSERT_EQ(c.read({protocol::kReadConnect}), 0);
    ASSERT_EQ(c.read({protocol::kReadConnect}), 0);
    ASSERT_EQ(c.read({protocol::kReadDisconnect}), 0);
    EXPECT_EQ(closeCalls_.load(), 0) << "a client is left";
    EXPECT_EQ(c.read({protocol::kReadDisconnect}), 0) << "the last disconnect is still answered";
    EXPECT_TRUE(eventually([&] { return closeCalls_.load() == 1; }));
    EXPECT_TRUE(channel_.closeRequested());
    EXPECT_EQ(c.read({protocol::kReadPing}, 200), testing::kNotFree) << "no command is taken any more";
}

TEST_F(ChannelTest, ShutdownGetsNoReplyAndClosesBothChannels) {
    startAndConnect();
    RawClient& c = *client_;
    // The shutdown itself gets no reply and does not count as an answered read. Afterwards neither
    // channel becomes free again.
    ASSERT_EQ(c.shutdown(), 0);
    EXPECT_TRUE(eventually([&] { return closeCalls_.load() == 1; }));
    EXPECT_EQ(c.write({protocol::kWriteNop}, 200, 200), testing::kNotFree);
    EXPECT_EQ(c.read({protocol::kReadPing}, 200), testing::kNotFree);
    EXPECT_EQ(channel_.counters().readAnswered, 0u);
}

// A shut-down while a commit runs waits for the commit's reply; afterwards no write starts.
TEST_F(ChannelTest, ShutdownWaitsForTheRunningWriteCommand) {
    // 3000 quotes before the commit make it run long enough for the shutdown to arrive while it is
    // still working.
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    for (std::uint32_t k = 0; k < 3000; ++k) ASSERT_EQ(writeQuote(c, 200000 + k, kPlatz, kMon, 100), 0);
    std::atomic<int> commitResult{-1};
    // The commit runs on its own client in another thread, so this thread can send the shutdown
    // meanwhile.
    std::thread committer([&] {
        auto w = RawClient::open();
        commitResult = w->write({protocol::kWriteCommit}, -1);
    });
    // Let the commit take the write channel, then shut down.
    for (int i = 0; i < 400 && channel_.counters().writeReceived < 3002; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(c.shutdown(), 0);
    committer.join();
    // The commit still gets its reply with status 0, and only then does the shutdown close the
    // channel.
    EXPECT_EQ(commitResult.load(), 0);
    EXPECT_EQ(c.writeStatus(), 0u);
    EXPECT_TRUE(eventually([&] { return closeCalls_.load() == 1; }));
    EXPECT_EQ(c.write({protocol::kWriteNop}, 100, 100), testing::kNotFree);
}

// A directory switch waits for the read channel; a shut-down arriving there meanwhile waits for the
// switch. Neither may wait for the other for ever: the switch gives up, the shut-down completes.
TEST_F(ChannelTest, ShutdownDuringADirectorySwitchDoesNotDeadlock) {
    startAndConnect();
    // The test takes the read idle event itself and so holds the read channel. The directory
    // switch, which waits for the read channel, cannot go ahead.
    auto ridl = NamedEvent::open(protocol::kEvReadIdle);
    auto rcmd = NamedEvent::open(protocol::kEvReadCommand);
    ASSERT_TRUE(ridl && rcmd);
    ASSERT_TRUE(ridl->wait(1000));  // this client holds the read channel
    std::atomic<int> switchResult{-1};
    // The switch runs on another client in another thread and passes a 3000 limit for its wait.
    std::thread switcher([&] {
        auto w = RawClient::open();
        switchResult = w->write(
            pathWrite(protocol::kWriteSetPriceDir, cmd::WriteSetPriceDir::Path, storeA_, true), 3000);
    });
    while (channel_.counters().writeReceived == 0) std::this_thread::sleep_for(1ms);
    // The read channel is already held here, so the shutdown code is placed straight into the read
    // block and signalled with the command event.
    protocol::kCodeField.put(client_->region() + protocol::off::kReadBlock, protocol::kReadShutdown);
    rcmd->set();
    switcher.join();
    // The switch gets a reply, with kStatusNotAvailable, instead of hanging. The shutdown then
    // completes, and the engine stays open on the old store.
    EXPECT_EQ(switchResult.load(), 0);
    EXPECT_EQ(client_->writeStatus(), protocol::kStatusNotAvailable);
    EXPECT_TRUE(eventually([&] { return closeCalls_.load() == 1; }));
    EXPECT_TRUE(engine_.isOpen()) << "the store was left as it was";
}

// A client that never takes its reply holds the read channel for 1000 ms at most.
TEST_F(ChannelTest, ReplyNotTakenIsCountedAndDoesNotBlockTheNext) {
    startAndConnect();
    RawClient& c = *client_;
    // The reply to this connect is left untaken, so the read channel stays held until the server
    // stops waiting for it.
    ASSERT_EQ(c.read({protocol::kReadConnect}, 5000, 5000, /*takeReply=*/false), 0);
    auto other = RawClient::open();
    const auto t0 = std::chrono::steady_clock::now();
    // The other client's read waits out that hold. The time between 900 ms and 3000 ms bounds the
    // wait at about one second.
    ASSERT_EQ(other->read({protocol::kReadLastUpdateDay}), 0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3000ms);
    EXPECT_EQ(channel_.counters().readNotTaken, 1u);
    // Once the reply is taken in time, the not-taken count does not grow again.
    EXPECT_EQ(other->read({protocol::kReadPing}), 0);
    EXPECT_EQ(channel_.counters().readNotTaken, 1u);
}

// Many clients at once: each gets the reply to its own command, never another's.
TEST_F(ChannelTest, ConcurrentClientsAreServedOneAfterTheOther) {
    startAndConnect();
    RawClient& c = *client_;
    constexpr std::uint32_t kClients = 6;
    // Each of the six keys 9000 + k gets its own Low of 100 * k + 1, so a reply meant for another
    // client would show a different key or Low.
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    for (std::uint32_t k = 0; k < kClients; ++k)
        ASSERT_EQ(writeQuote(c, 9000 + k, kPlatz, kMon, 100 * k + 1), 0);
    ASSERT_EQ(c.write({protocol::kWriteCommit}, -1), 0);

    constexpr int kRounds = 300;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (std::uint32_t k = 0; k < kClients; ++k) {
        // Each thread opens its own client and checks the command code, the key, the Low and the
        // status of every reply.
        threads.emplace_back([&, k] {
            auto own = RawClient::open();
            for (int i = 0; i < kRounds; ++i) {
                if (own->read(dayQuote(9000 + k, kPlatz, kMon)) != 0) {
                    ++failed;
                    continue;
                }
                if (own->reply(protocol::kCodeField) != protocol::kReadDayQuote ||
                    own->reply(cmd::ReadDayQuote::Key) != 9000 + k ||
                    own->reply(cmd::ReadDayQuote::Quote).Low != 100 * k + 1 || own->readStatus() != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    // Every one of the 6 * 300 = 1800 reads is answered and every reply is taken.
    EXPECT_EQ(channel_.counters().readAnswered, kClients * kRounds);
    EXPECT_EQ(channel_.counters().readNotTaken, 0u);
}

TEST_F(ChannelTest, SwitchingThePriceDirectory) {
    startAndConnect();
    writeSample();
    RawClient& c = *client_;
    // storeB is a new, empty store, so after the switch the sample's key is not found.
    const std::string storeB = makeStore("b");
    auto switchTo = [&](const std::string& dir) {
        return c.write(pathWrite(protocol::kWriteSetPriceDir, cmd::WriteSetPriceDir::Path, dir, true));
    };

    ASSERT_EQ(switchTo(storeB), 0);
    EXPECT_EQ(c.writeStatus(), 0u);
    EXPECT_EQ(engine_.directory(), storeB);
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kMon)), 0);
    EXPECT_EQ(c.readStatus(), protocol::kStatusNoSeries) << "the new store is empty";

    // Refused targets: nothing is made there, the current store serves on, both channels stay open.
    const fs::path plain = root_ / "plain";
    fs::create_directories(plain);
    // Each refused path gives the engine's open status back as the write status: a relative path,
    // a path through "..", a directory that does not exist, and a plain directory with no store
    // files in it.
    const struct {
        std::string path;
        std::uint32_t status;
    } refusals[] = {
        {"relative/store/", store::kOpenNoStoreDirectory},
        {storeB + "../a/", store::kOpenNoStoreDirectory},
        {(root_ / "missing/").string(), store::kOpenNoStoreDirectory},
        {plain.string() + "/", store::kOpenIndexOpen},
    };
    // After each refusal the engine stays on storeB, a read is answered within its limit, and a
    // write is still taken.
    for (const auto& r : refusals) {
        ASSERT_EQ(switchTo(r.path), 0) << r.path;
        EXPECT_EQ(c.writeStatus(), r.status) << r.path;
        EXPECT_EQ(engine_.directory(), storeB) << r.path;
        EXPECT_EQ(c.read(dayQuote(kKey, kPlatz, kMon), 500), 0) << r.path << ": the read channel is open";
        EXPECT_EQ(c.write({protocol::kWriteNop}), 0) << r.path;
    }
    // A refused switch creates nothing, not the relative directory, not the missing one, and no
    // file in the plain directory.
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    EXPECT_TRUE(fs::is_empty(plain)) << "no work file before the check";

    // Switching back to storeA_ brings the sample's Monday close of 1020 back.
    ASSERT_EQ(switchTo(storeA_), 0);
    EXPECT_EQ(c.writeStatus(), 0u);
    ASSERT_EQ(c.read(dayQuote(kKey, kPlatz, kMon)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
    EXPECT_EQ(c.reply(cmd::ReadDayQuote::Quote).Close, 1020u);
}

// A blocked name makes its step fail: the step's number comes back and nothing made before it stays.
TEST_F(ChannelTest, StartFailuresGiveTheirNumbersAndReleaseWhatWasMade) {
    // Each name is paired with the start step that fails when its object cannot be created.
    struct Case {
        const char* name;
        std::uint32_t failure;
    };
    const Case cases[] = {
        {protocol::kEvReadCommand, channel::kStartEventRCMD},
        {protocol::kEvWriteCommand, channel::kStartEventWCMD},
        {protocol::kEvReadReady, channel::kStartEventRRDY},
        {protocol::kEvWriteReady, channel::kStartEventWRDY},
        {protocol::kEvReadIdle, channel::kStartEventRIDL},
        {protocol::kEvWriteIdle, channel::kStartEventWIDL},
        {protocol::kEvReadTaken, channel::kStartEventCRDY},
        {protocol::kRegionName, channel::kStartRegionCreate},
    };
    // Counts the entries in the IPC directory that carry this test's prefix, leaving out the
    // blocker itself.
    auto leftovers = [&](const std::string& except) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(ipcDirectory())) {
            const std::string f = e.path().filename().string();
            if (f.rfind(prefix_ + ".", 0) == 0 && f != except) ++n;
        }
        return n;
    };
    // A directory made at the object's path blocks that step. The start must fail there with a
    // system error, leave nothing behind from earlier steps, and leave the engine closed.
    for (const Case& k : cases) {
        const std::string blocker = prefix_ + "." + k.name;
        ASSERT_EQ(::mkdir(ipcObjectPath(k.name).c_str(), 0700), 0);
        const StoreStatus s = channel_.start(storeA_);
        EXPECT_EQ(s.code, k.failure) << k.name;
        EXPECT_NE(s.systemError, 0) << k.name;
        EXPECT_FALSE(channel_.running());
        EXPECT_EQ(leftovers(blocker), 0) << k.name;
        EXPECT_FALSE(engine_.isOpen());
        ::rmdir(ipcObjectPath(k.name).c_str());
    }

    // The engine's open failures come through with their own numbers, after the channel objects.
    const std::string empty = (root_ / "empty/").string();
    fs::create_directories(empty);
    StoreStatus s = channel_.start(empty);
    EXPECT_EQ(s.code, store::kOpenDataMapping);
    EXPECT_EQ(leftovers(""), 0);
    fs::remove(indexFilePath(storeA_));
    s = channel_.start(storeA_);
    EXPECT_EQ(s.code, store::kOpenIndexOpen);
    EXPECT_EQ(s.systemError, ENOENT);
    EXPECT_EQ(leftovers(""), 0);
}

TEST_F(ChannelTest, ASecondServerOfTheNamespaceIsRefused) {
    startAndConnect();
    // A second engine and channel in the same namespace fail to create the region with
    // EWOULDBLOCK, and the first server keeps answering.
    StoreEngine other(clock_);
    CommandChannel second(other);
    const StoreStatus s = second.start(makeStore("c"));
    EXPECT_EQ(s.code, channel::kStartRegionCreate);
    EXPECT_EQ(s.systemError, EWOULDBLOCK);
    EXPECT_EQ(client_->read({protocol::kReadPing}), 0) << "the first server is untouched";
}

TEST_F(ChannelTest, StopWaitsForARunningBackupThenReleasesEverything) {
    startAndConnect();
    // While a backup is marked as running, stop has to wait. Meanwhile the channel still serves
    // commands.
    engine_.setBackupRunning(true);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        channel_.stop();
        stopped = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(client_->read({protocol::kReadPing}), 0) << "the channel serves while the backup runs";
    // Clearing the backup lets stop finish. After that the engine is closed, the server no longer
    // shows as alive, and the region and the read idle event can no longer be opened.
    engine_.setBackupRunning(false);
    stopper.join();
    EXPECT_FALSE(engine_.isOpen());
    EXPECT_FALSE(client_->serverAlive());
    EXPECT_EQ(SharedRegion::open(protocol::kRegionName, protocol::kRegionSize), nullptr);
    EXPECT_EQ(NamedEvent::open(protocol::kEvReadIdle), nullptr);
}

}  // namespace
}  // namespace tessaro
