// The write commands: each takes its request fields from the write block at 68 and, where the
// command names one, writes the status at 64 (fields in protocol/commands.h).

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/command_channel.h"

namespace tessaro {

namespace off = protocol::off;
namespace cmd = protocol::cmd;

namespace {

void putWriteStatus(std::uint8_t* region, std::uint32_t status) {
    protocol::Field<std::uint32_t>{off::kWriteStatus}.put(region, status);
}

}  // namespace

bool CommandChannel::runWrite(std::uint32_t code) {
    std::uint8_t* const b = writeBlock_;
    std::uint8_t* const region = region_->data();
    auto setStatus = [region](std::uint32_t status) { putWriteStatus(region, status); };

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
            using C = cmd::WriteStoredRecord;
            const std::uint32_t key = C::Key.get(b);
            const std::uint32_t platz = C::Platz.get(b);
            note(lastKey_, key);
            if (!protocol::fitsPlatz(platz)) {  // no series can have it; never cut it down to another one's
                setStatus(protocol::kStatusBadRequest);
                return true;
            }
            const protocol::StoredBytes bytes = C::Record.get(b);
            store::DayRecord record{};
            static_assert(sizeof bytes == sizeof record);
            std::memcpy(&record, bytes.data(), sizeof record);
            setStatus(engine_.writeStoredRecord(key, static_cast<std::uint16_t>(platz), C::Day.get(b), record)
                          .code);
            return true;
        }

        case protocol::kWriteQuote: {
            using C = cmd::WriteQuote;
            const std::uint32_t key = C::Key.get(b);
            const std::uint32_t platz = C::Platz.get(b);
            note(lastKey_, key);
            if (!protocol::fitsPlatz(platz)) {
                setStatus(protocol::kStatusBadRequest);
                return true;
            }
            const protocol::Prices p = C::Quote.get(b);
            const store::Quote q{p.High, p.Open, p.Close, p.Low, p.Volume};
            setStatus(engine_.writeQuote(key, static_cast<std::uint16_t>(platz), C::Day.get(b), q).code);
            return true;
        }

        case protocol::kWriteStartBackup: {
            // The directory argument becomes the backup directory, then the backup starts.
            using C = cmd::WriteStartBackup;
            const std::uint32_t length = C::Length.get(b);
            if (length > C::Path.room(protocol::kWriteBlockSize)) {
                setStatus(protocol::kStatusBadRequest);
                return true;
            }
            setStatus(backupStarter_ ? backupStarter_(std::string(C::Path.get(b, length)))
                                     : protocol::kStatusNotAvailable);
            return true;
        }

        case protocol::kWriteRaiseUpdateDay:
            setStatus(engine_.raiseLastUpdateDay(cmd::WriteRaiseUpdateDay::Day.get(b)).code);
            return true;

        case protocol::kWriteSetPriceDir:
            switchPriceDirectory();
            return true;

        case protocol::kWriteMarkNotTraded: {
            using C = cmd::WriteMarkNotTraded;
            const std::uint32_t platz = C::Platz.get(b);
            if (!protocol::fitsPlatz(platz)) {
                setStatus(protocol::kStatusBadRequest);
                return true;
            }
            setStatus(
                engine_.markNotTraded(static_cast<std::uint16_t>(platz), C::Day.get(b), C::Values.get(b))
                    .code);
            return true;
        }

        default:  // not a write command (0 included): no reply, the client runs into its time-out
            return false;
    }
}

// Write 32: holds the read channel while the engine switches (no read starts meanwhile, unless the
// watchdog takes it back: the switch may wait long for a running backup), then lets it go again. The engine
// checks the target before it touches anything (an absolute path without "." or "..", an existing store
// directory) and opens the new store before it lets go of the current one: a refused or failed switch keeps
// the current store, and both channels stay open either way.
void CommandChannel::switchPriceDirectory() {
    std::uint8_t* const region = region_->data();
    std::string_view path;
    if (!cmd::WriteSetPriceDir::Path.getTerminated(writeBlock_, protocol::kWriteBlockSize, path) ||
        path.empty()) {
        putWriteStatus(region, protocol::kStatusBadRequest);
        return;
    }
    // While a read runs its client sets RIDL when it is done.
    const std::optional<protocol::Holder> held = holdIdle(*ridl_, off::kReadHolder);
    if (!held) {  // the server is ending: leave the store as it is
        putWriteStatus(region, protocol::kStatusNotAvailable);
        return;
    }
    putWriteStatus(region, engine_.switchDirectory(std::string(path)).code);
    letGoOfIdle(*ridl_, off::kReadHolder, *held);
}

}  // namespace tessaro
