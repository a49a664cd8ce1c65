// The price operations: each composes its request from the command's fields (protocol/commands.h),
// runs one exchange and copies the reply fields out.
#include <algorithm>

#include "calls.h"
#include "channel_client.h"

namespace tessaro::client {

namespace proto = protocol;
namespace cmd = protocol::cmd;
using detail::Outcome;
using detail::readCommand;
using detail::resultOf;
using detail::writeCommand;

namespace detail {

// Both SrvPlaceLastDate and ChannelPriceServer::placeLastDate build their request here, so the two
// send the same bytes for a place.
proto::ReadRequest placeLastDayRequest(std::uint32_t platz) {
    proto::ReadRequest r(proto::kReadPlaceLastDay);
    r.set(cmd::ReadPlaceLastDay::Platz, platz);
    return r;
}

// Shared by SrvIndexKey and ChannelPriceServer::indexKey; the index goes to the server unchecked.
proto::ReadRequest indexKeyRequest(std::uint32_t i) {
    proto::ReadRequest r(proto::kReadIndexKey);
    r.set(cmd::ReadIndexKey::Index, i);
    return r;
}

// Shared by SrvWriteRawQuote and ChannelPriceServer::writeStoredRecord; the place is widened to 32
// bits whatever width the caller had.
proto::WriteRequest storedRecordRequest(std::uint32_t wkn, std::uint32_t platz, DayNumber day,
                                        const StoredRecord& record) {
    using C = cmd::WriteStoredRecord;
    proto::WriteRequest r(proto::kWriteStoredRecord);
    // Each set returns the request, so the four fields are written in one chain.
    r.set(C::Key, wkn).set(C::Platz, platz).set(C::Day, day).set(C::Record, record);
    return r;
}

// SrvSetUpdateDate turns the result of this request into a 1/0/2 flag, while
// ChannelPriceServer::setUpdateDate returns the full status.
proto::WriteRequest updateDayRequest(DayNumber day) {
    proto::WriteRequest r(proto::kWriteRaiseUpdateDay);
    r.set(cmd::WriteRaiseUpdateDay::Day, day);
    return r;
}

// The values arrive already packed: SrvMarkNotTraded packs them from a text, and
// ChannelPriceServer::markNotTraded passes caller bytes.
proto::WriteRequest notTradedRequest(std::uint32_t platz, DayNumber day,
                                     const proto::NotTradedBytes& values) {
    using C = cmd::WriteMarkNotTraded;
    proto::WriteRequest r(proto::kWriteMarkNotTraded);
    r.set(C::Platz, platz).set(C::Day, day).set(C::Values, values);
    return r;
}

// out is resized and filled only when the status is kStatusOk; on any other status or a timeout it
// keeps what it held.
Status listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) {
    using C = cmd::ReadPlaces;
    // The most place entries the Places field can hold inside the read block.
    constexpr std::size_t kRoom = C::Places.room(proto::kReadBlockSize);
    proto::ReadRequest request(proto::kReadPlaces);
    request.set(C::Key, wkn);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        request.data(), request.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            // The reported count is clamped to the block's room, so a count larger than the block
            // never makes the copy run past it; a reported count above kRoom yields exactly kRoom
            // entries.
            const std::size_t count = std::min<std::size_t>(C::Count.get(block), kRoom);
            // Resized before the copy so out.data() has room for count entries.
            out.resize(count);
            C::Places.get(block, out.data(), count);
        },
        status);
    return resultOf(o, status);
}

// The reply carries no fields, so the callback ignores the block and only the status matters.
Status resetCounters() {
    const proto::ReadRequest request(proto::kReadResetCounters);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        request.data(), request.size(), [](const std::uint8_t*, std::uint32_t) {}, status);
    return resultOf(o, status);
}

Status writeStatus(const proto::WriteRequest& request) {
    std::uint32_t status = 0;
    // Waits up to the standard reply timeout; resultOf folds the outcome and the server's status
    // into one Status.
    const Outcome o = writeCommand(request.data(), request.size(), proto::kReplyTimeoutMs, status);
    return resultOf(o, status);
}

}  // namespace detail

