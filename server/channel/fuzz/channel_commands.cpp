// Command blocks as any process of the user may write them into the channel: the read and write
// commands' handlers run on a real engine and store, one block after the other, as the channel's
// threads run them (CommandChannel::runBlock). Beyond the sanitizers' findings the target checks what
// the protocol promises: every read command is answered (a shut-down aside, which the target does not
// send: it ends the channel), a code that is no command leaves the status word as it was, and a write
// code that is no command gets no reply.
//
// Input: commands, each a byte (bit 0: write channel), a 16-bit little-endian length and that many
// bytes of block; at most 32 per input. The channel and its store live on from input to input (a
// commit writes to the store as a client's would) and are made anew every few thousand inputs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/command_channel.h"
#include "server/store_builder.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

constexpr int kInputsPerStore = 5000;
constexpr std::size_t kMaxCommands = 32;

bool isReadCode(std::uint32_t code) { return code <= protocol::kReadIndexKey && code % 4 == 0; }

bool isWriteCode(std::uint32_t code) {
    return code >= protocol::kWriteNop && code <= protocol::kWriteMarkNotTraded && code % 4 == 0;
}

class Server {
  public:
    Server() {
        dir_ = fs::temp_directory_path() / ("tessaro-fuzz-channel-" + std::to_string(::getpid()));
        ::setenv("TESSARO_IPC", ("fuzz-channel-" + std::to_string(::getpid())).c_str(), 1);
    }
    ~Server() { stop(); }

    CommandChannel& channel() {
        if (!channel_ || ++inputs_ > kInputsPerStore) restart();
        return *channel_;
    }
    std::uint8_t* region() const { return region_; }

  private:
    void stop() {
        channel_.reset();
        engine_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void restart() {
        stop();
        inputs_ = 0;
        fs::create_directories(dir_);
        if (!createStore(dir_, SystemClock::instance().currentYear()).ok()) std::abort();
        engine_ = std::make_unique<StoreEngine>();
        channel_ = std::make_unique<CommandChannel>(*engine_);
        channel_->setTermIfNoClient(false);
        if (!channel_->start(dir_.string() + "/").ok()) std::abort();
        region_ = reader_.attach();
    }

    // The region as a client sees it, to look at the status words.
    struct RegionView {
        std::unique_ptr<SharedRegion> region;
        std::uint8_t* attach() {
            region = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize);
            if (!region) std::abort();
            return region->data();
        }
    } reader_;
    fs::path dir_;
    std::unique_ptr<StoreEngine> engine_;
    std::unique_ptr<CommandChannel> channel_;
    std::uint8_t* region_ = nullptr;
    int inputs_ = 0;
};

std::uint32_t word(const std::uint8_t* region, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, region + offset, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    CommandChannel& channel = server.channel();
    const std::uint8_t* const region = server.region();
    std::size_t at = 0;
    for (std::size_t n = 0; n < kMaxCommands && at + 3 <= size; ++n) {
        const bool write = (data[at] & 1) != 0;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const std::span<const std::uint8_t> block(data + at + 3, length);
        at += 3 + length;
        std::uint32_t code = 0;
        std::memcpy(&code, block.data(), std::min<std::size_t>(length, 4));
        if (!write && code == protocol::kReadShutdown) continue;

        const std::size_t statusAt = write ? protocol::off::kWriteStatus : protocol::off::kReadStatus;
        const std::uint32_t before = word(region, statusAt);
        const bool answered =
            channel.runBlock(write ? CommandChannel::Side::Write : CommandChannel::Side::Read, block);
        if (!write && !answered) std::abort();                     // every read is answered
        if (write && answered != isWriteCode(code)) std::abort();  // a non-command gets no reply
        const bool command = write ? isWriteCode(code) : isReadCode(code);
        if (!command && word(region, statusAt) != before) std::abort();  // nor a status
    }
    return 0;
}
