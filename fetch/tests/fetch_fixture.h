// A web import against a real package host on 127.0.0.1 and a price server in memory: an
// installation's master data (log tables, lookup files, "abo.dat"), download and backup directories,
// a settings file, and a clock standing on Wednesday 19 March 2025 at 21:00.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "fetch/data_module.h"
#include "fetch/import_thread.h"
#include "fetch/log_codes.h"
#include "fetch/package_file.h"
#include "pkghost/package_host.h"
#include "platform/message_box.h"
#include "testing/fake_price_server.h"
#include "testing/fetch_master_data.h"
#include "testing/temp_dir.h"

namespace tessaro::fetch::test {

// The fixed clock stands on this day and the other days count back from it, so kFriday, five days
// back, is the Friday before kMonday.
inline const DayNumber kWednesday = dayFromDate(2025, 3, 19);
inline const DayNumber kTuesday = kWednesday - 1;
inline const DayNumber kMonday = kWednesday - 2;
inline const DayNumber kFriday = kWednesday - 5;

// One day record of a test package: the series and its close (all four prices the same).
struct TestRecord {
    // Place 10 by default matches the only subscription SetUp writes. The index gets wkn and
    // platz; the package gets only close.
    std::uint32_t wkn = 0;
    std::uint8_t platz = 10;
    std::uint16_t close = 0;
};

// Builds the 11 bytes the store is expected to hold for a record. Close goes in as a little-endian
// 16-bit word four times in bytes 0 to 7, and byte 9 stays zero. For close 1234 (0x04D2), bytes 0
// to 7 read D2 04 D2 04 D2 04 D2 04.
inline std::array<std::uint8_t, 11> storedBytes(std::uint16_t close) {
    std::array<std::uint8_t, 11> r{};
    for (int w = 0; w < 4; ++w) {
        r[2 * w] = static_cast<std::uint8_t>(close);
        r[2 * w + 1] = static_cast<std::uint8_t>(close >> 8);
    }
    r[8] = 100;    // volume
    r[10] = 0x80;  // a quote, unscaled
    return r;
}

// The package file is an 11-byte header, zero except for serial (little-endian) in bytes 0 and 1,
// then one storedBytes block per record in order. Three records therefore make 44 bytes, four
// blocks of 11.
inline std::string packageBytes(std::uint16_t serial, const std::vector<TestRecord>& records) {
    std::string out(11, '\0');
    out[0] = static_cast<char>(serial & 0xFF);
    out[1] = static_cast<char>(serial >> 8);
    for (const TestRecord& r : records) {
        const auto bytes = storedBytes(r.close);
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return out;
}

// The index file is a zero 5-byte header, then for each record its wkn as four little-endian bytes
// and its platz byte, in the same record order packageBytes uses.
inline std::string indexBytes(const std::vector<TestRecord>& records) {
    std::string out(5, '\0');
    for (const TestRecord& r : records) {
        for (int b = 0; b < 4; ++b) out += static_cast<char>(r.wkn >> (8 * b));
        out += static_cast<char>(r.platz);
    }
    return out;
}

// Missing parent directories are created first; the stream truncates any existing file at that
// path.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Time-outs long enough for a loaded machine, and the size limit of the program.
inline HttpOptions testHttpOptions() {
    HttpOptions o;
    o.connectTimeoutMs = 5000;
    o.stallTimeoutMs = 5000;
    o.totalTimeoutMs = 10000;
    // Bodies are capped at kMaxPackageBytes, so the client here cuts off at the same limit the
    // program uses.
    o.maxBodyBytes = kMaxPackageBytes;
    return o;
}

using Subscription = testing::TestSubscription;

// Each test gets a temporary installation, a package host serving hostRoot, a settings file
// pointing at both, and a fake price server on the fixed clock. The data module and its HTTP
// client are only made on the first call to module().
class FetchTest : public ::testing::Test {
  protected:
    static constexpr const char* kKey = "abc12345";

    void SetUp() override {
        stammDir = dir.sub("Daten/StammDat");
        netImpDir = dir.sub("Daten/NetImport");
        backUpDir = dir.sub("Daten/BackUp");
        hostRoot = dir.sub("host");
        // A failed ASSERT here leaves SetUp early, and gtest then does not run the test body.
        std::string error;
        // The master data holds one subscription: place 10 under kKey with suffix FFM, the
        // defaults that offer() and TestRecord rely on.
        ASSERT_TRUE(testing::writeFetchMasterData(stammDir, {{10, "Frankfurt Parkett", kKey, "FFM"}}, error))
            << error;

        // The host is started before the settings are written, because host->url() is only known
        // once it runs.
        pkghost::HostOptions hostOptions;
        hostOptions.root = hostRoot;
        host = pkghost::PackageHost::start(hostOptions, error);
        ASSERT_NE(host, nullptr) << error;
        ASSERT_EQ(settings.update([&](SettingsData& d) {
            const char* key = "Software\\Tessaro-Trial";
            d.setString(key, "RootDir", dir.dir());
            d.setString(key, "StammDir", stammDir);
            d.setString(key, "NetImpDir", netImpDir);
            d.setString(key, "BackUpDir", backUpDir);
            d.setString(key, "TessaHostURL", host->url());
            return true;
        }),
                  SettingsStatus::Ok);
        // Every message box is recorded in boxes and answered with its default answer, so no run
        // waits on a dialog. The handler replaced here is put back in TearDown.
        previousBoxes = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return r.defaultAnswer;
        });
    }
    void TearDown() override { setMessageBoxHandler(previousBoxes); }