namespace {

// The value operations leave the status in LastServerStatus and give 0 on any failure.
template <class T>
std::uint32_t valueOperation(const proto::ReadRequest& request, proto::Field<T> reply) {
    const detail::ValueRead r = detail::readValue(request, reply);
    // Stored on success too, so LastServerStatus always describes the latest value operation
    // rather than the last failure.
    detail::setLastStatus(r.status);
    return r.value;
}

// The write commands answered "1 for status 0, else 0; 2 without a reply".
std::uint32_t writeFlag(const proto::WriteRequest& request) {
    std::uint32_t status = 0;
    switch (writeCommand(request.data(), request.size(), proto::kReplyTimeoutMs, status)) {
        case Outcome::Answered:
            // An answered command with a non-zero status also gives 0, the same as a busy channel;
            // only LastServerStatus-free callers see no difference.
            return status == proto::kStatusOk ? 1 : 0;
        case Outcome::ChannelBusy:
            return 0;
        case Outcome::NoReply:
            return kResultNoReply;
    }
    // Reached only for an Outcome value outside the three handled cases.
    return 0;
}

// The write commands whose status is not read: 0 when answered.
Status writeAnswered(const proto::WriteRequest& request) {
    const Status s = detail::writeStatus(request);
    // Timeout results pass through unchanged; any status the server answered with is reported as
    // kStatusOk.
    return proto::isTimeout(s) ? s : proto::kStatusOk;
}

// The request of reads 28 and 32.
proto::ReadRequest seriesRequest(std::uint32_t code, const SeriesRequest& r) {
    using C = cmd::SeriesWindowRequest;
    // Both series reads share these five fields; SrvReadFieldSeries adds its FieldOffset
    // afterwards.
    proto::ReadRequest request(code);
    request.set(C::Key, r.WKN)
        .set(C::Platz, r.Platz)
        .set(C::Count, r.Count)
        .set(C::YearsBack, r.YearsBack)
        .set(C::SlotOffset, r.SlotOffset);
    return request;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------------

Status SrvReadSeries(const SeriesRequest& request, QuoteSeries& out) {
    using C = cmd::ReadSeries;
    // Checked before anything is sent, so an oversized Count never reaches the channel and bounds
    // the resize below.
    if (request.Count > proto::kMaxSeriesDays) return kResultNotSent;
    const proto::ReadRequest r = seriesRequest(proto::kReadSeries, request);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        r.data(), r.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            out.header = C::Header.get(block);
            // Sized by the requested Count, not by anything in the reply, so exactly Count days
            // are copied.
            out.days.resize(request.Count);
            C::Days.get(block, out.days.data(), request.Count);
        },
        status);
    return resultOf(o, status);
}

Status SrvReadFieldSeries(const SeriesRequest& request, FieldSeries& out) {
    using C = cmd::ReadFieldSeries;
    // The field series has its own day limit, separate from the quote series.
    if (request.Count > proto::kMaxFieldSeriesDays) return kResultNotSent;
    proto::ReadRequest r = seriesRequest(proto::kReadFieldSeries, request);
    // Set after the common fields, overwriting nothing seriesRequest wrote.
    r.set(C::FieldOffset, request.FieldOffset);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        r.data(), r.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            // Max and min are copied only on kStatusOk, like the values.
            out.max = C::Max.get(block);
            out.min = C::Min.get(block);
            out.values.resize(request.Count);
            C::Values.get(block, out.values.data(), request.Count);
        },
        status);
    return resultOf(o, status);
}

namespace {

// Only the five price fields are written; Code, WKN, Platz and Day keep their values.
void putPrices(QuoteRecord& record, const proto::Prices& p) {
    record.High = p.High;
    record.Open = p.Open;
    record.Close = p.Close;
    record.Low = p.Low;
    record.Volume = p.Volume;
}

}  // namespace

Status SrvReadLastQuote(QuoteRecord& record) {
    using C = cmd::ReadLastQuote;
    // Code is set before the exchange, so it holds the command code even when the call fails.
    record.Code = proto::kReadLastQuote;
    proto::ReadRequest r(proto::kReadLastQuote);
    r.set(C::Key, record.WKN).set(C::Platz, record.Platz);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        r.data(), r.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            // kStatusOk gives both day and prices; kStatusNoQuote gives the day but leaves the
            // record's prices as they were.
            if (s == proto::kStatusOk) {
                record.Day = C::Day.get(block);
                putPrices(record, C::Quote.get(block));
            } else if (s == proto::kStatusNoQuote) {
                record.Day = C::Day.get(block);
            }
        },
        status);
    return resultOf(o, status);
}

