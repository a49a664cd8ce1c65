/*
 * Tests the kursdb command line through runKursdb on a temporary store directory. The cases cover
 * refused command lines with their exit codes and messages, creating a store and adding a year,
 * info and dump on damaged stores, cutting the day packages of one place, and the exit codes of
 * the built program. Refused lines are checked by comparing the index and year file bytes before
 * and after. Written packages are read back and paired with their index through the fetch package
 * functions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fetch/package_file.h"
#include "kursdb_cli.h"
#include "testing/store_fixture.h"

namespace tessaro {
namespace {

using testing::TempStoreDir;

class Kursdb : public TempStoreDir {
  protected:
    // Both streams are emptied before each call, so the assertions see only the output of this
    // run.
    int run(std::vector<std::string> args) {
        out.str({});
        err.str({});
        return runKursdb(args, out, err);
    }
    std::ostringstream out, err;
};

TEST_F(Kursdb, RefusesBadCommandLines) {
    // Every case runs against this one store. The bytes of its index and 2026 file are kept to
    // show afterwards that no refused line changed them.
    ASSERT_EQ(run({"create", dir.string(), "2026"}), kKursdbOk) << err.str();
    const auto indexBefore = indexBytes();
    const auto yearBefore = yearBytes(2026);
    const std::string d = dir.string();
    const std::string missing = (dir / "nothere").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // The second create of 2026 fails because the store made above already holds that year's file.
    // The WKN "-1" is refused just like "abc".
    const Case cases[] = {
        {{}, kKursdbUsage, "no command"},
        {{"frobnicate"}, kKursdbUsage, "unknown command"},
        {{"create"}, kKursdbUsage, "needs DIR and YEAR"},
        {{"create", d, "20x6"}, kKursdbUsage, "must be a number"},
        {{"create", d, "2026", "--older"}, kKursdbUsage, "needs a value"},
        {{"create", d, "2026", "--older", "two"}, kKursdbUsage, "needs a number"},
        {{"create", d, "2026", "--bogus", "1"}, kKursdbUsage, "unknown option"},
        {{"create", missing, "2026"}, kKursdbFailed, "no such directory"},
        {{"create", d, "2026"}, kKursdbFailed, "exists already"},
        {{"create", d, "2079"}, kKursdbFailed, "outside 1900..2078"},
        {{"create", d, "2030", "--older", "9"}, kKursdbFailed, "older years must be"},
        {{"new-year", d}, kKursdbUsage, "needs DIR and YEAR"},
        {{"new-year", d, "2026"}, kKursdbFailed, "exists already"},
        {{"new-year", d, "2028"}, kKursdbFailed, "current year is 2026"},
        {{"new-year", missing, "2027"}, kKursdbFailed, "no such directory"},
        {{"info"}, kKursdbUsage, "needs DIR"},
        {{"info", missing}, kKursdbFailed, "no such directory"},
        {{"dump", d, "abc", "1"}, kKursdbUsage, "WKN must be"},
        {{"dump", d, "-1", "1"}, kKursdbUsage, "WKN must be"},
        {{"dump", d, "1", "70000"}, kKursdbUsage, "PLATZ must be"},
        {{"dump", d, "1", "1", "--year", "x"}, kKursdbUsage, "--year needs"},
        {{"dump", d, "1", "1"}, kKursdbFailed, "no series 1 at Platz 1"},
        {{"dump", d, "1", "1", "--year", "2020"}, kKursdbFailed, "no year file 2020"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run(c.args), c.code) << line;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << line << "-> " << err.str();
    }
    // No refused line may touch the index or the 2026 file, and the new-year cases must not leave
    // a 2027 file behind.
    EXPECT_EQ(indexBytes(), indexBefore);
    EXPECT_EQ(yearBytes(2026), yearBefore);
    EXPECT_FALSE(std::filesystem::exists(yearFilePath(dir, 2027)));
}

TEST_F(Kursdb, CreateNewYearInfoAndHelp) {
    ASSERT_EQ(run({"create", dir.string(), "2025", "--older", "1"}), kKursdbOk) << err.str();
    ASSERT_EQ(run({"new-year", dir.string(), "2026"}), kKursdbOk) << err.str();
    ASSERT_EQ(run({"info", dir.string()}), kKursdbOk) << err.str();
    // Years are listed newest first.
    EXPECT_NE(out.str().find("years: 2026 2025 2024 2023"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("entries: 0"), std::string::npos);
    EXPECT_NE(out.str().find("consistency: ok"), std::string::npos);
    ASSERT_EQ(run({"--help"}), kKursdbOk);
    for (const char* word : {"create DIR YEAR", "new-year DIR YEAR", "info DIR", "dump DIR WKN PLATZ"})
        EXPECT_NE(out.str().find(word), std::string::npos) << word;
}

// info and dump on damaged stores report what they find and never read past a file.
TEST_F(Kursdb, DamagedStoresAreReportedNotCrashedOn) {
    struct Case {
        const char* what;
        // The value 0 selects the index file; any other value names the year whose file is cut.
        int year;  // 0: the index
        std::uintmax_t size;
        const char* infoSays;
    };
    // The third case cuts the index to 48 + 16 * 2 + 5 = 85 bytes.
    const Case cases[] = {
        {"empty index", 0, 0, "consistency: 510000"},
        {"index cut inside its header", 0, 20, "consistency: 510000"},
        {"index cut inside its entries", 0, 48 + 16 * 2 + 5, "consistency: 510000"},
        {"current year cut inside its slot table", 2026, 500, "consistency: 520000"},
        {"empty current year", 2026, 0, "consistency: 520000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh directory holding a one-day history of WKN 4711 at Platz
        // 3, so the cut is the only difference between cases.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        ASSERT_TRUE(createStore(dir, 2026).ok());
        const HistoryQuote q{dayFromDate(2025, 6, 2), 100, 100, 100, 100, 1};
        ASSERT_TRUE(writeHistory(dir, 4711, 3, std::span(&q, 1)).ok());
        std::filesystem::resize_file(c.year == 0 ? indexFilePath(dir) : yearFilePath(dir, c.year), c.size);
        // info must still succeed and report the damage as its consistency code. dump may succeed
        // or fail, but must return one of those two codes, and new-year must refuse.
        EXPECT_EQ(run({"info", dir.string()}), kKursdbOk) << err.str();
        EXPECT_NE(out.str().find(c.infoSays), std::string::npos) << out.str();
        const int dumped = run({"dump", dir.string(), "4711", "3"});
        EXPECT_TRUE(dumped == kKursdbOk || dumped == kKursdbFailed);
        EXPECT_FALSE(run({"new-year", dir.string(), "2027"}) == kKursdbOk)
            << "a damaged store gets no new year";
    }
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Day packages of one place, as the web import reads them back: every record of the place on its
// day, the other place's left out, a new serial and index where the set of series changes.
TEST_F(Kursdb, PackagesCutAPlaceOutOfTheStore) {
    ASSERT_TRUE(createStore(dir, 2026).ok());
    // Five consecutive days starting 5 January 2026. The values 1000..1004 of WKN 500 let each
    // package be matched to its day.
    const DayNumber monday = dayFromDate(2026, 1, 5);
    std::vector<HistoryQuote> five, three, other;
    for (DayNumber d = monday; d < monday + 5; ++d) {
        const auto close = static_cast<std::uint32_t>(1000 + d - monday);
        five.push_back({d, close, close, close, close, 10});
        // WKN 400 has only the first three days, so on the fourth day its record drops out and the
        // set of series changes.
        if (d < monday + 3) three.push_back({d, close + 1, close + 1, close + 1, close + 1, 10});
        other.push_back({d, 5, 5, 5, 5, 5});
    }
    ASSERT_TRUE(writeHistory(dir, 500, 10, five).ok());
    ASSERT_TRUE(writeHistory(dir, 400, 10, three).ok());  // stops on Wednesday
    // WKN 450 is stored at Platz 12 and must not appear in the packages of Platz 10.
    ASSERT_TRUE(writeHistory(dir, 450, 12, other).ok());
    const std::filesystem::path outDir = dir / "pakete";
    std::filesystem::create_directory(outDir);
    const std::string d = dir.string(), o = outDir.string();

    // The date range is wider than the data; only the five days that have records give packages.
    ASSERT_EQ(run({"packages", d, "10", "03.01.2026", "09.01.2026", o, "--suffix", "FFM", "--serial", "41"}),
              kKursdbOk)
        << err.str();
    EXPECT_NE(out.str().find("5 packages"), std::string::npos) << out.str();
    for (DayNumber day = monday; day < monday + 5; ++day) {
        const auto package = fileBytes(outDir / fetch::packageFileName(day, "FFM"));
        ASSERT_EQ(fetch::checkPackage(package.size()), fetch::PackageFault::None);
        const std::uint16_t serial = *fetch::packageSerial(package);
        // Serial 41 covers the three days with both series. The change to WKN 500 alone opens
        // serial 42.
        EXPECT_EQ(serial, day < monday + 3 ? 41 : 42);
        const auto index = fileBytes(outDir / fetch::indexFileName(serial, "FFM"));
        const fetch::PackagePairing p = fetch::pairPackage(package, index);
        EXPECT_EQ(p.refused, 0u);
        ASSERT_EQ(p.records.size(), day < monday + 3 ? 2u : 1u);
        // The last record is WKN 500, since 400 sorts before it.
        EXPECT_EQ(p.records.back().wkn, 500u);  // ordered by WKN
        EXPECT_EQ(p.records.back().platz, 10);
        // Bytes 4 and 5 of the stored record, read little endian, hold the value written for that
        // day: 1000 plus the day's offset from Monday.
        EXPECT_EQ(p.records.back().stored[4] | p.records.back().stored[5] << 8, 1000 + day - monday);
    }
    EXPECT_TRUE(std::filesystem::exists(outDir / "dummy.txt"));
    // There is no third serial, so the index files stop at 42.
    EXPECT_FALSE(std::filesystem::exists(outDir / "43FFM.IND"));

    // Nothing is overwritten, and what cannot name a file or a place is refused.
    EXPECT_EQ(run({"packages", d, "10", "05.01.2026", "05.01.2026", o, "--suffix", "FFM"}), kKursdbFailed);
    EXPECT_NE(err.str().find("exists already"), std::string::npos);
    // Each of these lines is a usage error: a suffix that is not one to three letters or digits,
    // Platz 0 and 256, FROM after TO, and a line with only four positional arguments.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"packages", d, "10", "05.01.2026", "05.01.2026", o, "--suffix", "../"},
          {"packages", d, "0", "05.01.2026", "05.01.2026", o, "--suffix", "FFM"},
          {"packages", d, "256", "05.01.2026", "05.01.2026", o, "--suffix", "FFM"},
          {"packages", d, "10", "09.01.2026", "05.01.2026", o, "--suffix", "FFM"},
          {"packages", d, "10", "05.01.2026", o, "--suffix", "FFM"}})
        EXPECT_EQ(run(bad), kKursdbUsage) << bad[2] << " " << bad.back();
}

// The program itself: exit codes reach the shell.
TEST_F(Kursdb, ProgramExitCodes) {
    // Skipped unless TESSARO_BIN names the directory of the built binaries.
    const char* bin = std::getenv("TESSARO_BIN");
    if (bin == nullptr) GTEST_SKIP() << "TESSARO_BIN not set";
    const std::string kursdb = (std::filesystem::path(bin) / "kursdb").string();
    const std::string quiet = " >/dev/null 2>&1";
    // --help checks the raw system() status for 0. The other calls unpack it with WEXITSTATUS and
    // expect 0 for success, 1 for the existing year and 2 for the usage error.
    EXPECT_EQ(std::system((kursdb + " --help" + quiet).c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((kursdb + " create '" + dir.string() + "' 2026" + quiet).c_str())), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((kursdb + " create '" + dir.string() + "' 2026" + quiet).c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((kursdb + " create" + quiet).c_str())), 2);
}

}  // namespace
}  // namespace tessaro
