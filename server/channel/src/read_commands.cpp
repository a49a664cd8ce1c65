// The read commands: each takes its request fields from the read block at 332 and writes its reply
// fields and, where the command names one, the status at 328 (fields in protocol/commands.h).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/command_channel.h"

namespace tessaro {

namespace off = protocol::off;
namespace cmd = protocol::cmd;

namespace {

// Copies the store quote into the wire Prices field member by member, by name, so the two types
// need not share a field order.
void putQuote(std::uint8_t* block, protocol::Field<protocol::Prices> field, const store::Quote& q) {
    field.put(block, protocol::Prices{q.high, q.open, q.close, q.low, q.volume});
}

// The quote fields as they stand: a read that finds no quote sets the volume only.
store::Quote getQuote(const std::uint8_t* block, protocol::Field<protocol::Prices> field) {
    // Starts the engine's read from whatever quote fields the client left in the block, so a field
    // the engine does not set goes back unchanged.
    const protocol::Prices p = field.get(block);
    return {p.High, p.Open, p.Close, p.Low, p.Volume};
}

}  // namespace

// Both series reads build their reply here and then copy it into the read block. kSize is a
// compile-time constant, so the buffer is resized on the first call only, and later calls reuse
// the same storage.
std::uint8_t* CommandChannel::privateReply() {
    // Room for the largest reply of either series read, from the header (or the maximum) on.
    constexpr std::size_t kSize = std::max(
        cmd::ReadSeries::Days.end(protocol::kMaxSeriesDays) - cmd::ReadSeries::Header.offset,
        cmd::ReadFieldSeries::Values.end(protocol::kMaxFieldSeriesDays) - cmd::ReadFieldSeries::Max.offset);
    if (seriesReply_.size() < kSize) seriesReply_.resize(kSize);
    return seriesReply_.data();
}

// Each case reads its request from the read block, calls the engine, and writes the reply into the
// same block. The returned outcome tells readLoop whether to mark the reply out, whether to
// request a close after it, or whether to close with no reply. Only disconnect and shutdown return
// anything but Reply.
CommandChannel::ReadOutcome CommandChannel::runRead(std::uint32_t code) {
    std::uint8_t* const b = readBlock_;
    std::uint8_t* const region = region_->data();
    // The status field is addressed from the region's start, not from the read block like the
    // other fields.
    auto setStatus = [region](std::uint32_t status) {
        protocol::Field<std::uint32_t>{off::kReadStatus}.put(region, status);
    };
    auto clients = [region]() {
        return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(region + off::kClientCount));
    };

