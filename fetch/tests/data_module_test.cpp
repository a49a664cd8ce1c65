// The data module: expected date, subscription status and the lists of a run.
#include "fetch_fixture.h"

namespace tessaro::fetch::test {
namespace {

std::vector<std::string> names(const std::vector<FileEntry>& list) {
    std::vector<std::string> out;
    for (const FileEntry& e : list) out.push_back(e.FileName);
    return out;
}

TEST(ExpectedDate, TurnsAt2030AndSkipsTheWeekend) {
    const DayNumber monday = dayFromDate(2025, 3, 17);
    struct Case {
        LocalTime now;
        DayNumber expected;
    } cases[] = {
        {{monday, 20, 29, 59, 999}, monday - 3},  // Monday before 20:30: the Friday before
        {{monday, 20, 30, 0, 0}, monday},        {{monday + 1, 0, 0, 0, 0}, monday},
        {{monday + 5, 23, 0, 0, 0}, monday + 4},  // Saturday: Friday
        {{monday + 6, 10, 0, 0, 0}, monday + 4},  // Sunday: Friday
    };
    for (const Case& c : cases)
        EXPECT_EQ(expectedDate(c.now), c.expected)
            << formatDay(c.now.day, "ddd dd.mm.yyyy") << " " << c.now.hour;
}

TEST_F(FetchTest, StatusFollowsThePlacesLastDay) {
    writeSubscriptions(
        {{10, "Frankfurt", kKey, "FFM"}, {12, "Hamburg", kKey, "HAM"}, {14, "Berlin", kKey, "BER"}});
    storeHoldsUpTo(kWednesday, 10);
    storeHoldsUpTo(kMonday, 12);
    Tdm& m = module();
    EXPECT_EQ(m.ExpectedDate, kWednesday);
    db::TMemTable& abo = m.subscriptions();
    EXPECT_EQ(abo.value(0, "Status").asInt(), kStatusUpToDate);
    EXPECT_EQ(abo.value(0, "LastUpdate").asInt(), kWednesday);
    EXPECT_EQ(abo.value(1, "Status").asInt(), kStatusDue);
    // Never imported: 31 December of the year before.
    EXPECT_EQ(abo.value(2, "LastUpdate").asInt(), dayFromDate(2024, 12, 31));
    EXPECT_EQ(abo.value(2, "Status").asInt(), kStatusDue);
    EXPECT_EQ(m.DueCount, 2);

    // A server that does not answer leaves the records as they were instead of "never imported".
    server.failNext(testing::FakeCall::PlaceLastDate, protocol::kResultNoReply, 3);
    m.RefreshSubscriptionStatus();
    EXPECT_EQ(abo.value(1, "LastUpdate").asInt(), kMonday);
    EXPECT_EQ(m.DueCount, 0);
}

TEST_F(FetchTest, FileListsNameEveryTradingDayAfterTheLastUpdate) {
    writeSubscriptions({{10, "Frankfurt", kKey, "FFM"},
                        {12, "Hamburg", kKey, "HAM"},
                        {14, "Berlin", kKey, "BER"},
                        {150, "Zürich", kKey, "ZUR"},
                        {20, "Ohne Schlüssel", "0", "OSK"},
                        {21, "Böse", kKey, "../"}});
    storeHoldsUpTo(kWednesday, 10);  // up to date
    storeHoldsUpTo(kFriday, 12);     // Monday to Wednesday due
    writeFile(netImpDir + packageFileName(kTuesday, "HAM"), "schon da");
    Tdm& m = module();
    for (int row = 0; row < m.subscriptions().recordCount(); ++row) m.BuildFileLists(row);

    const std::vector<FileEntry>& files = m.fileList();
    // Place 10 is up to date and still lists the next trading day, after the expected date.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const FileEntry& e) { return e.AboNum == 10; }),
              1);
    EXPECT_EQ(
        std::find_if(files.begin(), files.end(), [](const FileEntry& e) { return e.AboNum == 10; })->FileName,
        packageFileName(kWednesday + 1, "FFM"));
    // Place 14 was never imported: every trading day of the year up to the expected date.
    const auto berlin =
        std::count_if(files.begin(), files.end(), [](const FileEntry& e) { return e.AboNum == 14; });
    int tradingDays = 0;
    for (DayNumber d = dayFromDate(2025, 1, 1); d <= kWednesday; ++d) tradingDays += isTradingDay(d) ? 1 : 0;
    EXPECT_EQ(berlin, tradingDays);
    // Place 150, a subscription without a key and one whose suffix is no file name: nothing.
    for (int id : {150, 20, 21})
        EXPECT_EQ(
            std::count_if(files.begin(), files.end(), [id](const FileEntry& e) { return e.AboNum == id; }),
            0);

