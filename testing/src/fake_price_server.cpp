/*
 * Answers the price client's calls from an in-memory store, so tests can run without a server.
 * entries_ maps (wkn, platz) keys to stored records per trading day, and each place's last day is
 * kept under the key {platz, 0}. Every call first goes through scripted(), which runs the test's
 * hook, counts the call and may return a scripted status; only after that is the call answered
 * under lock_. Writes wait in pending_ and reach entries_ only through applyPending(), on commit
 * or on the next beginWrite. The test side seeds records directly and scripts failures under
 * scriptLock_, a lock kept apart from the store's.
 */
#include "testing/fake_price_server.h"

#include <algorithm>
#include <limits>

#include "server/store_format.h"

namespace tessaro::testing {

namespace proto = protocol;
using client::Prices;
using client::Status;
using client::StoredRecord;

namespace {

// Packs the prices through the store's own encoder, so seeded and written records carry the format
// that the read paths decode; every byte the encoder does not set stays zero.
StoredRecord encode(const Prices& q) {
    StoredRecord r{};
    store::encodeQuoteInto(store::Quote{q.High, q.Open, q.Close, q.Low, q.Volume}, r.data());
    return r;
}

// Reads a little-endian 16-bit value from the bytes at and at+1: 0x34 then 0x12 give 0x1234.
std::uint32_t word(const StoredRecord& r, std::size_t at) {
    return static_cast<std::uint32_t>(r[at] | (r[at + 1] << 8));
}

// A missing record counts as flags 0, neither a quote nor a not-traded mark, so callers can test
// the flags before they dereference the record.
std::uint8_t flagsOf(const StoredRecord* r) { return r != nullptr ? (*r)[store::kRecFlags] : 0; }

}  // namespace

// The year is fixed here, and slotDay accepts only days of this year for as long as the object
// lives.
FakePriceServer::FakePriceServer(const Clock& clock) : year_(clock.currentYear()) {}

// ---- the test's side ------------------------------------------------------------------------------

void FakePriceServer::seed(std::uint32_t wkn, std::uint16_t platz, DayNumber day, const Prices& quote) {
    std::lock_guard lock(lock_);
    // Seeding bypasses slotDay, pending_ and the counters: the record lands at once in the slot of
    // the trading day on or before day, in any year.
    entryFor(wkn, platz, day, false).records[tradingDayOnOrBefore(day)] = encode(quote);
}

void FakePriceServer::seedLastBackupDay(DayNumber day) {
    std::lock_guard lock(lock_);
    lastBackupDay_ = day;
}

void FakePriceServer::failNext(FakeCall call, Status status, int times) {
    std::lock_guard lock(scriptLock_);
    auto& queue = failures_[call];
    // New failures go to the front and scripted() pops from the back, so they come out in the
    // order they were scripted: failNext(c, A, 2) then failNext(c, B, 1) gives A, A, B.
    queue.insert(queue.begin(), static_cast<std::size_t>(times), status);
}

void FakePriceServer::setUnreachable(bool on) {
    std::lock_guard lock(scriptLock_);
    unreachable_ = on;
}

void FakePriceServer::setCallHook(std::function<void(FakeCall)> hook) {
    std::lock_guard lock(scriptLock_);
    hook_ = std::move(hook);
}

int FakePriceServer::calls(FakeCall call) const {
    std::lock_guard lock(scriptLock_);
    const auto it = calls_.find(call);
    // Counts every call that reached scripted(), including those answered with a scripted or
    // unreachable status; a call never made gives 0.
    return it == calls_.end() ? 0 : it->second;
}

std::size_t FakePriceServer::pendingWrites() const {
    std::lock_guard lock(lock_);
    return pending_.size();
}

bool FakePriceServer::scripted(FakeCall call, Status& status) {
    std::function<void(FakeCall)> hook;
    {
        std::lock_guard lock(scriptLock_);
        // The hook is copied and then run with no lock held, so it may itself call failNext,
        // setUnreachable or calls, which take scriptLock_.
        hook = hook_;
    }
    if (hook) hook(call);
    std::lock_guard lock(scriptLock_);
    ++calls_[call];
    // Unreachable wins over queued failures and leaves them in place for when it is turned off.
    if (unreachable_) {
        status = proto::kResultChannelBusy;
        return true;
    }
    auto& queue = failures_[call];
    if (queue.empty()) return false;
    status = queue.back();
    queue.pop_back();
    return true;
}

// The usual shape of a call: the script first, then `answer` under the lock.
template <class Answer>
Status FakePriceServer::run(FakeCall call, Answer&& answer) {
    Status status = proto::kStatusOk;
    if (scripted(call, status)) return status;
    std::lock_guard lock(lock_);
    // A scripted status returns before lock_ is taken, so the store is left untouched.
    return answer();
}

// ---- the store's rules ------------------------------------------------------------------------------

Status FakePriceServer::slotDay(DayNumber day, Status beforeBase, DayNumber& out) const {
    // Days before 1 January get the caller's status, which lets readStoredRecord use its own; days
    // after 31 December get kStatusNoSlot.
    if (day < dayFromDate(year_, 1, 1)) return beforeBase;
    if (day > dayFromDate(year_, 12, 31)) return proto::kStatusNoSlot;
    out = tradingDayOnOrBefore(day);  // a weekend day has the Friday's slot
    // A weekend at the start of the year maps back into the previous December: if 1 January is a
    // Sunday, its Friday is 30 December, so the day has no slot.
    if (out < dayFromDate(year_, 1, 1)) return proto::kStatusNoSlot;
    return proto::kStatusOk;
}

FakePriceServer::Entry& FakePriceServer::entryFor(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                                  bool countNew) {
    // The entry is created on first use; countNew is true only for client writes, so seeding never
    // raises createdCount_.
    const EntryKey key{wkn, platz};
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        it = entries_.emplace(key, Entry{}).first;
        if (countNew) ++createdCount_;
    }
    // lastDay takes the raw day, not its slot, and it rises at write time, before the write is
    // committed.
    it->second.lastDay = std::max(it->second.lastDay, day);
    // The place's own entry shares the map under {platz, 0}, and placeLastDate reads its lastDay.
    Entry& place = entries_[EntryKey{platz, 0}];
    place.lastDay = std::max(place.lastDay, day);
    return it->second;
}