    switch (code) {
        case protocol::kReadNop:
        case protocol::kReadPing:
            return ReadOutcome::Reply;

        case protocol::kReadConnect:
        case protocol::kReadConnect2:
        case protocol::kReadConnect3:
            // All three connect codes count one client in the shared count that clientCount()
            // reads.
            clients().fetch_add(1);
            return ReadOutcome::Reply;

        case protocol::kReadDisconnect:
            // fetch_sub returns the count before this client left. With 3 clients the result is 2,
            // which is above 0, so this answers Reply and never calls termIfNoClient(). With 1
            // client the result is 0, and termIfNoClient() decides: if it returns true, the reply
            // goes out and readLoop then requests the close.
            if (clients().fetch_sub(1) - 1 > 0 || !termIfNoClient()) return ReadOutcome::Reply;
            return ReadOutcome::ReplyThenClose;

        case protocol::kReadShutdown:
            // No read is taken any more: a directory switch waiting for RIDL gives up rather than
            // holding the write channel this waits for.
            readStopped_ = true;
            // Blocks until the write channel is idle (WIDL within kIdleGrabMs) or until the
            // running write command finishes. It then sets writeClosed_, which makes writeLoop
            // leave its loop.
            closeWriteChannel();
            return ReadOutcome::Close;

        case protocol::kReadLastQuote: {
            using C = cmd::ReadLastQuote;
            const std::uint32_t key = C::Key.get(b);
            const std::uint32_t platz = C::Platz.get(b);
            // Keeps the key for counters(). Every keyed read does this before any check, so even a
            // refused request is recorded.
            note(lastKey_, key);
            // Checked before the cast to 16 bits, so an out-of-range Platz answers no-series.
            if (!protocol::fitsPlatz(platz)) {
                setStatus(protocol::kStatusNoSeries);
                return ReadOutcome::Reply;
            }
            DayNumber day = 0;
            store::Quote q = getQuote(b, C::Quote);
            const StoreStatus s = engine_.readLastQuote(key, static_cast<std::uint16_t>(platz), day, q);
            // On no-series the day and quote are not written back, and the block keeps the
            // client's request fields.
            if (s.code != protocol::kStatusNoSeries) {
                C::Day.put(b, day);
                putQuote(b, C::Quote, q);
            }
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadDayQuote: {
            using C = cmd::ReadDayQuote;
            const std::uint32_t key = C::Key.get(b);
            const std::uint32_t platz = C::Platz.get(b);
            note(lastKey_, key);
            if (!protocol::fitsPlatz(platz)) {  // never cut down to another Platz's series
                setStatus(protocol::kStatusNoSeries);
                return ReadOutcome::Reply;
            }
            store::Quote q = getQuote(b, C::Quote);
            const StoreStatus s =
                engine_.readDayQuote(key, static_cast<std::uint16_t>(platz), C::Day.get(b), q);
            // Unlike the last-quote read, this writes the quote back whatever the status.
            putQuote(b, C::Quote, q);
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadSeries: {
            using C = cmd::ReadSeries;
            const std::uint32_t key = C::Key.get(b);
            note(lastKey_, key);
            const std::uint32_t count = C::Count.get(b);
            // Checked before privateReply() is touched, so the private buffer's fixed size always
            // covers count days.
            if (count > protocol::kMaxSeriesDays) {  // the reply would run past the region's end
                setStatus(protocol::kStatusReplyTooLarge);
                return ReadOutcome::Reply;
            }
            // Header and days lie back to back in the reply, as in the private buffer.
            static_assert(C::Days.offset == C::Header.end());
            std::uint8_t* const reply = privateReply();
            protocol::SeriesHeader header{};
            // The engine fills the days straight after the header's room in the private buffer,
            // and the header is copied in front of them afterwards.
            auto* days = reinterpret_cast<protocol::DayQuote*>(reply + sizeof header);
            const StoreStatus s =
                engine_.readSeries(key, C::Platz.get(b), count, C::YearsBack.get(b), C::SlotOffset.get(b),
                                   header, std::span<protocol::DayQuote>(days, count));
            std::memcpy(reply, &header, sizeof header);
            // On failure only the header reaches the block. The days region of the block is left
            // as it was.
            const std::size_t length = s.ok() ? C::Days.end(count) - C::Header.offset : sizeof header;
            std::memcpy(b + C::Header.offset, reply, length);
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadFieldSeries: {
            using C = cmd::ReadFieldSeries;
            const std::uint32_t key = C::Key.get(b);
            note(lastKey_, key);
            const std::uint32_t count = C::Count.get(b);
            if (count > protocol::kMaxFieldSeriesDays) {
                setStatus(protocol::kStatusReplyTooLarge);
                note(lastFieldSeriesStatus_, protocol::kStatusReplyTooLarge);
                return ReadOutcome::Reply;
            }
            // Maximum, minimum and the values lie back to back, as in the private buffer.
            static_assert(C::Min.offset == C::Max.end() && C::Values.offset == C::Min.end());
            // The private buffer is laid out as reply[0] for the maximum, reply[1] for the
            // minimum, and count values from reply[2]. On failure only the first two words, 8
            // bytes, are copied.
            auto* const reply = reinterpret_cast<std::uint32_t*>(privateReply());
            const StoreStatus s = engine_.readFieldSeries(
                key, C::Platz.get(b), count, C::YearsBack.get(b), C::SlotOffset.get(b), C::FieldOffset.get(b),
                reply[0], reply[1], std::span<std::uint32_t>(reply + 2, count));
            const std::size_t length =
                s.ok() ? C::Values.end(count) - C::Max.offset : 2 * sizeof(std::uint32_t);
            std::memcpy(b + C::Max.offset, reply, length);
            setStatus(s.code);
            note(lastFieldSeriesStatus_, s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadStoredRecord: {
            using C = cmd::ReadStoredRecord;
            const std::uint32_t key = C::Key.get(b);
            const std::uint32_t platz = C::Platz.get(b);
            note(lastKey_, key);
            // Starting from no-series lets an unfitting Platz skip the engine call. The record is
            // copied into the block only on Ok.
            std::uint32_t status = protocol::kStatusNoSeries;
            store::DayRecord record{};
            if (protocol::fitsPlatz(platz)) {
                status =
                    engine_.readStoredRecord(key, static_cast<std::uint16_t>(platz), C::Day.get(b), record)
                        .code;
            }
            if (status == protocol::kStatusOk) {
                protocol::StoredBytes bytes;
                static_assert(sizeof bytes == sizeof record);
                std::memcpy(bytes.data(), &record, sizeof record);
                C::Record.put(b, bytes);
            }
            setStatus(status);
            return ReadOutcome::Reply;
        }

        case protocol::kReadPlaces: {
            using C = cmd::ReadPlaces;
            const std::uint32_t key = C::Key.get(b);
            note(lastKey_, key);
            // kRoom is how many entries fit from Places.offset to the end of the read block. The
            // engine writes the list straight into the block.
            constexpr std::size_t kRoom = C::Places.room(protocol::kReadBlockSize);
            std::uint32_t count = 0;
            auto* list = reinterpret_cast<std::uint32_t*>(b + C::Places.offset);
            const StoreStatus s = engine_.readPlaces(key, std::span<std::uint32_t>(list, kRoom), count);
            // More places than the block holds cannot be answered whole.
            C::Count.put(b, static_cast<std::uint32_t>(std::min<std::size_t>(count, kRoom)));
            setStatus(count > kRoom ? protocol::kStatusReplyTooLarge : s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadPlaceLastDay: {
            using C = cmd::ReadPlaceLastDay;
            DayNumber day = 0;
            const StoreStatus s = engine_.placeLastDay(C::Platz.get(b), day);  // none above 16 bits: 100
            // The day is written whatever the engine's status, so on failure it is whatever
            // placeLastDay left, starting from 0.
            C::Day.put(b, day);
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadLastBackupDay:
            // These header-day reads and the counter reads below always report Ok.
            cmd::ReadHeaderDay::Day.put(b, engine_.lastBackupDay());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadLastUpdateDay:
            cmd::ReadHeaderDay::Day.put(b, engine_.lastUpdateDay());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadResetCounters:
            engine_.resetCounters();
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadNewSeriesCount:
            cmd::ReadCounter::Count.put(b, engine_.newSeriesCount());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadWrittenCount:
            cmd::ReadCounter::Count.put(b, engine_.recordsWrittenCount());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadIndexKey:
            // The index is read from the block and the engine's key for that entry is written
            // back. No status other than Ok is ever set.
            cmd::ReadIndexKey::Key.put(b, engine_.keyOfEntry(cmd::ReadIndexKey::Index.get(b)));
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        default:  // not a read command: answered without action, the status stays
            return ReadOutcome::Reply;
    }
}

}  // namespace tessaro