    void writeSubscriptions(const std::vector<Subscription>& subscriptions) {
        std::string error;
        ASSERT_TRUE(testing::writeSubscriptionList(stammDir, subscriptions, error)) << error;
    }

    // A package and its index on the host, under the key.
    void offer(DayNumber day, std::uint16_t serial, const std::vector<TestRecord>& records,
               const std::string& key = kKey, const std::string& suffix = "FFM") {
        // Files land under hostRoot plus the key, which the host serves below /kurse/ as hostPath
        // spells it. Offering two days with the same serial rewrites the same index file.
        writeFile(hostRoot + key + "/" + packageFileName(day, suffix), packageBytes(serial, records));
        writeFile(hostRoot + key + "/" + indexFileName(serial, suffix), indexBytes(records));
    }
    // A small file in the key's directory, for runs that request dummy.txt under that key.
    void offerDummy(const std::string& key = kKey) { writeFile(hostRoot + key + "/dummy.txt", "ok\n"); }
    std::string hostPath(const std::string& file, const std::string& key = kKey) {
        return "/kurse/" + key + "/" + file;
    }

    // The store holds place 10 up to `day`.
    void storeHoldsUpTo(DayNumber day, std::uint16_t platz = 10) {
        // Seeds series 999999 at the place on day, so the store holds data for that place up to
        // day.
        server.seed(999999, platz, day, {100, 100, 100, 100, 1});
    }

    Tdm& module() {
        // The client and module are made only once, so changing httpOptions afterwards has no
        // effect. create(true) is checked with EXPECT so that the module is still returned on
        // failure.
        if (!dm) {
            http = std::make_unique<CurlHttpClient>(httpOptions);
            dm = std::make_unique<Tdm>(
                FetchEnvironment{server, *http, clock, settings, [this](int ms) { pauses.push_back(ms); }});
            EXPECT_EQ(dm->create(true), TdmStatus::Ok);
        }
        return *dm;
    }
    // One run on this thread.
    ImportState& run(bool silent = false) {
        // Each call replaces the previous thread, so a state reference from an earlier run() is
        // invalid after the next one. Execute runs the import on the calling thread rather than
        // starting one.
        thread = std::make_unique<TImportThread>(module());
        thread->state().Silent = silent;
        thread->Execute();
        return thread->state();
    }

    static std::vector<int> codes(db::TTable& log) {
        std::vector<int> out;
        // Walks the whole table from first and leaves its cursor at the end; each helper here
        // calls first again before reading.
        for (log.first(); !log.eof(); log.next())
            out.push_back(static_cast<int>(log.value("Meldung").asInt()));
        return out;
    }
    std::vector<int> importCodes() { return codes(module().logs().importLog()); }
    std::vector<int> downloadCodes() { return codes(module().logs().downloadLog()); }
    // A field of every import log entry with that code, in order.
    std::vector<db::Value> importField(int code, const char* field) {
        std::vector<db::Value> out;
        db::TTable& log = module().logs().importLog();
        for (log.first(); !log.eof(); log.next())
            if (log.value("Meldung").asInt() == code) out.push_back(log.value(field));
        return out;
    }
    std::vector<std::string> downloadTexts(int code) {
        std::vector<std::string> out;
        db::TTable& log = module().logs().downloadLog();
        for (log.first(); !log.eof(); log.next())
            if (log.value("Meldung").asInt() == code) out.push_back(log.value("Text").asString());
        return out;
    }
    // The stored record of a series on a day, or nullopt.
    std::optional<client::StoredRecord> stored(std::uint32_t wkn, std::uint16_t platz, DayNumber day) {
        client::StoredRecord r{};
        // A failed read, or a record whose byte 10 is still zero, counts as absent. storedBytes
        // always sets that byte to 0x80, so every written test record is found.
        if (server.readStoredRecord(wkn, platz, day, r) != 0 || r[10] == 0) return std::nullopt;
        return r;
    }

    // Declaration order matters: dir comes before settings, which takes its path, and clock before
    // server. Destruction runs in reverse, so thread goes before dm, and dm before the http client
    // it uses.
    testing::TempDir dir{"fetch-test"};
    std::string stammDir, netImpDir, backUpDir, hostRoot;
    Settings settings{dir.dir() + "registry.ini"};
    FixedClock clock{kWednesday, 21, 0};
    testing::FakePriceServer server{clock};
    std::unique_ptr<pkghost::PackageHost> host;
    // Set before the first module(): the client is made then.
    HttpOptions httpOptions = testHttpOptions();
    std::unique_ptr<CurlHttpClient> http;
    std::vector<int> pauses;
    std::vector<MessageBoxRequest> boxes;
    MessageBoxHandler previousBoxes;
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<TImportThread> thread;
};

}  // namespace tessaro::fetch::test
