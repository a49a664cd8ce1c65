// A package and its index as a host may send them: the first two bytes give the length of the
// package part (modulo what is there), the rest is the index. Whatever they hold, the pairing must
// keep to its promises: a record only with a whole entry of its own, never one for Platz 0, each
// record's bytes those of the package at its position, every day record and entry accounted for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fetch/package_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro::fetch;
    if (size < 2) return 0;
    const std::size_t rest = size - 2;
    const std::size_t split = rest == 0 ? 0 : (static_cast<std::size_t>(data[0]) | data[1] << 8) % (rest + 1);
    const std::span<const std::uint8_t> package(data + 2, split);
    const std::span<const std::uint8_t> index(data + 2 + split, rest - split);

    if (checkPackage(package.size()) != PackageFault::None) return 0;
    const auto serial = packageSerial(package);
    if (!serial) std::abort();
    const std::string name = indexFileName(*serial, "FFM");
    if (name.size() < 8 || name.find('/') != std::string::npos) std::abort();

    const PackagePairing p = pairPackage(package, index);
    const std::size_t entries = index.size() / kIndexRecordSize;
    const std::size_t indexEntries = entries == 0 ? 0 : entries - 1;
    if (p.dayRecords != packageRecordCount(package.size()) - 1) std::abort();
    if (p.records.size() > p.dayRecords || p.records.size() > indexEntries) std::abort();
    if (p.records.size() + p.refused < p.dayRecords || p.records.size() + p.refused < indexEntries)
        std::abort();
    // Records keep package order and come from whole entries at their own positions.
    std::size_t at = 1;
    for (const PackageRecord& r : p.records) {
        if (r.platz == 0) std::abort();
        while (at <= indexEntries && index[at * kIndexRecordSize + 4] == 0) ++at;
        if (at > indexEntries) std::abort();
        const std::uint8_t* e = index.data() + at * kIndexRecordSize;
        const std::uint32_t wkn = e[0] | e[1] << 8 | e[2] << 16 | static_cast<std::uint32_t>(e[3]) << 24;
        if (r.wkn != wkn || r.platz != e[4]) std::abort();
        if (std::memcmp(r.stored.data(), package.data() + at * kPackageRecordSize, kPackageRecordSize) != 0)
            std::abort();
        ++at;
    }
    return 0;
}