const StoredRecord* FakePriceServer::recordAt(const EntryKey& key, DayNumber tradingDay) const {
    const auto e = entries_.find(key);
    if (e == entries_.end()) return nullptr;
    const auto r = e->second.records.find(tradingDay);
    // Null when the series, or that trading day, has no record.
    return r == e->second.records.end() ? nullptr : &r->second;
}

Status FakePriceServer::write(std::uint32_t wkn, std::uint16_t platz, DayNumber day, const StoredRecord& r) {
    DayNumber slot = 0;
    // A day outside the year returns its status before any entry is made or counted.
    if (const Status s = slotDay(day, proto::kStatusBeforeBase, slot); s != proto::kStatusOk) return s;
    (void)entryFor(wkn, platz, day, true);
    // The record is only queued: readers see it after applyPending, although the entry and its
    // lastDay already exist.
    pending_.push_back({EntryKey{wkn, platz}, slot, r});
    ++writtenCount_;
    return proto::kStatusOk;
}

void FakePriceServer::applyPending() {
    // With nothing pending, the counters are left as they are.
    if (pending_.empty()) return;
    // Writes are applied in queue order, so a later write to the same slot wins, including a
    // not-traded mark queued after a quote.
    for (const Pending& p : pending_) entries_[p.entry].records[p.slotDay] = p.record;
    pending_.clear();
    // A commit starts both counters again from zero.
    createdCount_ = 0;
    writtenCount_ = 0;
}

// ---- reading ----------------------------------------------------------------------------------------

