// The store check against a store with history in three years, damaged one way at a time.
#include <gtest/gtest.h>

#include <functional>

#include "history_test_support.h"

namespace tessaro::history_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixture starts every test from the same small store with history in three year files, and
// hands the cases a helper that rewrites one file in place.
class StoreCheck : public testing::TempStoreDir {
  protected:
    // createStore(dir, 2026, 1) yields the year files 2024 to 2026 (with 2 it yields 2023 to
    // 2026), so each imported date below falls into an existing year file.
    void SetUp() override {
        ASSERT_TRUE(createStore(dir, 2026, 1).ok());
        std::string csv = "WKN;Platz;Datum;Kurs\n";
        for (const char* row :
             {"100;1;02.05.2024;1", "100;1;05.01.2026;1", "200;1;05.01.2026;1", "300;2;03.03.2025;1"})
            csv += std::string(row) + "\n";
        FixedClock clock(dayFromDate(2026, 6, 15));
        ASSERT_TRUE(importTexts(dir, clock, {csv}).result.ok());
    }

    // The whole file is read, changed in memory and written back truncated, so a change may also
    // shrink it, as the short-year case does.
    void patch(const std::filesystem::path& path, const std::function<void(Bytes&)>& change) {
        Bytes b = bytesOf(path);
        change(b);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Offset of index entry i's field.
    static std::size_t entryAt(std::size_t i, std::size_t field) {
        // Index entries are fixed-size records after the index header; entry 3 is the one for
        // series 200/1.
        return store::kIndexEntriesOffset + i * store::kIndexEntrySize + field;
    }
};

TEST_F(StoreCheck, FindsEachKindOfDamage) {
    // Index order: 1/0, 2/0, 100/1, 200/1, 300/2; blocks in that order of creation: 100/1, 1/0,
    // 200/1, 300/2, 2/0.
    const StoreCheckReport clean = checked(dir);
    // The undamaged store must check clean first; otherwise a case below could pass on a fault
    // that was there before its damage.
    ASSERT_TRUE(clean.clean()) << problems(clean);
    // Five blocks, one for each of the five index entries named above.
    EXPECT_EQ(clean.blocksTested, 5u);

    const auto idx = indexFilePath(dir);
    const auto y2026 = yearFilePath(dir, 2026), y2024 = yearFilePath(dir, 2024);
    // In 2026 the first block belongs to series 100/1, the first one created.
    const std::size_t block0 = store::kFirstBlockOffset;
    using Field = std::uint32_t StoreCheckReport::*;
    // Each case damages one file one way and names the report counter that must rise for it.
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::function<void(Bytes&)> damage;
        Field counter;
    } const cases[] = {
        {"a block of this year names a series without entry", y2026,
         [&](Bytes& b) { store::store32(b.data() + block0, 999); }, &StoreCheckReport::orphanBlocks},
        {"an entry names another series' block", idx,
         [&](Bytes& b) { store::store32(b.data() + entryAt(3, store::kEntBlockOffset), block0); },
         &StoreCheckReport::orphanEntries},
        {"an entry names an offset past the file", idx,
         [&](Bytes& b) { store::store32(b.data() + entryAt(3, store::kEntBlockOffset), 0x7FFFFF00); },
         &StoreCheckReport::orphanEntries},
        {"an older block of no series", y2024, [&](Bytes& b) { store::store32(b.data() + block0, 999); },
         &StoreCheckReport::orphanBlocks},
        {"an older year too short for a series of that year", y2024, [&](Bytes& b) { b.resize(block0); },
         &StoreCheckReport::missingBlocks},
        {"an end marker overwritten", y2024,
         [&](Bytes& b) { store::store32(b.data() + block0 + store::kMaxLastSlot + 11, 0); },
         &StoreCheckReport::damagedBlocks},
        {"a place counting one series too many", idx,
         [&](Bytes& b) { store::store16(b.data() + entryAt(0, store::kEntCount), 3); },
         &StoreCheckReport::placeMismatches},
        {"two entries swapped", idx,
         [&](Bytes& b) {
             // Swaps entries 2 and 3 (100/1 and 200/1) whole, so only the index's key order is
             // broken.
             std::swap_ranges(b.begin() + entryAt(2, 0), b.begin() + entryAt(3, 0),
                              b.begin() + entryAt(3, 0));
         },
         &StoreCheckReport::indexOrder},
    };
    // Each case puts the pristine bytes back afterwards, so every check sees exactly one damage.
    for (const Case& c : cases) {
        const Bytes pristine = bytesOf(c.file);
        patch(c.file, c.damage);
        const StoreCheckReport r = checked(dir);
        EXPECT_GT(r.*(c.counter), 0u) << c.what << "\n" << problems(r);
        EXPECT_FALSE(r.clean()) << c.what;
        EXPECT_FALSE(r.problems.empty()) << c.what;
        patch(c.file, [&](Bytes& b) { b = pristine; });
    }

    // A set commit flag turns into consistency failure 500000; it is cleared again before the next
    // check.
    patch(idx, [](Bytes& b) { store::store16(b.data() + store::kHdrCommitFlag, 1); });
    EXPECT_EQ(checked(dir).consistencyFailure, 500000);
    patch(idx, [](Bytes& b) { store::store16(b.data() + store::kHdrCommitFlag, 0); });
    // An import journal in the directory, whatever its content, is reported as a pending import.
    std::ofstream(dir / "import.jnl") << "x";
    EXPECT_TRUE(checked(dir).importPending);
}

}  // namespace
}  // namespace tessaro::history_test