Status SrvReadQuote(QuoteRecord& record) {
    using C = cmd::ReadDayQuote;
    record.Code = proto::kReadDayQuote;
    proto::ReadRequest r(proto::kReadDayQuote);
    r.set(C::Key, record.WKN).set(C::Platz, record.Platz).set(C::Day, record.Day);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        r.data(), r.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            // Day stays the requested one; only the prices are filled, and only on kStatusOk.
            if (s == proto::kStatusOk) putPrices(record, C::Quote.get(block));
        },
        status);
    return resultOf(o, status);
}

Status SrvReadRawQuote(const QuoteRecord& record, StoredRecord& out) {
    using C = cmd::ReadStoredRecord;
    proto::ReadRequest r(proto::kReadStoredRecord);
    r.set(C::Key, record.WKN).set(C::Platz, record.Platz).set(C::Day, record.Day);
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        r.data(), r.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            // out is replaced only on kStatusOk.
            if (s == proto::kStatusOk) out = C::Record.get(block);
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvListPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) {
    // A local list keeps out unchanged on failure.
    std::vector<std::uint32_t> places;
    const Status s = detail::listPlaces(wkn, places);
    detail::setLastStatus(s);
    // 0 is returned both for a failure and for a key with no places; LastServerStatus tells them
    // apart.
    if (s != proto::kStatusOk) return 0;
    out = std::move(places);
    return static_cast<std::uint32_t>(out.size());
}

DayNumber SrvPlaceLastDate(std::uint32_t platz) {
    // The reply day is read as a 32-bit word and cast back; 0 here means failure, with the status
    // in LastServerStatus.
    return static_cast<DayNumber>(
        valueOperation(detail::placeLastDayRequest(platz), cmd::ReadPlaceLastDay::Day));
}

DayNumber SrvLastBackupDate() {
    // The backup and update dates read the same header-day field and differ only in the request
    // code.
    return static_cast<DayNumber>(
        valueOperation(proto::ReadRequest(proto::kReadLastBackupDay), cmd::ReadHeaderDay::Day));
}

DayNumber SrvLastUpdateDate() {
    return static_cast<DayNumber>(
        valueOperation(proto::ReadRequest(proto::kReadLastUpdateDay), cmd::ReadHeaderDay::Day));
}

std::uint32_t SrvCreatedCount() {
    return valueOperation(proto::ReadRequest(proto::kReadNewSeriesCount), cmd::ReadCounter::Count);
}

std::uint32_t SrvWrittenCount() {
    return valueOperation(proto::ReadRequest(proto::kReadWrittenCount), cmd::ReadCounter::Count);
}

std::uint32_t SrvIndexKey(std::uint32_t i) {
    return valueOperation(detail::indexKeyRequest(i), cmd::ReadIndexKey::Key);
}

// Unlike the value operations, the status is not stored in LastServerStatus.
int SrvResetCounters() { return detail::resetCounters() == proto::kStatusOk ? 1 : 0; }

Status SrvPing() {
    // The server leaves the status word as the last command left it; an answer is what counts.
    const proto::ReadRequest r(proto::kReadPing);
    std::uint32_t status = 0;
    // The status filled in by readCommand is ignored; resultOf is given kStatusOk, so only the
    // outcome can make the result differ from it.
    const Status result = resultOf(readCommand(
                                       r.data(), r.size(), [](const std::uint8_t*, std::uint32_t) {}, status),
                                   proto::kStatusOk);
    detail::setLastStatus(result);
    return result;
}

// ---- writing ----------------------------------------------------------------------------------------

Status SrvBeginWrite() { return detail::writeStatus(proto::WriteRequest(proto::kWriteBegin)); }

Status SrvWriteQuote(const QuoteRecord& record) {
    using C = cmd::WriteQuote;
    proto::WriteRequest r(proto::kWriteQuote);
    r.set(C::Key, record.WKN)
        .set(C::Platz, record.Platz)
        .set(C::Day, record.Day)
        .set(C::Quote, proto::Prices{record.High, record.Open, record.Close, record.Low, record.Volume});
    return detail::writeStatus(r);
}