Status FakePriceServer::readSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                                   client::QuoteSeries& out) {
    Status status = proto::kStatusOk;
    if (scripted(FakeCall::ReadSeries, status)) return status;
    // The count check comes after the script, so an oversized window still counts as a call and
    // first uses up any scripted failure.
    if (window.count > proto::kMaxSeriesDays) return proto::kResultNotSent;
    std::lock_guard lock(lock_);
    out.days.assign(window.count, proto::DayQuote{0, 0, 0, 0, 0});
    out.header = proto::SeriesHeader{0, 0, 0, 0, 0};
    const EntryKey key{wkn, platz};
    if (entries_.find(key) == entries_.end()) {
        // An unknown series is not an error for this call: the days stay zero and the header
        // carries -2.
        out.header.Status = -2;
        return proto::kStatusOk;
    }
    bool have = false;
    std::uint32_t max = 0, min = std::numeric_limits<std::uint32_t>::max();
    std::int32_t maxCode = std::numeric_limits<std::int32_t>::min();
    std::int32_t minCode = std::numeric_limits<std::int32_t>::max();
    proto::DayQuote last{0, 0, 0, 0, 0};
    // The walk visits trading days only, starting at the first one on or after window.first.
    DayNumber day = tradingDayOnOrAfter(window.first);
    for (std::size_t i = 0; i < window.count; ++i, day = nextTradingDay(day)) {
        const StoredRecord* r = recordAt(key, day);
        const std::uint8_t flags = flagsOf(r);
        if ((flags & store::kFlagQuote) != 0) {
            const std::uint32_t f = store::priceFactor(flags);
            const std::uint32_t volume = word(*r, store::kRecVolume);
            // Prices are the stored words times the flags' price factor; a scaled volume is
            // multiplied by its factor, and an unscaled one is sent as the raw value plus one.
            last = {word(*r, store::kRecHigh) * f, word(*r, store::kRecOpen) * f,
                    word(*r, store::kRecClose) * f, word(*r, store::kRecLow) * f,
                    (flags & store::kFlagVolumeScaled) != 0
                        ? static_cast<std::int32_t>(volume * store::volumeFactor(flags))
                        : static_cast<std::int32_t>(volume) + 1};
            // The backfilled days get volume code 0, not the quote's code.
            if (!have) {
                // The days before the window's first quote become copies of it.
                for (std::size_t j = 0; j < i; ++j)
                    out.days[j] = {last.High, last.Open, last.Close, last.Low, 0};
                have = true;
            }
            out.days[i] = last;
            // The header's extremes cover quote days only (the highest High, the lowest Low and
            // the range of volume codes), so carried-over days never count.
            max = std::max(max, last.High);
            min = std::min(min, last.Low);
            maxCode = std::max(maxCode, last.VolumeCode);
            minCode = std::min(minCode, last.VolumeCode);
        } else if (have) {
            // A day without a quote after the first quote repeats the last prices, with volume
            // code -1 when it is marked not traded and 0 otherwise.
            out.days[i] = {last.High, last.Open, last.Close, last.Low,
                           (flags & store::kFlagNotTraded) != 0 ? -1 : 0};
        }
    }
    if (!have) {
        // No quote in the window, which includes a zero count: every day stays zero and the header
        // carries -1.
        out.header.Status = -1;
        return proto::kStatusOk;
    }
    out.header = proto::SeriesHeader{max, min, maxCode, minCode, 0};
    return proto::kStatusOk;
}

Status FakePriceServer::readFieldSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                                        client::PriceField field, client::FieldSeries& out) {
    Status status = proto::kStatusOk;
    if (scripted(FakeCall::ReadFieldSeries, status)) return status;
    if (window.count > proto::kMaxFieldSeriesDays) return proto::kResultNotSent;
    std::lock_guard lock(lock_);
    const EntryKey key{wkn, platz};
    if (entries_.find(key) == entries_.end()) return proto::kStatusNoSeries;
    // The field's enum value serves directly as the byte offset of its 16-bit word in the record,
    // and it also selects the factor.
    const auto at = static_cast<std::size_t>(field);
    std::vector<std::uint32_t> values(window.count, 0);
    bool have = false;
    std::uint32_t hi = 0, lo = std::numeric_limits<std::uint32_t>::max();
    DayNumber day = tradingDayOnOrAfter(window.first);
    for (std::size_t i = 0; i < window.count; ++i, day = nextTradingDay(day)) {
        const StoredRecord* r = recordAt(key, day);
        const std::uint8_t flags = flagsOf(r);
        if ((flags & store::kFlagQuote) != 0) {
            const std::uint32_t raw = word(*r, at);
            const std::uint32_t factor = store::fieldFactor(flags, at);
            // A raw 0 at factor 1 is reported as 1; otherwise the value is raw times factor, so
            // 250 at factor 10 gives 2500.
            const std::uint32_t value = raw == 0 && factor == 1 ? 1u : raw * factor;
            if (!have) {
                // The first quote also fills every earlier day of the window.
                std::fill_n(values.begin(), i, value);
                have = true;
            }
            values[i] = value;
            hi = std::max(hi, value);
            lo = std::min(lo, value);
        } else if (have) {
            // Later gaps repeat the previous value, whether the day is marked not traded or simply
            // empty.
            values[i] = values[i - 1];
        }
    }
    // Without any quote, out is left unchanged.
    if (!have) return proto::kStatusNoQuote;
    out.max = hi;
    out.min = lo;
    out.values = std::move(values);
    return proto::kStatusOk;
}

