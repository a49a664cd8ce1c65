// ChannelPriceServer: the typed calls over the client operations, each with its own status.
#include "client/price_server.h"

#include "calls.h"

namespace tessaro::client {

namespace proto = protocol;
namespace cmd = protocol::cmd;

SeriesRequest ChannelPriceServer::seriesRequest(std::uint32_t wkn, std::uint16_t platz,
                                                SeriesWindow window) const {
    // The window start moves to the trading day on or after it; YearsBack and SlotOffset are both
    // taken from that day so they agree.
    const DayNumber first = tradingDayOnOrAfter(window.first);
    SeriesRequest r{};
    r.WKN = wkn;
    r.Platz = platz;
    // Count is passed unchecked; the Srv series reads reject counts over their limits with
    // kResultNotSent.
    r.Count = window.count;
    // Years between the clock's current year and the first day's year; a first day two years back
    // gives 2.
    r.YearsBack = static_cast<std::uint32_t>(clock_.currentYear() - dateFromDay(first).year);
    r.SlotOffset = static_cast<std::uint32_t>(slotOffset(first));
    return r;
}

Status ChannelPriceServer::readSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window,
                                      QuoteSeries& out) {
    return SrvReadSeries(seriesRequest(wkn, platz, window), out);
}

Status ChannelPriceServer::readFieldSeries(std::uint32_t wkn, std::uint16_t platz, SeriesWindow window,
                                           PriceField field, FieldSeries& out) {
    SeriesRequest r = seriesRequest(wkn, platz, window);
    // The field's enumerator value is sent as the offset.
    r.FieldOffset = static_cast<std::uint32_t>(field);
    return SrvReadFieldSeries(r, out);
}

Status ChannelPriceServer::readLastQuote(std::uint32_t wkn, std::uint16_t platz, LastQuote& out) {
    // Only the key and place are filled; the other fields start at zero and the Srv call sets
    // Code.
    QuoteRecord r{0, wkn, platz, 0, 0, 0, 0, 0, 0};
    const Status s = SrvReadLastQuote(r);
    // The day is copied on kStatusOk and on kStatusNoQuote; the quote only on kStatusOk, otherwise
    // out.quote keeps its old value.
    if (s == proto::kStatusOk || s == proto::kStatusNoQuote) out.day = r.Day;
    if (s == proto::kStatusOk) out.quote = Prices{r.High, r.Open, r.Close, r.Low, r.Volume};
    return s;
}

Status ChannelPriceServer::readQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day, Prices& out) {
    QuoteRecord r{0, wkn, platz, day, 0, 0, 0, 0, 0};
    const Status s = SrvReadQuote(r);
    // out keeps its value on any status other than kStatusOk.
    if (s == proto::kStatusOk) out = Prices{r.High, r.Open, r.Close, r.Low, r.Volume};
    return s;
}

Status ChannelPriceServer::readStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                            StoredRecord& out) {
    return SrvReadRawQuote(QuoteRecord{0, wkn, platz, day, 0, 0, 0, 0, 0}, out);
}

Status ChannelPriceServer::listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) {
    // Calls detail::listPlaces directly, so LastServerStatus is not set and a failure leaves out
    // unchanged.
    return detail::listPlaces(wkn, out);
}

namespace {

template <class T, class Out>
Status value(const proto::ReadRequest& request, proto::Field<T> reply, Out& out) {
    // Unlike valueOperation, the status is not stored in LastServerStatus, and out is written only
    // on kStatusOk.
    const detail::ValueRead r = detail::readValue(request, reply);
    if (r.status == proto::kStatusOk) out = static_cast<Out>(r.value);
    return r.status;
}

}  // namespace

Status ChannelPriceServer::placeLastDate(std::uint32_t platz, DayNumber& out) {
    return value(detail::placeLastDayRequest(platz), cmd::ReadPlaceLastDay::Day, out);
}

Status ChannelPriceServer::lastUpdateDate(DayNumber& out) {
    return value(proto::ReadRequest(proto::kReadLastUpdateDay), cmd::ReadHeaderDay::Day, out);
}

Status ChannelPriceServer::lastBackupDate(DayNumber& out) {
    return value(proto::ReadRequest(proto::kReadLastBackupDay), cmd::ReadHeaderDay::Day, out);
}

Status ChannelPriceServer::createdCount(std::uint32_t& out) {
    return value(proto::ReadRequest(proto::kReadNewSeriesCount), cmd::ReadCounter::Count, out);
}

Status ChannelPriceServer::writtenCount(std::uint32_t& out) {
    return value(proto::ReadRequest(proto::kReadWrittenCount), cmd::ReadCounter::Count, out);
}

Status ChannelPriceServer::resetCounters() { return detail::resetCounters(); }

Status ChannelPriceServer::indexKey(std::uint32_t i, std::uint32_t& out) {
    return value(detail::indexKeyRequest(i), cmd::ReadIndexKey::Key, out);
}

Status ChannelPriceServer::beginWrite() { return SrvBeginWrite(); }

Status ChannelPriceServer::writeQuote(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                      const Prices& quote) {
    return SrvWriteQuote(
        QuoteRecord{0, wkn, platz, day, quote.High, quote.Open, quote.Close, quote.Low, quote.Volume});
}

Status ChannelPriceServer::writeStoredRecord(std::uint32_t wkn, std::uint16_t platz, DayNumber day,
                                             const StoredRecord& record) {
    // The place keeps 16 bits here, where SrvWriteRawQuote takes only 8.
    return detail::writeStatus(detail::storedRecordRequest(wkn, platz, day, record));
}

Status ChannelPriceServer::commit() { return SrvCommit(); }

Status ChannelPriceServer::setUpdateDate(DayNumber day) {
    // Returns the full status, where SrvSetUpdateDate reduces it to a flag.
    return detail::writeStatus(detail::updateDayRequest(day));
}

Status ChannelPriceServer::markNotTraded(std::uint16_t platz, DayNumber day,
                                         const proto::NotTradedBytes& values) {
    // The caller's bytes are sent as given, without the zero-cut packing SrvMarkNotTraded applies
    // to a text.
    return detail::writeStatus(detail::notTradedRequest(platz, day, values));
}

}  // namespace tessaro::client
