// The write commands: each takes its request from the write block at 68 and, where the command names
// one, writes the status at 64. Offsets are relative to the block.

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "block_fields.h"
#include "protocol/channel.h"
#include "server/command_channel.h"

namespace tessaro {

using namespace channel_detail;
namespace off = protocol::off;

namespace {

// A zero-terminated path inside the block from `at`; false when the block holds no terminator.
bool blockPath(const std::uint8_t* block, std::size_t at, std::string& out) {
    const auto* begin = reinterpret_cast<const char*>(block + at);
    const void* nul = std::memchr(begin, 0, protocol::kWriteBlockSize - at);
    if (!nul) return false;
    out.assign(begin, static_cast<const char*>(nul));
    return true;
}

}  // namespace

bool CommandChannel::runWrite(std::uint32_t code) {
    std::uint8_t* const b = writeBlock_;
    std::uint8_t* const region = region_->data();
    auto setStatus = [region](std::uint32_t status) { put32(region, off::kWriteStatus, status); };
    const std::uint32_t key = get32(b, 4);

    switch (code) {
        case protocol::kWriteNop:
        case protocol::kWriteReserved:
            return true;

        case protocol::kWriteBegin:
            setStatus(engine_.beginTransaction().code);
            return true;

        case protocol::kWriteCommit:  // answered when the commit is complete, however long it takes
            setStatus(engine_.endTransaction().code);
            return true;

        case protocol::kWriteStoredRecord: {
            note(lastKey_, key);
            store::DayRecord record{};
            std::memcpy(&record, b + 16, sizeof record);
            setStatus(engine_.writeStoredRecord(key, get16(b, 8), getDay(b, 12), record).code);
            return true;
        }

        case protocol::kWriteQuote: {
            note(lastKey_, key);
            const std::uint32_t platz = get32(b, 8);
            if (platz > 0xFFFF) {  // no series can have it; never cut it down to another one's
                setStatus(store::kStatusBadRequest);
                return true;
            }
            const store::Quote q{get32(b, 16), get32(b, 20), get32(b, 24), get32(b, 28), get32(b, 32)};
            setStatus(engine_.writeQuote(key, static_cast<std::uint16_t>(platz), getDay(b, 12), q).code);
            return true;
        }

        case protocol::kWriteStartBackup: {
            // The directory argument becomes the backup directory first. This server has no backup
            // thread: a backup that runs (started otherwise) gives 60000, else the command is refused.
            const std::uint32_t length = get32(b, 4);
            if (length > protocol::kWriteBlockSize - 8) {
                setStatus(store::kStatusBadRequest);
                return true;
            }
            StoreSettings settings = engine_.settings();
            settings.backupDir.assign(reinterpret_cast<const char*>(b + 8), length);
            engine_.setSettings(settings);
            setStatus(engine_.backupRunning() ? protocol::kStatusBackupRunning
                                              : protocol::kStatusNotAvailable);
            return true;
        }

        case protocol::kWriteRaiseUpdateDay:
            setStatus(engine_.raiseLastUpdateDay(getDay(b, 4)).code);
            return true;

        case protocol::kWriteSetPriceDir:
            switchPriceDirectory();
            return true;

        case protocol::kWriteMarkNotTraded: {
            const std::uint32_t platz = get32(b, 4);
            std::array<std::uint8_t, 10> values{};
            std::memcpy(values.data(), b + 12, values.size());
            setStatus(
                platz > 0xFFFF
                    ? protocol::kStatusOk
                    : engine_.markNotTraded(static_cast<std::uint16_t>(platz), getDay(b, 8), values).code);
            return true;
        }

        default:  // not a write command (0 included): no reply, the client runs into its time-out
            return false;
    }
}

// Write 32: closes both channels, reopens the store in the new directory and opens the read channel
// again only when that worked (the write thread sets WIDL after the reply in any case).
void CommandChannel::switchPriceDirectory() {
    std::uint8_t* const region = region_->data();
    std::string dir;
    if (!blockPath(writeBlock_, 4, dir) || dir.empty()) {
        put32(region, off::kWriteStatus, store::kStatusBadRequest);
        return;
    }
    // Take RIDL so no read starts; while a read runs its thread sets RIDL when it is done. After a
    // failed switch the read channel is closed already and RIDL never comes.
    bool readIdle = readClosedBySwitch_ || ridl_->wait(channel::kIdleGrabMs);
    while (!readIdle) {
        if (stopping_ || readStopped_) {  // the server is ending: leave the store as it is
            put32(region, off::kWriteStatus, protocol::kStatusNotAvailable);
            return;
        }
        readIdle = ridl_->wait(channel::kIdleGrabMs);
    }
    widl_->reset();
    ridl_->reset();
    engine_.close();
    const StoreStatus opened = engine_.open(dir);
    put32(region, off::kWriteStatus, opened.code);
    readClosedBySwitch_ = !opened.ok();
    if (opened.ok()) ridl_->set();  // on failure the read channel stays closed
}

}  // namespace tessaro
