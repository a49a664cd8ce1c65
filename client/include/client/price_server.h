// The price server as the windows, their threads and the analysis adapters see it: a small typed
// interface over the client operations (operations.h). Windows take a PriceServer& in their
// constructors; programs hand in a ChannelPriceServer, tests the fake of testing/fake_price_server.h.
//
// Results. Every call returns its own Status (protocol/status.h): 0 ok, 1 the channel did not become
// free within 5000 ms (or the process is not connected), 2 no reply within 5000 ms, 3 a request that
// does not fit the channel (not sent), otherwise the server's status (100 no such series, 200 no
// quote, 50000 on or before the base day, 91000 after the current year, 92000 a field outside what
// the store keeps, 10000 + system error of a failed commit, ...). Outputs are written only on 0
// (readLastQuote also on 200: the day). Unlike the value operations of operations.h, nothing is left
// in a shared status word: the status is the caller's own, whichever thread calls.
//
// Windows of days. A series read names its window by days, not store slots: `count` Monday-to-Friday
// days from the first trading day on or after `first` (a Saturday or Sunday starts on the Monday
// after), oldest first. Day i of the reply is the i-th trading day from there.
//
// Threads. ChannelPriceServer: every call may come from any thread at any time, several at once
// (chart loading and indicator threads, an import thread, the GUI thread); the channel admits one
// command per channel at a time across threads and processes. The write transaction, though, is the
// server's, not the caller's: beginWrite ... commit belong to one thread of one program (the import
// thread), and writes of another thread in between land in the same transaction. The process
// connects (SrvConnect) before the first call and disconnects after the last.
#pragma once

#include <cstdint>
#include <vector>

#include "client/operations.h"
#include "platform/clock.h"
#include "platform/day_number.h"
#include "protocol/commands.h"
#include "protocol/status.h"

namespace tessaro::client {

using protocol::Prices;

// The days a series read covers (see the top of this file).
struct SeriesWindow {
    DayNumber first = 0;
    std::uint16_t count = 0;
};

// The field a field series reads (its byte offset in a stored record, as the channel names it).
enum class PriceField : std::uint32_t { High = 0, Open = 2, Close = 4, Low = 6, Volume = 8 };

// The last stored day of a series and its quote.
struct LastQuote {
    DayNumber day = 0;
    Prices quote{};
};

class PriceServer {
  public:
    virtual ~PriceServer() = default;

    // ---- reading ----
    // Read 28: on 0 `out` holds the header and window.count days (header Status 0, -1 no quote in
    // the window, -2 no such series). At most protocol::kMaxSeriesDays days (else 3).
    virtual Status readSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window,
                              QuoteSeries& out) = 0;
    // Read 32: the maximum and minimum over the window and one value per day (a day without a quote
    // repeats the one before; days before the first quote repeat it). 100 no such series, 200 no
    // quote in the window. At most protocol::kMaxFieldSeriesDays days (else 3).
    virtual Status readFieldSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window,
                                   PriceField field, FieldSeries& out) = 0;
    // Read 20: the series' last stored day and its quote; on 200 (that day holds no quote) only
    // out.day is written.
    virtual Status readLastQuote(std::uint32_t wkn, std::uint16_t platz, LastQuote& out) = 0;
    // Read 24: the quote of one day (200: no quote that day; days of the current year only).
    virtual Status readQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, Prices& out) = 0;
    // Read 36: the 11 stored bytes of one day (300 on or before the base day).
    virtual Status readStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                    StoredRecord& out) = 0;
    // Read 40: the places that hold a series of the WKN, ascending (100 when none).
    virtual Status listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) = 0;
    // Read 44: the last day stored for a place (100 when the place holds nothing).
    virtual Status placeLastDate(std::uint32_t platz, DayNumber& out) = 0;
    // Reads 52 and 48: the store's last update and last backup day.
    virtual Status lastUpdateDate(DayNumber& out) = 0;
    virtual Status lastBackupDate(DayNumber& out) = 0;

    // ---- statistics ----
    // Reads 68 and 72: series created and day records written since the last reset or commit.
    virtual Status createdCount(std::uint32_t& out) = 0;
    virtual Status writtenCount(std::uint32_t& out) = 0;
    // Read 64: both counters back to 0.
    virtual Status resetCounters() = 0;
    // Read 76: the key of the i-th index entry, 0 beyond the end.
    virtual Status indexKey(std::uint32_t i, std::uint32_t& out) = 0;

    // ---- writing (nothing reaches the store files before commit) ----
    // Write 8.
    virtual Status beginWrite() = 0;
    // Write 20: the series is created when missing.
    virtual Status writeQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, const Prices& quote) = 0;
    // Write 16: the 11 stored bytes, as given.
    virtual Status writeStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                     const StoredRecord& record) = 0;
    // Write 12: waits without limit for as long as the server lives.
    virtual Status commit() = 0;
    // Write 28: raises the last update day (a day before it changes nothing).
    virtual Status setUpdateDate(DayNumber day) = 0;
    // Write 40: every series at the place whose last day is on or after `day` gets `values` (prices
    // and volume as stored) for that day, marked as not traded.
    virtual Status markNotTraded(std::uint16_t platz, DayNumber day,
                                 const protocol::NotTradedBytes& values) = 0;
};

// The real one, over the process's channel connection. The clock gives the current year, from
// which a window's year is counted back (the store counts from the year of its newest file).
class ChannelPriceServer final : public PriceServer {
  public:
    explicit ChannelPriceServer(const Clock& clock = SystemClock::instance()) : clock_(clock) {}

    Status readSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window, QuoteSeries& out) override;
    Status readFieldSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window, PriceField field,
                           FieldSeries& out) override;
    Status readLastQuote(std::uint32_t wkn, std::uint16_t platz, LastQuote& out) override;
    Status readQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, Prices& out) override;
    Status readStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                            StoredRecord& out) override;
    Status listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) override;
    Status placeLastDate(std::uint32_t platz, DayNumber& out) override;
    Status lastUpdateDate(DayNumber& out) override;
    Status lastBackupDate(DayNumber& out) override;
    Status createdCount(std::uint32_t& out) override;
    Status writtenCount(std::uint32_t& out) override;
    Status resetCounters() override;
    Status indexKey(std::uint32_t i, std::uint32_t& out) override;
    Status beginWrite() override;
    Status writeQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, const Prices& quote) override;
    Status writeStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                             const StoredRecord& record) override;
    Status commit() override;
    Status setUpdateDate(DayNumber day) override;
    Status markNotTraded(std::uint16_t platz, DayNumber day, const protocol::NotTradedBytes& values) override;

    // The raw request of a window (what the series reads send): years back and slot offset of the
    // window's first trading day.
    [[nodiscard]] SeriesRequest seriesRequest(std::uint32_t wkn, std::uint16_t platz,
                                              SeriesWindow window) const;

  private:
    const Clock& clock_;
};

}  // namespace tessaro::client