Status FakePriceServer::readLastQuote(std::uint32_t wkn, std::uint16_t platz, client::LastQuote& out) {
    return run(FakeCall::ReadLastQuote, [&]() -> Status {
        const auto e = entries_.find(EntryKey{wkn, platz});
        if (e == entries_.end()) return proto::kStatusNoSeries;
        // The series' latest day is the raw day recorded by seed or write, so a weekend day is
        // read through its Friday slot.
        const DayNumber day = e->second.lastDay;
        Prices quote{};
        const Status status = dayQuote(e->first, day, quote);
        // out.day is set for kStatusNoQuote as well, out.quote only on success; any other status
        // leaves out as it was.
        if (status == proto::kStatusOk || status == proto::kStatusNoQuote) out.day = day;
        if (status == proto::kStatusOk) out.quote = quote;
        return status;
    });
}

Status FakePriceServer::dayQuote(const EntryKey& key, DayNumber day, Prices& out) const {
    if (entries_.find(key) == entries_.end()) return proto::kStatusNoSeries;
    DayNumber slot = 0;
    if (const Status s = slotDay(day, proto::kStatusBeforeBase, slot); s != proto::kStatusOk) return s;
    const StoredRecord* r = recordAt(key, slot);
    // Neither a quote nor a not-traded mark: no quote that day.
    if ((flagsOf(r) & (store::kFlagQuote | store::kFlagNotTraded)) == 0) return proto::kStatusNoQuote;
    // A not-traded mark passes the check above and is decoded like a quote; r is non-null here
    // because a null record has flags 0.
    const store::Quote q = store::decodeRecord(store::loadRecord<store::DayRecord>(r->data()));
    out = Prices{q.high, q.open, q.close, q.low, q.volume};
    return proto::kStatusOk;
}

Status FakePriceServer::readQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, Prices& out) {
    return run(FakeCall::ReadQuote, [&]() -> Status { return dayQuote(EntryKey{wkn, platz}, day, out); });
}

Status FakePriceServer::readStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                         StoredRecord& out) {
    return run(FakeCall::ReadStoredRecord, [&]() -> Status {
        const EntryKey key{wkn, platz};
        if (entries_.find(key) == entries_.end()) return proto::kStatusNoSeries;
        DayNumber slot = 0;
        // Days before the base answer kStatusStoredBeforeBase, the status this call uses.
        if (const Status s = slotDay(day, proto::kStatusStoredBeforeBase, slot); s != proto::kStatusOk)
            return s;
        const StoredRecord* r = recordAt(key, slot);
        // An empty slot inside the year is a success with an all-zero record.
        out = r != nullptr ? *r : StoredRecord{};
        return proto::kStatusOk;
    });
}

Status FakePriceServer::listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) {
    return run(FakeCall::ListPlaces, [&]() -> Status {
        std::vector<std::uint32_t> places;
        // Keys are ordered by wkn, then by platz, so this walks every place of wkn in ascending
        // order.
        for (auto it = entries_.lower_bound(EntryKey{wkn, 0}); it != entries_.end() && it->first.first == wkn;
             ++it)
            places.push_back(it->first.second);
        if (places.empty()) return proto::kStatusNoSeries;
        out = std::move(places);
        return proto::kStatusOk;
    });
}

