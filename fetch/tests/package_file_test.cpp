// Names and the reading of packages and index files.
#include "fetch/package_file.h"

#include <gtest/gtest.h>

#include "fetch_fixture.h"

namespace tessaro::fetch {
namespace {

// The test expects days padded with zeros to five digits (735 becomes 00735FFM.DAT) and a
// six-digit day (100000) to give an empty name. Index names keep the day unpadded (7FFM.IND).
TEST(PackageNames, ComeFromDayAndSuffixAlone) {
    EXPECT_EQ(packageFileName(45735, "FFM"), "45735FFM.DAT");
    EXPECT_EQ(packageFileName(735, "FFM"), "00735FFM.DAT");
    EXPECT_EQ(packageFileName(100000, "FFM"), "");
    EXPECT_EQ(indexFileName(7, "FFM"), "7FFM.IND");
    EXPECT_EQ(indexFileName(65535, "HAM"), "65535HAM.IND");
    // Each of these suffixes is refused, and a refused suffix gives an empty package name and an
    // empty index name alike: empty, four letters, path and dot characters, a space, non-ASCII
    // bytes.
    for (const char* bad : {"", "ABCD", "../", "F/M", "F.M", "F M", "\xc3\xbc"}) {
        EXPECT_FALSE(isValidSuffix(bad)) << bad;
        EXPECT_EQ(packageFileName(45735, bad), "") << bad;
        EXPECT_EQ(indexFileName(7, bad), "") << bad;
    }
    EXPECT_EQ(packageDay("45735FFM.DAT"), 45735);
    // A name whose day part holds a non-digit has no day.
    EXPECT_EQ(packageDay("4573xFFM.DAT"), std::nullopt);
    EXPECT_EQ(packageSuffix("45735FFM.DAT"), "FFM");
}

// Views the string's own bytes without copying, so the string must outlive the span. Each case
// keeps its strings alive for the whole pass of the loop.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PackagePairing, WritesOnlyRecordsWithAWholeEntryOfTheirOwn) {
    using test::TestRecord;
    // Each triple is a wkn, its entry's place and the value storedBytes builds the record's bytes
    // from. Records 1 and 3 share place 10.
    const std::vector<TestRecord> three = {{1, 10, 11}, {2, 12, 22}, {3, 10, 33}};
    const std::string package = test::packageBytes(9, three);
    const std::string index = test::indexBytes(three);
    struct Case {
        const char* name;
        std::string package, index;
        std::vector<std::uint32_t> wkns;
        // Counts records that found no whole entry with a nonzero place. A package holding no
        // records ("header only") refuses none.
        std::size_t refused;
    } cases[] = {
        {"matching", package, index, {1, 2, 3}, 0},
        {"index short", package, index.substr(0, 10), {1}, 2},
        {"index cut inside an entry", package, index.substr(0, 18), {1, 2}, 1},
        {"index long", package.substr(0, 22), index, {1}, 2},
        {"package cut inside a record", package.substr(0, 30), index, {1}, 2},
        {"no index", package, "", {}, 3},
        {"header only", package.substr(0, 11), index.substr(0, 5), {}, 0},
        {"place 0", package, test::indexBytes({{1, 10, 0}, {2, 0, 0}, {3, 10, 0}}), {1, 3}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(checkPackage(c.package.size()), PackageFault::None) << c.name;
        const PackagePairing p = pairPackage(bytes(c.package), bytes(c.index));
        std::vector<std::uint32_t> wkns;
        for (const PackageRecord& r : p.records) wkns.push_back(r.wkn);
        EXPECT_EQ(wkns, c.wkns) << c.name;
        EXPECT_EQ(p.refused, c.refused) << c.name;
    }
    // Each record keeps its bytes and its entry's place.
    const PackagePairing p = pairPackage(bytes(package), bytes(index));
    EXPECT_EQ(p.records[1].platz, 12);
    EXPECT_EQ(p.records[1].stored, test::storedBytes(22));
    EXPECT_EQ(packageSerial(bytes(package)), 9);
}

TEST(PackageCheck, RefusesWhatCannotBeAPackage) {
    EXPECT_EQ(checkPackage(0), PackageFault::NoHeader);
    EXPECT_EQ(checkPackage(10), PackageFault::NoHeader);
    EXPECT_EQ(checkPackage(11), PackageFault::None);
    EXPECT_EQ(checkPackage(kMaxPackageBytes + 10), PackageFault::None);  // the rest of a record
    // One byte past the allowance for a trailing record is too large.
    EXPECT_EQ(checkPackage(kMaxPackageBytes + 11), PackageFault::TooLarge);
    EXPECT_EQ(packageRecordCount(1000), 90u);
}

}  // namespace
}  // namespace tessaro::fetch