    // The package already there is imported but not fetched.
    std::vector<std::string> hamburg;
    for (const FileEntry& e : files)
        if (e.AboNum == 12) hamburg.push_back(e.FileName);
    EXPECT_EQ(hamburg,
              (std::vector<std::string>{packageFileName(kMonday, "HAM"), packageFileName(kTuesday, "HAM"),
                                        packageFileName(kWednesday, "HAM")}));
    for (const DownloadEntry& e : m.downloadList()) EXPECT_NE(e.FileName, packageFileName(kTuesday, "HAM"));
    EXPECT_EQ(m.downloadList().size(), files.size() - 1);

    // Both lists are ordered by name: the days of all subscriptions interleave.
    const std::vector<std::string> all = names(files);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(FetchTest, ASubscriptionWhoseLastDayTheServerNeverToldListsNothing) {
    // The stored list has no LastUpdate: counted from there, every day since 1900 would be asked for.
    writeSubscriptions({{10, "Frankfurt", kKey, "FFM"}, {12, "Hamburg", kKey, "HAM"}});
    storeHoldsUpTo(kMonday, 12);
    server.failNext(testing::FakeCall::PlaceLastDate, protocol::kResultNoReply);  // Frankfurt's
    Tdm& m = module();
    for (int row = 0; row < m.subscriptions().recordCount(); ++row) m.BuildFileLists(row);
    EXPECT_EQ(names(m.fileList()), (std::vector<std::string>{packageFileName(kTuesday, "HAM"),
                                                             packageFileName(kWednesday, "HAM")}));

    // Told later, it is listed like any other.
    m.RefreshSubscriptionStatus();
    m.clearWorkLists();
    for (int row = 0; row < m.subscriptions().recordCount(); ++row) m.BuildFileLists(row);
    EXPECT_GT(m.fileList().size(), 40u);
}

TEST_F(FetchTest, AMissingSubscriptionListEndsTheProgram) {
    std::filesystem::remove(stammDir + "abo.dat");
    CurlHttpClient client;
    Tdm m(FetchEnvironment{server, client, clock, settings, {}});
    EXPECT_EQ(m.create(true), TdmStatus::NoSubscriptionList);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tessaro");
}

TEST_F(FetchTest, TheSubscriptionListIsFoundWhateverTheCaseOfItsName) {
    std::filesystem::rename(stammDir + "abo.dat", stammDir + "ABO.DAT");
    EXPECT_EQ(module().subscriptions().recordCount(), 1);
}

TEST_F(FetchTest, TheHostIsSavedToTheSettings) {
    Tdm& m = module();
    EXPECT_EQ(m.GetHostURL(), host->url());
    ASSERT_EQ(m.SaveHostURL("https://kurse.example.org"), SettingsStatus::Ok);
    std::string stored;
    ASSERT_EQ(settings.readString("Software\\Tessaro-Trial", "TessaHostURL", stored), SettingsStatus::Ok);
    EXPECT_EQ(stored, "https://kurse.example.org");
    EXPECT_EQ(m.GetHostURL(), stored);
}

TEST(KeyMask, HidesTheKeyInEveryFormItIsSentIn) {
    EXPECT_EQ(maskKey("GET /kurse/ab c/x failed", "ab c"), "GET /kurse/********/x failed");
    EXPECT_EQ(maskKey("GET /kurse/ab%20c/x", "ab c"), "GET /kurse/********/x");
    EXPECT_EQ(maskKey("Datei 0 fehlt", "0"), "Datei 0 fehlt");  // "0": no key entered
}

}  // namespace
}  // namespace tessaro::fetch::test
