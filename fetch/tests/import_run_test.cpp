// Import runs against the package host: what is fetched, written, archived and logged.
#include <zip.h>

#include "fetch_fixture.h"

namespace tessaro::fetch::test {
namespace {

using namespace code;

const std::vector<TestRecord> kTuesdayRecords = {{710000, 10, 1234}, {514000, 10, 2500}, {840400, 10, 77}};
const std::vector<TestRecord> kWednesdayRecords = {{710000, 10, 1240}, {514000, 10, 2510}, {840400, 10, 78}};

std::vector<std::string> archiveEntries(const std::string& path) {
    std::vector<std::string> out;
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.push_back(zip_get_name(z, i, 0));
    zip_close(z);
    return out;
}

TEST_F(FetchTest, ADueSubscriptionIsFetchedArchivedWrittenAndLogged) {
    storeHoldsUpTo(kMonday);
    server.seedLastBackupDay(kFriday);
    offer(kTuesday, 7, kTuesdayRecords);
    offer(kWednesday, 7, kWednesdayRecords);
    EXPECT_EQ(module().DueCount, 1);

    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kCompleted);
    EXPECT_TRUE(st.Finished);
    EXPECT_EQ(st.Phase, phase::kFinished);
    EXPECT_EQ(st.DownloadDone, 2);
    EXPECT_EQ(st.FilesDone, 2);
    EXPECT_EQ(st.LastImportedDay, kWednesday);

    // The shared index is fetched once: the second package finds it in the download directory.
    EXPECT_EQ(downloadCodes(), (std::vector<int>{kDownloadBegins, kDone, kDone, kDone, kDownloadFinished}));
    EXPECT_EQ(host->requestCount(hostPath("7FFM.IND")), 1);
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kSubscription, kDone, kDone, kRunCompleted}));
    EXPECT_EQ(importField(kSubscription, "Text")[0].asString(), "Frankfurt Parkett");
    EXPECT_EQ(importField(kDone, "Kurse")[0].asInt(), 4);  // N, the header included
    EXPECT_EQ(importField(kDone, "Serial")[0].asInt(), 7);
    EXPECT_EQ(importField(kDone, "WKNNeu")[0].asInt(), 3);  // three new series, then none
    EXPECT_TRUE(importField(kDone, "WKNNeu")[1].isNull());

    for (const TestRecord& r : kWednesdayRecords)
        EXPECT_EQ(stored(r.wkn, 10, kWednesday), storedBytes(r.close));
    EXPECT_EQ(stored(710000, 10, kTuesday), storedBytes(1234));
    // The marker of each package: place 0 keeps the day, with the new series and records written.
    client::Prices marker{};
    ASSERT_EQ(server.readQuote(0, 0, kTuesday, marker), 0);
    EXPECT_EQ(marker.High, 3u);
    EXPECT_EQ(marker.Open, 3u);
    DayNumber day = 0;
    ASSERT_EQ(server.lastUpdateDate(day), 0);
    EXPECT_EQ(day, kWednesday);

    // Imported packages are gone, archived; the index stays for the next package of its serial.
    EXPECT_FALSE(exists(netImpDir + packageFileName(kTuesday, "FFM")));
    EXPECT_TRUE(exists(netImpDir + "7FFM.IND"));
    EXPECT_EQ(
        archiveEntries(backUpDir + "Archive/" + std::to_string(kFriday) + "KDB"),
        (std::vector<std::string>{packageFileName(kTuesday, "FFM"), packageFileName(kWednesday, "FFM")}));

    // The next run of the same program starts with lists of its own: the subscription is up to
    // date, so only the next trading day is asked for (the host does not have it yet).
    offerDummy();
    module().RefreshSubscriptionStatus();
    EXPECT_EQ(module().DueCount, 0);
    run();
    ASSERT_EQ(module().fileList().size(), 1u);
    EXPECT_EQ(module().fileList()[0].FileName, packageFileName(kWednesday + 1, "FFM"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FetchTest, APackageAlreadyInTheDownloadDirectoryIsImportedWithoutDownload) {
    storeHoldsUpTo(kTuesday);
    writeFile(netImpDir + packageFileName(kWednesday, "FFM"), packageBytes(7, kWednesdayRecords));
    writeFile(netImpDir + "7FFM.IND", indexBytes(kWednesdayRecords));
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kCompleted);
    EXPECT_TRUE(host->requests().empty());
    EXPECT_EQ(stored(514000, 10, kWednesday), storedBytes(2510));
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kSubscription, kDone, kRunCompleted}));
}

