// The store as it may lie on a disk: files damaged in any way, a journal torn or foreign. The input
// holds the files of a store (index, current and previous year, journal) and a short list of
// operations; the engine opens the store, reads, writes one batch and commits, and opens it again.
//
// Beyond the sanitizers' findings, the target checks what the engine promises:
//   - a store that refuses writes (and whose open changed nothing) is left byte for byte as it was;
//   - a commit the engine accepted leaves a store that opens again without any finding, takes writes
//     and holds what was written.
//
// Input: four files, each as a 32-bit little-endian length and its bytes (0000.IND, 2026.DAT,
// 2025.DAT, xxxx.JNL), then operations of 8 bytes: a code, an entry number (16-bit), a Platz
// (8-bit), a day number within the year (16-bit) and a value (16-bit).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/store_engine.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

constexpr int kYear = 2026;
constexpr std::size_t kMaxFile = 1 << 20;
constexpr std::size_t kMaxOps = 24;
const char* const kNames[] = {"0000.IND", "2026.DAT", "2025.DAT", "xxxx.JNL"};

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tessaro-fuzz-store-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    std::uint32_t u32() {
        std::uint32_t v = 0;
        const std::size_t n = left < 4 ? left : 4;
        std::memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        n = n < left ? n : left;
        std::vector<std::uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

struct Op {
    std::uint8_t code;
    std::uint16_t entry;
    std::uint8_t platz;
    std::uint16_t day;
    std::uint16_t value;
};

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::uint8_t>> snapshot(const fs::path& dir) {
    std::vector<std::vector<std::uint8_t>> all;
    for (const char* name : kNames) all.push_back(readFile(dir / name));
    return all;
}

DayNumber dayOfYear(std::uint16_t n) { return dayFromDate(kYear, 1, 1) + n % 365; }

// Reads whatever the operation names; the results only have to come back without harm.
void read(const StoreEngine& e, const Op& op) {
    const std::uint32_t key = e.keyOfEntry(op.entry);
    const DayNumber day = dayOfYear(op.day);
    store::Quote q{};
    store::DayRecord r{};
    DayNumber last = 0;
    std::uint32_t places[16];
    std::uint32_t count = 0;
    protocol::DayQuote days[40];
    std::uint32_t values[40];
    std::uint32_t max = 0, min = 0;
    protocol::SeriesHeader header{};
    const std::uint32_t n = 1 + op.value % 40;
    const std::uint32_t slot = 11 * (op.value % 300);
    switch (op.code % 6) {
        case 0:
            (void)e.readDayQuote(key, op.platz, day, q);
            break;
        case 1:
            (void)e.readLastQuote(key, op.platz, last, q);
            (void)e.readStoredRecord(key, op.platz, day, r);
            break;
        case 2:
            (void)e.readSeries(key, op.platz, n, op.day % 3, slot, header, std::span(days, n));
            break;
        case 3:
            (void)e.readFieldSeries(key, op.platz, n, op.day % 3, slot, 2 * (op.day % 5), max, min,
                                    std::span(values, n));
            break;
        case 4:
            (void)e.readPlaces(key, places, count);
            (void)e.placeLastDay(op.platz, last);
            break;
        default: {
            store::BlockHeader h{};
            (void)e.readBlockHeader(op.entry, h);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = scratch();
    Reader in{data, size};
    for (const char* name : kNames) {
        const std::size_t length = in.u32() % kMaxFile;
        const std::vector<std::uint8_t> bytes = in.bytes(length);
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<Op> ops;
    while (in.left >= 8 && ops.size() < kMaxOps) {
        const std::vector<std::uint8_t> b = in.bytes(8);
        ops.push_back({b[0], static_cast<std::uint16_t>(b[1] | b[2] << 8), b[3],
                       static_cast<std::uint16_t>(b[4] | b[5] << 8),
                       static_cast<std::uint16_t>(b[6] | b[7] << 8)});
    }
    const auto before = snapshot(dir);

    FixedClock clock(dayFromDate(kYear, 12, 30));
    StoreEngine e(clock);
    e.setPrefaultWorkFile(false);
    if (!e.open(dir.string()).ok()) return 0;
    const bool refused = !e.writeRefusal().ok();
    const bool changedByOpen = e.recovery() == Recovery::Replayed || e.recovery() == Recovery::Discarded;
    for (const Op& op : ops) read(e, op);

    // One batch: the operations with an odd code write a quote (to an existing series or a new one).
    bool wrote = false;
    std::uint32_t lastKey = 0;
    std::uint16_t lastPlatz = 0;
    DayNumber lastDay = 0;
    store::Quote lastQuote{};
    for (const Op& op : ops) {
        if ((op.code & 1) == 0) continue;
        const std::uint32_t key = (op.code & 2) != 0 ? 900000u + op.entry : e.keyOfEntry(op.entry);
        const auto platz = static_cast<std::uint16_t>(1 + op.platz % 8);
        const DayNumber day = dayOfYear(op.day);
        const store::Quote q{op.value + 10u, op.value + 5u, op.value + 7u, op.value + 1u, op.value};
        const StoreStatus st = e.writeQuote(key, platz, day, q);
        if (refused && st.ok()) std::abort();  // a refused store takes no write
        if (st.ok()) {
            wrote = true;
            lastKey = key;
            lastPlatz = platz;
            lastDay = day;
            lastQuote = q;
        }
    }
    const StoreStatus committed = e.commit();
    if (refused && committed.ok() && wrote) std::abort();
    e.close();

    if (refused) {
        if (!changedByOpen && snapshot(dir) != before) std::abort();
        return 0;
    }
    if (!committed.ok()) return 0;
    // An accepted commit leaves a sound store.
    if (!e.open(dir.string()).ok() || e.consistencyFailure() != 0 || !e.writeRefusal().ok()) std::abort();
    // The last write of the batch is what its slot holds.
    if (wrote) {
        store::Quote q{};
        if (!e.readDayQuote(lastKey, lastPlatz, lastDay, q).ok()) std::abort();
        if (q != store::decodeRecord(store::encodeQuote(lastQuote))) std::abort();
    }
    return 0;
}
