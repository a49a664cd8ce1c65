// Host answers are outside input: each damaged or odd answer gets its log code and message, and no
// record is ever written for another series or day.
#include <cctype>
#include <optional>

#include "fetch_fixture.h"

namespace tessaro::fetch::test {
namespace {

using namespace code;

// Three records of place 10, all due on Wednesday.
const std::vector<TestRecord> kThree = {{710000, 10, 1240}, {514000, 10, 2510}, {840400, 10, 78}};

// One host scenario with the logs and store contents it must produce.
struct HostAnswer {
    const char* name;
    std::optional<std::string> package;  // on the host as Wednesday's package (nullopt: absent)
    std::optional<std::string> index;    // on the host as "7FFM.IND"
    std::string softNotFound;            // the host's page for what it lacks
    int delayMs;
    // Handed to the HTTP options as the largest body accepted.
    std::size_t maxBody;
    // What the logs and the store must show.
    std::vector<std::string> missingTexts;  // download 155 texts
    int httpErrors;                         // download 148 entries (ten tries per file)
    std::vector<int> importTail;            // import codes after 103 and 0
    std::vector<std::uint32_t> written;     // WKNs written on Wednesday
    long refused;                           // Kurse of a 166 entry
};

// Lets gtest print a case by its name.
void PrintTo(const HostAnswer& a, std::ostream* os) { *os << a.name; }

std::string cut(std::string s, std::size_t n) { return s.substr(0, n); }

const std::string kPackage = packageBytes(7, kThree);
const std::string kIndex = indexBytes(kThree);
const std::string kWedName = packageFileName(dayFromDate(2025, 3, 19), "FFM");
const std::string kPage = "<html><body>Seite nicht gefunden</body></html>";
constexpr std::size_t kLimit = kMaxPackageBytes;
const std::vector<int> kImported = {kDone, kRunCompleted};
const std::vector<int> kImportedRefusing = {kDone, kRecordsRefused, kRunCompleted};
const std::vector<int> kMissing = {kFileMissing, kRunCompleted};

// The truncated package keeps the header, two records and part of the third, so two are written
// and one refused; a 40-byte limit makes the package too large.
const HostAnswer kAnswers[] = {
    {"complete", kPackage, kIndex, "", 0, kLimit, {}, 0, kImported, {710000, 514000, 840400}, 0},
    {"truncated package",
     cut(kPackage, 11 + 2 * 11 + 5),
     kIndex,
     "",
     0,
     kLimit,
     {},
     0,
     kImportedRefusing,
     {710000, 514000},
     1},
    {"index shorter than the package",
     kPackage,
     cut(kIndex, 5 + 2 * 5),
     "",
     0,
     kLimit,
     {},
     0,
     kImportedRefusing,
     {710000, 514000},
     1},
    {"index longer than the package",
     packageBytes(7, {kThree[0]}),
     kIndex,
     "",
     0,
     kLimit,
     {},
     0,
     kImportedRefusing,
     {710000},
     2},
    {"index entry of place 0",
     kPackage,
     indexBytes({kThree[0], {514000, 0, 1}, kThree[2]}),
     "",
     0,
     kLimit,
     {},
     0,
     kImportedRefusing,
     {710000, 840400},
     1},
    {"index that does not exist",
     kPackage,
     std::nullopt,
     "",
     0,
     kLimit,
     {"7FFM.IND: HTTP 404"},
     0,
     {kIndexMissing, kRunCompleted},
     {},
     0},
    {"empty body", "", kIndex, "", 0, kLimit, {kWedName + ": leer"}, 0, kMissing, {}, 0},
    {"body shorter than a header",
     std::string("\x07\x00\x01", 3),
     kIndex,
     "",
     0,
     kLimit,
     {kWedName + ": zu kurz"},
     0,
     kMissing,
     {},
     0},
    {"error page with status 200",
     std::nullopt,
     kIndex,
     kPage,
     0,
     kLimit,
     {kWedName + ": HTML-Seite"},
     0,
     kMissing,
     {},
     0},
    {"body over the limit", kPackage, kIndex, "", 0, 40, {kWedName + ": zu groß"}, 0, kMissing, {}, 0},
    // Ten tries for the package, then ten for "dummy.txt".
    {"slow host", kPackage, kIndex, "", 1000, kLimit, {}, 20, kMissing, {}, 0},
};

class BadHostAnswer : public FetchTest, public ::testing::WithParamInterface<HostAnswer> {};

TEST_P(BadHostAnswer, GetsItsCodeAndWritesOnlyWhatTheIndexNames) {
    const HostAnswer& a = GetParam();
    // The store holding Tuesday makes Wednesday the one due day.
    storeHoldsUpTo(kTuesday);
    offerDummy();
    if (a.package) writeFile(hostRoot + kKey + "/" + kWedName, *a.package);
    if (a.index) writeFile(hostRoot + kKey + "/7FFM.IND", *a.index);
    host->setSoftNotFound(a.softNotFound);
    host->setDelayMs(a.delayMs);
    httpOptions.maxBodyBytes = a.maxBody;
    // A 100 ms total timeout against a 1000 ms delay makes every try fail.
    if (a.delayMs > 0) httpOptions.totalTimeoutMs = 100;

    ImportState& st = run();
    EXPECT_EQ(downloadTexts(kFileMissing), a.missingTexts);
    EXPECT_EQ(downloadTexts(kHttpError).size(), static_cast<std::size_t>(a.httpErrors));
    // Each HTTP error entry comes with one pause of 250.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 250), a.httpErrors);
    std::vector<int> expected = {kRunBegins, kSubscription};
    expected.insert(expected.end(), a.importTail.begin(), a.importTail.end());
    EXPECT_EQ(importCodes(), expected);

    std::vector<std::uint32_t> written;
    // Only place 10 on Wednesday counts as written.
    for (std::uint32_t wkn : {710000u, 514000u, 840400u})
        if (stored(wkn, 10, kWednesday)) written.push_back(wkn);
    EXPECT_EQ(written, a.written);
    // Nothing lands on another day or in a place's own entry.
    for (std::uint32_t wkn : {710000u, 514000u, 840400u}) {
        EXPECT_FALSE(stored(wkn, 10, kTuesday));
        EXPECT_FALSE(stored(wkn, 0, kWednesday));
    }
    const auto refused = importField(kRecordsRefused, "Kurse");
    // Without a refused entry the count is 0.
    EXPECT_EQ(refused.empty() ? 0 : refused[0].asInt(), a.refused);
    EXPECT_EQ(st.LastImportedDay, a.written.empty() ? 0 : kWednesday);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadHostAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<HostAnswer>& info) {
                             std::string name;
                             // Characters other than letters and digits become '_', so "truncated
                             // package" is named "truncated_package".
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(FetchTest, APackageWithoutItsHeaderInTheDownloadDirectoryIsRemovedForTheNextRun) {
    storeHoldsUpTo(kTuesday);
    // A single byte is less than a header: the package is damaged and deleted.
    writeFile(netImpDir + kWedName, "\x07");
    ImportState& st = run();
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kSubscription, kPackageDamaged, kRunCompleted}));
    EXPECT_FALSE(exists(netImpDir + kWedName));
    EXPECT_EQ(st.LastImportedDay, 0);
}

TEST_F(FetchTest, APackageOfAThousandBytesWritesItsEightyNineRecords) {
    storeHoldsUpTo(kTuesday);
    std::vector<TestRecord> records;
    for (std::uint32_t i = 1; i <= 89; ++i)
        records.push_back({100000 + i, 10, static_cast<std::uint16_t>(i)});
    // 89 records plus the header, with 10 bytes appended, make 1000.
    std::string package = packageBytes(7, records) + std::string(10, '\x55');
    ASSERT_EQ(package.size(), 1000u);
    writeFile(netImpDir + kWedName, package);
    writeFile(netImpDir + "7FFM.IND", indexBytes(records));
    ImportState& st = run();
    // The header is counted in RecordsTotal but never written.
    EXPECT_EQ(st.RecordsTotal, 90);
    EXPECT_EQ(st.RecordsWritten, 89);
    EXPECT_EQ(stored(100089, 10, kWednesday), storedBytes(89));
    EXPECT_EQ(importField(kRecordsRefused, "Kurse").at(0).asInt(), 1);  // the 10 bytes left over
}

}  // namespace
}  // namespace tessaro::fetch::test