// The place is taken as 8 bits here and widened by storedRecordRequest.
Status SrvWriteRawQuote(const StoredRecord& stored, std::uint32_t wkn, std::uint8_t platz, DayNumber day) {
    return detail::writeStatus(detail::storedRecordRequest(wkn, platz, day, stored));
}

Status SrvCommit() {
    const proto::WriteRequest r(proto::kWriteCommit);
    std::uint32_t status = 0;
    // A negative timeout makes waitFor keep waiting with no deadline, stopping only when the reply
    // arrives or the server's process dies.
    const Outcome o = writeCommand(r.data(), r.size(), -1, status);
    return resultOf(o, status);
}

// Gives 1, 0 or kResultNoReply instead of a status; LastServerStatus is not set.
std::uint32_t SrvSetUpdateDate(DayNumber day) { return writeFlag(detail::updateDayRequest(day)); }

namespace {

// The record data of a not-traded mark: up to 10 bytes of a text, ending at its terminating zero.
proto::NotTradedBytes notTradedBytes(std::string_view text) {
    // Zero-filled so the bytes after a short text stay zero.
    proto::NotTradedBytes values{};
    // Cut at the first zero byte; with none, find yields npos and the whole text is kept. For
    // "ab\0cd" only "ab" remains, giving 'a', 'b' and eight zeros.
    text = text.substr(0, text.find('\0'));
    // Texts longer than the value array are cut to its size.
    std::copy_n(text.begin(), std::min(text.size(), values.size()), values.begin());
    return values;
}

}  // namespace

Status SrvMarkNotTraded(std::uint16_t platz, DayNumber day, std::string_view text) {
    // The server's status is dropped; only a timeout reaches the caller.
    return writeAnswered(detail::notTradedRequest(platz, day, notTradedBytes(text)));
}

std::uint32_t SrvStartBackup(std::string_view directory) {
    using C = cmd::WriteStartBackup;
    proto::WriteRequest r(proto::kWriteStartBackup);
    // A directory that setText rejects gives 0 and nothing is sent.
    if (!r.setText(C::Path, directory, false)) return 0;
    // The length is the full byte size of the given view.
    r.set(C::Length, static_cast<std::uint32_t>(directory.size()));
    std::uint32_t status = 0;
    // A zero reply timeout makes writeCommand return Answered right after signalling the command,
    // so 1 means sent, not finished; SrvWaitWrite can collect the reply later.
    return writeCommand(r.data(), r.size(), 0, status) == Outcome::Answered ? 1 : 0;
}

// Sends nothing: it only waits for the write ready event and reads the status word the server
// left.
std::uint32_t SrvWaitWrite() {
    detail::Connection& c = detail::connection();
    bool answered = false;
    std::uint32_t status = 0;
    {
        std::shared_lock lock(c.mutex);
        // Not being connected counts as no answer and is reported below as a missing reply.
        answered = c.connected && c.waitFor(*c.wrdy, proto::kReplyTimeoutMs);
        if (answered) status = c.word(proto::off::kWriteStatus);
    }
    if (!answered) {
        // The no-reply notice is raised outside the lock, after the shared lock has been let go.
        detail::reportTimeout(Outcome::NoReply);
        detail::setLastStatus(kResultNoReply);
        return kResultNoReply;
    }
    detail::setLastStatus(status);
    // The status is stored whether or not it is kStatusOk; the result reduces it to 1 or 0.
    return status == proto::kStatusOk ? 1 : 0;
}

Status SrvSetPriceDir(std::string_view directory) {
    proto::WriteRequest r(proto::kWriteSetPriceDir);
    // A directory that does not fit is rejected before sending, with kResultNotSent.
    if (!r.setText(cmd::WriteSetPriceDir::Path, directory, true)) return kResultNotSent;
    return writeAnswered(r);
}

// A no-op write that checks the write channel answers; its status is dropped by writeAnswered.
Status SrvWritePing() { return writeAnswered(proto::WriteRequest(proto::kWriteNop)); }

std::uint32_t SrvWriteReserved(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    using C = cmd::WriteReserved;
    // The four arguments are packed in order a, b, c, d into the array's kWords slots.
    const std::uint32_t words[C::kWords] = {a, b, c, d};
    proto::WriteRequest r(proto::kWriteReserved);
    r.setArray(C::Words, words, C::kWords);
    return writeFlag(r);
}

}  // namespace tessaro::client
