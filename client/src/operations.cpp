// The price operations: each builds its request, runs one exchange and copies the reply out.
#include <algorithm>

#include "channel_client.h"

namespace tessaro::client {
namespace {

using detail::Outcome;
using detail::readCommand;
using detail::resultOf;
using detail::writeCommand;
namespace proto = protocol;

// Reads a 32-bit word of a reply block.
template <class T = std::uint32_t>
T field(const std::uint8_t* block, std::size_t offset) {
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

// A command block of a few words.
template <std::size_t N>
struct Words {
    std::uint32_t w[N];
};

// A read command whose reply is one word at `offset`: the value operations.
std::uint32_t readValue(std::uint32_t code, std::uint32_t argument, bool hasArgument, std::size_t offset) {
    const Words<2> request{{code, argument}};
    std::uint32_t status = 0, value = 0;
    const Outcome o = readCommand(
        &request, hasArgument ? 8 : 4,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s == proto::kStatusOk) value = field(block, offset);
        },
        status);
    detail::setLastStatus(resultOf(o, status));
    return o == Outcome::Answered ? value : 0;
}

// A read command that carries nothing back but its status.
Outcome readStatusOnly(std::uint32_t code, std::uint32_t& status) {
    const Words<1> request{{code}};
    return readCommand(
        &request, sizeof request, [](const std::uint8_t*, std::uint32_t) {}, status);
}

// The write commands answered "1 for status 0, else 0; 2 without a reply".
std::uint32_t writeFlag(const void* request, std::size_t size) {
    std::uint32_t status = 0;
    switch (writeCommand(request, size, proto::kReplyTimeoutMs, status)) {
        case Outcome::Answered:
            return status == proto::kStatusOk ? 1 : 0;
        case Outcome::ChannelBusy:
            return 0;
        case Outcome::NoReply:
            return kResultNoReply;
    }
    return 0;
}

// The write commands whose status is not read: 0 when answered.
std::uint32_t writeAnswered(const void* request, std::size_t size) {
    std::uint32_t status = 0;
    const Outcome o = writeCommand(request, size, proto::kReplyTimeoutMs, status);
    return o == Outcome::Answered ? 0 : resultOf(o, status);
}

std::uint32_t writeStatus(const void* request, std::size_t size, int timeoutMs = proto::kReplyTimeoutMs) {
    std::uint32_t status = 0;
    const Outcome o = writeCommand(request, size, timeoutMs, status);
    return resultOf(o, status);
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------------

std::uint32_t SrvReadSeries(const SeriesRequest& request, QuoteSeries& out) {
    if (request.Count > proto::kMaxSeriesDays) return kResultNotSent;
    SeriesRequest r = request;
    r.Code = proto::kReadSeries;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        &r, 20,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            std::memcpy(&out.header, block + 20, sizeof out.header);
            out.days.resize(r.Count);
            std::memcpy(out.days.data(), block + 40, r.Count * sizeof(DayQuote));
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvReadFieldSeries(const SeriesRequest& request, FieldSeries& out) {
    if (request.Count > proto::kMaxFieldSeriesDays) return kResultNotSent;
    SeriesRequest r = request;
    r.Code = proto::kReadFieldSeries;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        &r, sizeof r,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            out.max = field(block, 24);
            out.min = field(block, 28);
            out.values.resize(r.Count);
            std::memcpy(out.values.data(), block + 32, r.Count * sizeof(std::uint32_t));
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvReadLastQuote(QuoteRecord& record) {
    record.Code = proto::kReadLastQuote;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        &record, 12,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s == proto::kStatusOk) {
                std::memcpy(&record.Day, block + 12, 24);
            } else if (s == proto::kStatusNoQuote) {
                record.Day = field<std::int32_t>(block, 12);
            }
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvReadQuote(QuoteRecord& record) {
    record.Code = proto::kReadDayQuote;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        &record, 16,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s == proto::kStatusOk) std::memcpy(&record.High, block + 16, 20);
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvReadRawQuote(const QuoteRecord& record, StoredRecord& out) {
    QuoteRecord r = record;
    r.Code = proto::kReadStoredRecord;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        &r, 16,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s == proto::kStatusOk) std::memcpy(out.data(), block + 16, out.size());
        },
        status);
    return resultOf(o, status);
}

std::uint32_t SrvListPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out) {
    const Words<2> request{{proto::kReadPlaces, wkn}};
    constexpr std::uint32_t kMaxPlaces = (proto::kReadBlockSize - 12) / 4;
    std::uint32_t status = 0, count = 0;
    const Outcome o = readCommand(
        &request, sizeof request,
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s != proto::kStatusOk) return;
            count = std::min(field(block, 8), kMaxPlaces);
            out.resize(count);
            std::memcpy(out.data(), block + 12, count * sizeof(std::uint32_t));
        },
        status);
    detail::setLastStatus(resultOf(o, status));
    return o == Outcome::Answered ? count : 0;
}

DayNumber SrvPlaceLastDate(std::uint32_t platz) {
    return static_cast<DayNumber>(readValue(proto::kReadPlaceLastDay, platz, true, 8));
}

