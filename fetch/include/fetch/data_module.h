// Tdm: the data module of the web import KursFetch. It holds the settings, the logs, the lookup files
// and the subscription list, computes which packages are due, and downloads them from the vendor's
// host. The import thread (import_thread.h) drives a run through it.
//
// Settings (key "Software\Tessaro-Trial"): RootDir, StammDir (logs, "loText", "loPlatz", "abo.dat"),
// NetImpDir (every downloaded file lands here), BackUpDir (the archive of imported packages) and
// TessaHostURL (the host; the installation default is an https URL).
//
// Subscriptions ("abo.dat", records with ID, Name, LastUpdate, Status, Key, Text): a subscription
// delivers the packages of the place whose number is its ID; only IDs 0 to 99 are downloaded, and
// only with a key entered (a stored key "0", or none, means none was) and a valid suffix (Text, one
// to three letters or digits: it names files). The key is a credential: it is sent only in the
// request path (percent-encoded) and never written to a log, a message or the import state.
//
// Packages on the host: "/kurse/" + key + "/" + file name; "dummy.txt" in the same directory tells
// whether the key is known. Every received file is written whole under its name (temporary file,
// then rename), so a file of the download directory is never a half-received one; a body that
// cannot be a package or index (shorter than its header) is not kept. The answer to "dummy.txt" is
// never stored.
//
// Threads: create(), RefreshSubscriptionStatus() and SaveHostURL() run on the main thread, never
// while a run is active; BuildFileLists(), DownloadAll() and FetchFile() run on the import thread.
// The tables and work lists belong to whichever of the two is active (see fetch_logs.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/price_server.h"
#include "db/mem_table.h"
#include "fetch/fetch_logs.h"
#include "fetch/http_client.h"
#include "fetch/import_state.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace tessaro::fetch {

// What the data module works with; everything outlives it.
struct FetchEnvironment {
    client::PriceServer& server;
    HttpClient& http;
    const Clock& clock;
    Settings& settings;
    // The waits between requests (10 ms after each package, 250 ms after a failed request); tests
    // hand in one that does not sleep.
    std::function<void(int ms)> pause;
};

// One entry of the download list: a package to fetch.
struct DownloadEntry {
    std::string FileName;
    int AboNum = 0;
    int Status = 0;  // 1 fetched, 0 not
};

// One entry of the file list: a package to import.
struct FileEntry {
    std::string FileName;
    int AboNum = 0;
};

enum class TdmStatus {
    Ok,
    MissingSetting,      // a directory value of the settings is missing ("Fehlender Registry-Eintrag")
    TablesMissing,       // the log tables cannot be opened
    NoSubscriptionList,  // "abo.dat" is missing or unreadable: the program ends
};

// How one FetchFile ended.
struct FetchOutcome {
    bool received = false;
    bool hostUnreachable = false;  // connection failed or invalid host: error number 1000
    std::string body;              // what was received
};

// The mask that stands for a subscription key wherever a request path is shown.
inline constexpr const char* kKeyMask = "********";

class Tdm {
  public:
    explicit Tdm(FetchEnvironment env);

    // Creation (the program connects to the price server first, see connectPriceServer()): reads the
    // settings, opens the logs, loads "loText", "loPlatz" and "abo.dat", computes ExpectedDate and
    // the subscriptions' status. A failure is shown in its message box and returned; the program then
    // ends (NoSubscriptionList, TablesMissing, MissingSetting).
    [[nodiscard]] TdmStatus create(bool connected);

    bool Connected = false;
    std::string RootDir, StammDir, NetImpDir, BackUpDir;
    DayNumber ExpectedDate = 0;  // the newest package that should exist
    int DueCount = 0;            // subscriptions with packages due
    bool GotFile = false;        // the last request received its file

    // LastUpdate and Status of every subscription, and DueCount.
    void RefreshSubscriptionStatus();
    [[nodiscard]] SettingsStatus SaveHostURL(const std::string& url);
    [[nodiscard]] const std::string& GetHostURL() const { return hostURL_; }
    [[nodiscard]] static bool IsTradingDay(DayNumber day);
    // Adds the due packages of the subscription in row `row` of the subscription list to the lists;
    // nothing for a subscription whose last day the price server has not told yet.
    void BuildFileLists(int row);
    void clearWorkLists();
    // Fetches every entry of the download list. 0, or error::kHostUnreachable when the host was not
    // reached (then hostError() says why).
    [[nodiscard]] int DownloadAll(ImportState& state);
    // One download with its retries. bodyPath empty: the body is kept in the outcome only.
    // minBytes: a shorter body is not received. keyForMask: masked in every text logged.
    [[nodiscard]] FetchOutcome FetchFile(const std::string& name, const std::string& requestPrefix,
                                         const std::string& keyForMask, const std::string& bodyPath,
                                         std::size_t minBytes, ImportState& state);

    [[nodiscard]] db::TMemTable& subscriptions() { return abos_; }
    [[nodiscard]] const db::TMemTable& loText() const { return loText_; }
    [[nodiscard]] const db::TMemTable& loPlatz() const { return loPlatz_; }
    [[nodiscard]] FetchLogs& logs() { return logs_; }
    [[nodiscard]] const std::vector<DownloadEntry>& downloadList() const { return downloadList_; }
    [[nodiscard]] const std::vector<FileEntry>& fileList() const { return fileList_; }
    [[nodiscard]] client::PriceServer& server() { return env_.server; }
    [[nodiscard]] const Clock& clock() const { return env_.clock; }
    [[nodiscard]] const std::string& hostError() const { return hostError_; }

    // The row of the subscription with that ID, or -1.
    [[nodiscard]] int subscriptionRow(int aboNum) const;
    // The lookup loAboName of the file list: the subscription's Name, at most 16 characters.
    [[nodiscard]] std::string aboName(int aboNum) const;
    // The text of a log code from "loText" (empty when it has none).
    [[nodiscard]] std::string codeText(int code) const;
    // Whether the subscription in that row is downloaded at all (ID 0..99, a key, a valid suffix).
    [[nodiscard]] bool isDownloaded(int row) const;

  private:
    FetchEnvironment env_;
    std::string hostURL_;
    std::string hostError_;
    FetchLogs logs_;
    db::TMemTable loText_;
    db::TMemTable loPlatz_;
    db::TMemTable abos_;
    // Per row of the subscription list: whether the price server has told its last day in this
    // program. A row it never told has only the stored LastUpdate, which may be empty or stale;
    // listing from there could ask the host for every day since 1900.
    std::vector<bool> lastDayKnown_;
    std::vector<DownloadEntry> downloadList_;
    std::vector<FileEntry> fileList_;
};

// ExpectedDate for a moment: today, one day less before 20:30, then back to a trading day.
[[nodiscard]] DayNumber expectedDate(const LocalTime& now);

// Replaces every occurrence of the key in a text by kKeyMask (nothing to mask for no key or "0").
[[nodiscard]] std::string maskKey(std::string text, const std::string& key);

// Connects to the price server (starting it when needed). On failure shows "Kurs-Server antwortet
// nicht.\nImport nicht durchführbar!" (caption "KursFetch") and returns false; the program goes on.
[[nodiscard]] bool connectPriceServer();

}  // namespace tessaro::fetch
