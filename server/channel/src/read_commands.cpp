// The read commands: each takes its request from the read block at 332 and writes its reply fields
// and, where the command names one, the status at 328. Offsets are relative to the block.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "block_fields.h"
#include "protocol/channel.h"
#include "server/command_channel.h"

namespace tessaro {

using namespace channel_detail;
namespace off = protocol::off;

namespace {

// Reply bytes available behind a reply field that starts at block offset `at`.
constexpr std::size_t replyRoom(std::size_t at) { return protocol::kReadBlockSize - at; }
static_assert(replyRoom(40) / sizeof(protocol::DayQuote) == protocol::kMaxSeriesDays);
static_assert(replyRoom(32) / sizeof(std::uint32_t) == protocol::kMaxFieldSeriesDays);

// A 32-bit Platz field names no series when it does not fit the store's 16 bits.
constexpr bool fitsPlatz(std::uint32_t platz) { return platz <= 0xFFFF; }

void putQuote(std::uint8_t* block, std::size_t at, const store::Quote& q) {
    put32(block, at, q.high);
    put32(block, at + 4, q.open);
    put32(block, at + 8, q.close);
    put32(block, at + 12, q.low);
    put32(block, at + 16, q.volume);
}

// The quote fields as they stand: a read that finds no quote sets the volume only.
store::Quote getQuote(const std::uint8_t* block, std::size_t at) {
    return {get32(block, at), get32(block, at + 4), get32(block, at + 8), get32(block, at + 12),
            get32(block, at + 16)};
}

}  // namespace

CommandChannel::ReadOutcome CommandChannel::runRead(std::uint32_t code) {
    std::uint8_t* const b = readBlock_;
    std::uint8_t* const region = region_->data();
    auto setStatus = [region](std::uint32_t status) { put32(region, off::kReadStatus, status); };
    auto clients = [region]() {
        return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(region + off::kClientCount));
    };
    const std::uint32_t key = get32(b, 4);

    switch (code) {
        case protocol::kReadNop:
        case protocol::kReadPing:
            return ReadOutcome::Reply;

        case protocol::kReadConnect:
        case protocol::kReadConnect2:
        case protocol::kReadConnect3:
            clients().fetch_add(1);
            return ReadOutcome::Reply;

        case protocol::kReadDisconnect:
            if (clients().fetch_sub(1) - 1 > 0 || !termIfNoClient()) return ReadOutcome::Reply;
            return ReadOutcome::ReplyThenClose;

        case protocol::kReadShutdown:
            // No read is taken any more: a directory switch waiting for RIDL gives up rather than
            // holding the write channel this waits for.
            readStopped_ = true;
            closeWriteChannel();
            return ReadOutcome::Close;

        case protocol::kReadLastQuote: {
            note(lastKey_, key);
            const std::uint32_t platz = get32(b, 8);
            DayNumber day = getDay(b, 12);
            store::Quote q = getQuote(b, 16);
            std::uint32_t status = protocol::kStatusNoSeries;
            if (fitsPlatz(platz)) {
                status = engine_.readLastQuote(key, static_cast<std::uint16_t>(platz), day, q).code;
            }
            if (status != protocol::kStatusNoSeries) {
                put32(b, 12, static_cast<std::uint32_t>(day));
                putQuote(b, 16, q);
            }
            setStatus(status);
            return ReadOutcome::Reply;
        }

        case protocol::kReadDayQuote: {
            note(lastKey_, key);
            store::Quote q = getQuote(b, 16);
            const StoreStatus s = engine_.readDayQuote(key, get16(b, 8), getDay(b, 12), q);
            putQuote(b, 16, q);
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadSeries: {
            note(lastKey_, key);
            const std::uint32_t count = get16(b, 10);
            if (count > protocol::kMaxSeriesDays) {  // the reply would run past the region's end
                setStatus(protocol::kStatusReplyTooLarge);
                return ReadOutcome::Reply;
            }
            protocol::SeriesHeader header{};
            auto* days = reinterpret_cast<protocol::DayQuote*>(b + 40);
            const StoreStatus s = engine_.readSeries(key, get16(b, 8), count, get32(b, 12), get32(b, 16),
                                                     header, std::span<protocol::DayQuote>(days, count));
            std::memcpy(b + 20, &header, sizeof header);
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadFieldSeries: {
            note(lastKey_, key);
            const std::uint32_t count = get16(b, 10);
            if (count > protocol::kMaxFieldSeriesDays) {
                setStatus(protocol::kStatusReplyTooLarge);
                note(lastFieldSeriesStatus_, protocol::kStatusReplyTooLarge);
                return ReadOutcome::Reply;
            }
            std::uint32_t max = get32(b, 24);
            std::uint32_t min = get32(b, 28);
            auto* values = reinterpret_cast<std::uint32_t*>(b + 32);
            const StoreStatus s =
                engine_.readFieldSeries(key, get16(b, 8), count, get32(b, 12), get32(b, 16), get32(b, 20),
                                        max, min, std::span<std::uint32_t>(values, count));
            put32(b, 24, max);
            put32(b, 28, min);
            setStatus(s.code);
            note(lastFieldSeriesStatus_, s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadStoredRecord: {
            note(lastKey_, key);
            const std::uint32_t platz = get32(b, 8);
            store::DayRecord record{};
            std::memcpy(&record, b + 16, sizeof record);
            std::uint32_t status = protocol::kStatusNoSeries;
            if (fitsPlatz(platz)) {
                status =
                    engine_.readStoredRecord(key, static_cast<std::uint16_t>(platz), getDay(b, 12), record)
                        .code;
            }
            if (status == protocol::kStatusOk) std::memcpy(b + 16, &record, sizeof record);
            setStatus(status);
            return ReadOutcome::Reply;
        }

        case protocol::kReadPlaces: {
            note(lastKey_, key);
            constexpr std::size_t kRoom = replyRoom(12) / sizeof(std::uint32_t);
            std::uint32_t count = 0;
            auto* list = reinterpret_cast<std::uint32_t*>(b + 12);
            const StoreStatus s = engine_.readPlaces(key, std::span<std::uint32_t>(list, kRoom), count);
            // More places than the block holds cannot be answered whole.
            put32(b, 8, static_cast<std::uint32_t>(std::min<std::size_t>(count, kRoom)));
            setStatus(count > kRoom ? protocol::kStatusReplyTooLarge : s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadPlaceLastDay: {
            DayNumber day = 0;
            const StoreStatus s = engine_.placeLastDay(get32(b, 4), day);
            put32(b, 8, static_cast<std::uint32_t>(day));
            setStatus(s.code);
            return ReadOutcome::Reply;
        }

        case protocol::kReadLastBackupDay:
            put32(b, 4, static_cast<std::uint32_t>(engine_.lastBackupDay()));
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadLastUpdateDay:
            put32(b, 4, static_cast<std::uint32_t>(engine_.lastUpdateDay()));
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadResetCounters:
            engine_.resetCounters();
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadNewSeriesCount:
            put32(b, 4, engine_.newSeriesCount());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadWrittenCount:
            put32(b, 4, engine_.recordsWrittenCount());
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        case protocol::kReadIndexKey:
            put32(b, 8, engine_.keyOfEntry(get32(b, 4)));
            setStatus(protocol::kStatusOk);
            return ReadOutcome::Reply;

        default:  // not a read command: answered without action, the status stays
            return ReadOutcome::Reply;
    }
}

}  // namespace tessaro