DayNumber SrvLastBackupDate() {
    return static_cast<DayNumber>(readValue(proto::kReadLastBackupDay, 0, false, 4));
}

DayNumber SrvLastUpdateDate() {
    return static_cast<DayNumber>(readValue(proto::kReadLastUpdateDay, 0, false, 4));
}

std::uint32_t SrvCreatedCount() { return readValue(proto::kReadNewSeriesCount, 0, false, 4); }

std::uint32_t SrvWrittenCount() { return readValue(proto::kReadWrittenCount, 0, false, 4); }

std::uint32_t SrvIndexKey(std::uint32_t i) { return readValue(proto::kReadIndexKey, i, true, 8); }

int SrvResetCounters() {
    std::uint32_t status = 0;
    return readStatusOnly(proto::kReadResetCounters, status) == Outcome::Answered &&
                   status == proto::kStatusOk
               ? 1
               : 0;
}

std::uint32_t SrvPing() {
    // The server leaves the status word as the last command left it; an answer is what counts.
    std::uint32_t status = 0;
    const std::uint32_t result = resultOf(readStatusOnly(proto::kReadPing, status), proto::kStatusOk);
    detail::setLastStatus(result);
    return result;
}

// ---- writing ----------------------------------------------------------------------------------------

std::uint32_t SrvBeginWrite() {
    const Words<1> request{{proto::kWriteBegin}};
    return writeStatus(&request, sizeof request);
}

std::uint32_t SrvWriteQuote(const QuoteRecord& record) {
    QuoteRecord r = record;
    r.Code = proto::kWriteQuote;
    return writeStatus(&r, sizeof r);
}

std::uint32_t SrvWriteRawQuote(const StoredRecord& stored, std::uint32_t wkn, std::uint8_t platz,
                               DayNumber day) {
    std::uint8_t request[28] = {};
    const std::uint32_t words[4] = {proto::kWriteStoredRecord, wkn, platz, static_cast<std::uint32_t>(day)};
    std::memcpy(request, words, sizeof words);
    std::memcpy(request + 16, stored.data(), stored.size());
    return writeStatus(request, sizeof request);
}

std::uint32_t SrvCommit() {
    const Words<1> request{{proto::kWriteCommit}};
    return writeStatus(&request, sizeof request, -1);
}

std::uint32_t SrvSetUpdateDate(DayNumber day) {
    const Words<2> request{{proto::kWriteRaiseUpdateDay, static_cast<std::uint32_t>(day)}};
    return writeFlag(&request, sizeof request);
}

std::uint32_t SrvMarkNotTraded(std::uint16_t platz, DayNumber day, std::string_view text) {
    std::uint8_t request[22] = {};
    const std::uint32_t words[3] = {proto::kWriteMarkNotTraded, platz, static_cast<std::uint32_t>(day)};
    std::memcpy(request, words, sizeof words);
    text = text.substr(0, text.find('\0'));  // the record data end at the text's terminating zero
    std::memcpy(request + 12, text.data(), std::min<std::size_t>(text.size(), 10));
    return writeAnswered(request, sizeof request);
}

std::uint32_t SrvStartBackup(std::string_view directory) {
    std::uint8_t request[proto::kWriteBlockSize] = {};
    if (directory.size() > sizeof request - 8) return 0;
    const std::uint32_t words[2] = {proto::kWriteStartBackup, static_cast<std::uint32_t>(directory.size())};
    std::memcpy(request, words, sizeof words);
    std::memcpy(request + 8, directory.data(), directory.size());
    std::uint32_t status = 0;
    return writeCommand(request, 8 + directory.size(), 0, status) == Outcome::Answered ? 1 : 0;
}

std::uint32_t SrvWaitWrite() {
    detail::Connection& c = detail::connection();
    bool answered = false;
    std::uint32_t status = 0;
    {
        std::shared_lock lock(c.mutex);
        answered = c.connected && c.waitFor(*c.wrdy, proto::kReplyTimeoutMs);
        if (answered) status = c.word(proto::off::kWriteStatus);
    }
    if (!answered) {
        detail::reportTimeout(Outcome::NoReply);
        detail::setLastStatus(kResultNoReply);
        return kResultNoReply;
    }
    detail::setLastStatus(status);
    return status == proto::kStatusOk ? 1 : 0;
}

std::uint32_t SrvSetPriceDir(std::string_view directory) {
    std::uint8_t request[proto::kWriteBlockSize] = {};
    if (directory.size() + 1 > sizeof request - 4) return kResultNotSent;
    const std::uint32_t code = proto::kWriteSetPriceDir;
    std::memcpy(request, &code, sizeof code);
    std::memcpy(request + 4, directory.data(), directory.size());
    return writeAnswered(request, 4 + directory.size() + 1);
}

std::uint32_t SrvWritePing() {
    const Words<1> request{{proto::kWriteNop}};
    return writeAnswered(&request, sizeof request);
}

std::uint32_t SrvWriteReserved(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const Words<5> request{{proto::kWriteReserved, a, b, c, d}};
    return writeFlag(&request, sizeof request);
}

}  // namespace tessaro::client