Status FakePriceServer::placeLastDate(std::uint32_t platz, DayNumber& out) {
    return run(FakeCall::PlaceLastDate, [&]() -> Status {
        // A number that fails fitsPlatz cannot key a place, so it is reported as no series.
        if (!proto::fitsPlatz(platz)) return proto::kStatusNoSeries;
        const auto e = entries_.find(EntryKey{platz, 0});
        if (e == entries_.end()) return proto::kStatusNoSeries;
        // The place's last day is the latest day entryFor has seen for any series of that place.
        out = e->second.lastDay;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::lastUpdateDate(DayNumber& out) {
    return run(FakeCall::LastUpdateDate, [&]() -> Status {
        out = lastUpdateDay_;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::lastBackupDate(DayNumber& out) {
    return run(FakeCall::LastBackupDate, [&]() -> Status {
        out = lastBackupDay_;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::createdCount(std::uint32_t& out) {
    return run(FakeCall::CreatedCount, [&]() -> Status {
        out = createdCount_;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::writtenCount(std::uint32_t& out) {
    return run(FakeCall::WrittenCount, [&]() -> Status {
        out = writtenCount_;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::resetCounters() {
    return run(FakeCall::ResetCounters, [&]() -> Status {
        // Only the counters are reset; pending writes stay queued.
        createdCount_ = writtenCount_ = 0;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::indexKey(std::uint32_t i, std::uint32_t& out) {
    return run(FakeCall::IndexKey, [&]() -> Status {
        out = 0;
        // Counts entries in map order, place entries included; an index past the end yields 0 with
        // success.
        if (i < entries_.size())
            out = std::next(entries_.begin(), static_cast<std::ptrdiff_t>(i))->first.first;
        return proto::kStatusOk;
    });
}

// ---- writing ----------------------------------------------------------------------------------------

Status FakePriceServer::beginWrite() {
    return run(FakeCall::BeginWrite, [&]() -> Status {
        applyPending();  // a transaction left open is committed first
        // applyPending zeroes the counter only when something was pending, so it is reset here for
        // the empty case as well.
        createdCount_ = 0;
        return proto::kStatusOk;
    });
}

Status FakePriceServer::writeQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                   const Prices& quote) {
    // A quote is encoded first, while writeStoredRecord queues its record byte for byte.
    return run(FakeCall::WriteQuote, [&]() -> Status { return write(wkn, platz, day, encode(quote)); });
}

Status FakePriceServer::writeStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                          const StoredRecord& record) {
    return run(FakeCall::WriteStoredRecord, [&]() -> Status { return write(wkn, platz, day, record); });
}

Status FakePriceServer::commit() {
    // A failed commit (scripted) keeps every pending write.
    return run(FakeCall::Commit, [&]() -> Status {
        applyPending();
        return proto::kStatusOk;
    });
}

Status FakePriceServer::setUpdateDate(DayNumber day) {
    return run(FakeCall::SetUpdateDate, [&]() -> Status {
        // Only days 0 to 0xFFFF are accepted.
        if (day < 0 || day > 0xFFFF) return proto::kStatusBadRequest;
        // The date only moves forward: at 500, setting 400 leaves 500.
        lastUpdateDay_ = std::max(lastUpdateDay_, day);
        return proto::kStatusOk;
    });
}

Status FakePriceServer::markNotTraded(std::uint16_t platz, DayNumber day,
                                      const proto::NotTradedBytes& values) {
    return run(FakeCall::MarkNotTraded, [&]() -> Status {
        DayNumber slot = 0;
        const Status s = slotDay(day, proto::kStatusBeforeBase, slot);
        if (s == proto::kStatusBeforeBase) return proto::kStatusOk;  // every series is skipped
        if (s != proto::kStatusOk) return s;
        StoredRecord record{};
        // The given bytes fill the start of the record, then the flags byte is overwritten with
        // the not-traded mark alone.
        std::copy(values.begin(), values.end(), record.begin());
        record[store::kRecFlags] = store::kFlagNotTraded;
        // Marks every series of platz whose last day is on or after day; place entries, keyed with
        // platz 0, never match, and neither does platz 0. The marks are queued without counting
        // and at commit they overwrite whatever the slot holds.
        for (const auto& [key, entry] : entries_)
            if (key.second == platz && platz != 0 && entry.lastDay >= day)
                pending_.push_back({key, slot, record});
        return proto::kStatusOk;
    });
}

}  // namespace tessaro::testing