TEST_F(FetchTest, AMissingFileGives155WithoutRetries) {
    storeHoldsUpTo(kMonday);
    offer(kWednesday, 7, kWednesdayRecords);  // Tuesday's package is missing on the host
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kCompleted);
    EXPECT_EQ(host->requestCount(hostPath(packageFileName(kTuesday, "FFM"))), 1);
    EXPECT_EQ(downloadTexts(kFileMissing),
              (std::vector<std::string>{packageFileName(kTuesday, "FFM") + ": HTTP 404"}));
    EXPECT_TRUE(downloadTexts(kHttpError).empty());
    // The import skips the missing day and imports the next.
    EXPECT_EQ(importCodes(),
              (std::vector<int>{kRunBegins, kSubscription, kFileMissing, kDone, kRunCompleted}));
    EXPECT_EQ(st.LastImportedDay, kWednesday);
}

TEST_F(FetchTest, ARefusedConnectionEndsTheRunWith156) {
    storeHoldsUpTo(kMonday);
    offer(kTuesday, 7, kTuesdayRecords);
    ASSERT_TRUE(host->setRefuse(true));
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kHostFailed);
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kNoConnection}));
    EXPECT_EQ(downloadCodes(), (std::vector<int>{kDownloadBegins, kRequest, kNoConnection}));
    EXPECT_EQ(server.calls(testing::FakeCall::BeginWrite), 0);
    EXPECT_TRUE(pauses.empty());  // no retry
}

TEST_F(FetchTest, AWrongKeyFetchesNothingAndAsksToCheckTheKey) {
    writeSubscriptions({{10, "Frankfurt Parkett", "wrongkey", "FFM"}});
    storeHoldsUpTo(kMonday);
    offer(kTuesday, 7, kTuesdayRecords);
    offerDummy();
    ImportState& st = run();
    EXPECT_EQ(st.DownloadDone, 0);
    EXPECT_EQ(host->requestCount(hostPath("dummy.txt", "wrongkey")), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Bitte überprüfen Sie den ABO-Key");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
    EXPECT_EQ(importField(kFileMissing, "Meldung").size(), 2u);  // both days missing at import
    EXPECT_EQ(st.LastImportedDay, 0);
    // The key itself is in no log entry, the answer to dummy.txt in no file.
    for (db::TTable* log : {&module().logs().importLog(), &module().logs().downloadLog()})
        for (log->first(); !log->eof(); log->next())
            EXPECT_EQ(log->value("Text").asString().find("wrongkey"), std::string::npos);
    EXPECT_FALSE(exists(netImpDir + "dummy.txt"));
}

TEST_F(FetchTest, AHeaderOnlyPackageWritesOnlyTheMarker) {
    storeHoldsUpTo(kTuesday);
    offer(kWednesday, 3, {});
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kCompleted);
    EXPECT_EQ(server.calls(testing::FakeCall::WriteStoredRecord), 0);
    EXPECT_EQ(server.calls(testing::FakeCall::WriteQuote), 1);
    DayNumber markerDay = 0;
    ASSERT_EQ(server.placeLastDate(0, markerDay), 0);
    EXPECT_EQ(markerDay, kWednesday);
    EXPECT_FALSE(exists(netImpDir + packageFileName(kWednesday, "FFM")));
    EXPECT_EQ(st.LastImportedDay, kWednesday);
}

TEST_F(FetchTest, AnAbortTakesEffectAfterThePackageBeingImported) {
    storeHoldsUpTo(kMonday);
    offer(kTuesday, 7, kTuesdayRecords);
    offer(kWednesday, 7, kWednesdayRecords);
    server.setCallHook([this](testing::FakeCall call) {
        if (call == testing::FakeCall::WriteStoredRecord) thread->state().AbortRequested = true;
    });
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kAborted);
    EXPECT_EQ(st.DownloadDone, 2);  // the download is not cut short
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kSubscription, kDone, kRunAborted}));
    EXPECT_TRUE(stored(710000, 10, kTuesday));
    EXPECT_FALSE(stored(710000, 10, kWednesday));
    EXPECT_TRUE(exists(netImpDir + packageFileName(kWednesday, "FFM")));
    EXPECT_EQ(server.calls(testing::FakeCall::SetUpdateDate), 0);
}

