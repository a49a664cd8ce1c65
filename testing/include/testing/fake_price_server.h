// Test-only: a PriceServer held in memory, for the tests of windows, their threads, the web import
// and the analysis adapters. It answers as the real server does (a contract test runs the same calls
// against TSRServ): prices are kept as the store keeps them (16-bit words with scale flags, so large
// prices and volumes come back rounded as the store rounds them), writes wait for the commit, a day
// on or before 31 December of last year is refused with 50000, one after this year with 91000, a
// Saturday or Sunday writes the Friday's slot, a read sees a new series and its last day at once but
// its records only after the commit.
//
// Beyond the interface: seed() puts committed history anywhere (older years too, as the store builder
// does); failures are scripted per call (failNext) or for every call (setUnreachable: the channel
// never becomes free); callHook runs before every call, outside the fake's lock, so that a test can
// hold a call or count its threads.
//
// Threads: every call, the interface's and the test's own, may come from any thread at any time.
// Not modelled: place entries of Platz 0 in a not-traded mark, the index and pending buffer limits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "client/price_server.h"
#include "platform/clock.h"

namespace tessaro::testing {

enum class FakeCall {
    ReadSeries,
    ReadFieldSeries,
    ReadLastQuote,
    ReadQuote,
    ReadStoredRecord,
    ListPlaces,
    PlaceLastDate,
    LastUpdateDate,
    LastBackupDate,
    CreatedCount,
    WrittenCount,
    ResetCounters,
    IndexKey,
    BeginWrite,
    WriteQuote,
    WriteStoredRecord,
    Commit,
    SetUpdateDate,
    MarkNotTraded,
};

class FakePriceServer final : public client::PriceServer {
  public:
    // The clock's year is the store's current year (taken once, as the server does when it opens).
    explicit FakePriceServer(const Clock& clock = SystemClock::instance());

    // ---- the test's side ----
    // Committed prices of a day of any year (the series and its place are created when missing).
    void seed(std::uint32_t wkn, std::uint16_t platz, DayNumber day, const client::Prices& quote);
    void seedLastBackupDay(DayNumber day);
    // The next `times` calls of that kind answer `status` and do nothing.
    void failNext(FakeCall call, client::Status status, int times = 1);
    // Every call answers 1 (channel not free) while on.
    void setUnreachable(bool on);
    void setCallHook(std::function<void(FakeCall)> hook);
    // How many calls of that kind came (failed ones included).
    [[nodiscard]] int calls(FakeCall call) const;
    // Writes waiting for the commit.
    [[nodiscard]] std::size_t pendingWrites() const;

    // ---- PriceServer ----
    client::Status readSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                              client::QuoteSeries& out) override;
    client::Status readFieldSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                                   client::PriceField field, client::FieldSeries& out) override;
    client::Status readLastQuote(std::uint32_t wkn, std::uint16_t platz, client::LastQuote& out) override;
    client::Status readQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                             client::Prices& out) override;
    client::Status readStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                    client::StoredRecord& out) override;
    client::Status listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) override;
    client::Status placeLastDate(std::uint32_t platz, DayNumber& out) override;
    client::Status lastUpdateDate(DayNumber& out) override;
    client::Status lastBackupDate(DayNumber& out) override;
    client::Status createdCount(std::uint32_t& out) override;
    client::Status writtenCount(std::uint32_t& out) override;
    client::Status resetCounters() override;
    client::Status indexKey(std::uint32_t i, std::uint32_t& out) override;
    client::Status beginWrite() override;
    client::Status writeQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                              const client::Prices& quote) override;
    client::Status writeStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                     const client::StoredRecord& record) override;
    client::Status commit() override;
    client::Status setUpdateDate(DayNumber day) override;
    client::Status markNotTraded(std::uint16_t platz, DayNumber day,
                                 const protocol::NotTradedBytes& values) override;

  private:
    // An index entry: a series (key WKN, its Platz) or a place entry (key Platz, Platz 0).
    using EntryKey = std::pair<std::uint32_t, std::uint16_t>;
    struct Entry {
        DayNumber lastDay = 0;
        std::map<DayNumber, client::StoredRecord> records;  // by the trading day of the slot
    };
    struct Pending {
        EntryKey entry;
        DayNumber slotDay;
        client::StoredRecord record;
    };

    // Runs the hook, counts the call, and gives true with the status of a scripted failure.
    [[nodiscard]] bool scripted(FakeCall call, client::Status& status);
    template <class Answer>
    client::Status run(FakeCall call, Answer&& answer);
    // The trading day of the slot `day` writes and reads in the current year, or the refusal.
    [[nodiscard]] client::Status slotDay(DayNumber day, client::Status beforeBase, DayNumber& out) const;
    Entry& entryFor(std::uint32_t wkn, std::uint16_t platz, DayNumber day, bool countNew);
    [[nodiscard]] client::Status dayQuote(const EntryKey& key, DayNumber day, client::Prices& out) const;
    [[nodiscard]] const client::StoredRecord* recordAt(const EntryKey& key, DayNumber tradingDay) const;
    client::Status write(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                         const client::StoredRecord& r);
    void applyPending();

    const int year_;
    mutable std::mutex lock_;
    std::map<EntryKey, Entry> entries_;
    std::vector<Pending> pending_;
    DayNumber lastUpdateDay_ = 0;
    DayNumber lastBackupDay_ = 0;
    std::uint32_t createdCount_ = 0;
    std::uint32_t writtenCount_ = 0;

    mutable std::mutex scriptLock_;
    std::function<void(FakeCall)> hook_;
    bool unreachable_ = false;
    std::map<FakeCall, std::vector<client::Status>> failures_;
    std::map<FakeCall, int> calls_;
};

}  // namespace tessaro::testing