TEST_F(FetchTest, ErrorNumbersEndTheRunAndLeaveNoPackageByHalves) {
    struct Case {
        testing::FakeCall call;
        int skip;  // calls of that kind that succeed first
        int error;
    } cases[] = {
        {testing::FakeCall::BeginWrite, 0, error::kBeginWrite},
        {testing::FakeCall::WriteStoredRecord, 1, error::kCommitRecords},
        {testing::FakeCall::Commit, 0, error::kCommitRecords},
        {testing::FakeCall::BeginWrite, 1, error::kBeginMarker},
        {testing::FakeCall::WriteQuote, 0, error::kCommitMarker},
        {testing::FakeCall::Commit, 1, error::kCommitMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        testing::FakePriceServer fresh(clock);
        fresh.seed(999999, 10, kTuesday, {100, 100, 100, 100, 1});
        writeFile(netImpDir + packageFileName(kWednesday, "FFM"), packageBytes(7, kWednesdayRecords));
        writeFile(netImpDir + "7FFM.IND", indexBytes(kWednesdayRecords));
        int seen = 0;
        fresh.setCallHook([&](testing::FakeCall call) {
            if (call == c.call && seen++ == c.skip) fresh.failNext(call, protocol::kResultNoReply);
        });
        CurlHttpClient client(httpOptions);
        Tdm module(FetchEnvironment{fresh, client, clock, settings, [](int) {}});
        ASSERT_EQ(module.create(true), TdmStatus::Ok);
        TImportThread t(module);
        t.Execute();
        EXPECT_EQ(t.state().RunResult, run::kErrorNumber);
        EXPECT_EQ(codes(module.logs().importLog()).back(), kRunErrorNumber);
        module.logs().importLog().last();
        EXPECT_EQ(module.logs().importLog().value("WKNNeu").asInt(), c.error);
        if (c.error == error::kCommitRecords) {
            // Not one record of the package was committed.
            client::StoredRecord r{};
            (void)fresh.readStoredRecord(710000, 10, kWednesday, r);
            EXPECT_EQ(r[10], 0);
        }
        EXPECT_TRUE(exists(netImpDir + packageFileName(kWednesday, "FFM")));  // kept for the next run
    }
}

TEST_F(FetchTest, AnExceptionEndsTheRunWith110AndIsShownUnlessSilent) {
    storeHoldsUpTo(kMonday);
    offer(kTuesday, 7, kTuesdayRecords);
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        boxes.clear();
        module();
        // The download log is gone under the running program: its first entry fails.
        db::TDatabase other;
        ASSERT_EQ(other.open(stammDir), db::DbStatus::Ok);
        ASSERT_EQ(other.exec("ALTER TABLE DownloadLog RENAME TO Weg"), db::DbStatus::Ok);
        ImportState& st = run(silent);
        EXPECT_EQ(st.RunResult, run::kException);
        EXPECT_EQ(importCodes().back(), kRunException);
        EXPECT_EQ(boxes.size(), silent ? 0u : 1u);
        ASSERT_EQ(other.exec("ALTER TABLE Weg RENAME TO DownloadLog"), db::DbStatus::Ok);
    }
}

TEST_F(FetchTest, WithNothingToFetchTheRunLogsBeginAndEndOnly) {
    // Place 150 is shown but never fetched, and a subscription without a key is not either.
    writeSubscriptions({{150, "Zürich", kKey, "ZUR"}, {0, "Tessaro Kursabo", "0", "TSK"}});
    ImportState& st = run();
    EXPECT_EQ(st.RunResult, run::kCompleted);
    EXPECT_EQ(importCodes(), (std::vector<int>{kRunBegins, kRunCompleted}));
    EXPECT_TRUE(downloadCodes().empty());
    EXPECT_TRUE(host->requests().empty());
}

}  // namespace
}  // namespace tessaro::fetch::test
