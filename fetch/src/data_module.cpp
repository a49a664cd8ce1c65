/*
 * Tdm holds one run's directories, host URL, log tables, display tables and the subscription list
 * (ABO.DAT), and create must succeed before anything else is used. create reads the settings,
 * opens the logs, loads the tables, fixes the expected date and asks the price server for each
 * subscription's last imported day. BuildFileLists then fills the sorted download and file lists
 * row by row. DownloadAll walks the download list one subscription group at a time, getting each
 * package and its index file through FetchFile, which retries HTTP errors and records each request
 * in the download log with the key masked.
 */
#include "fetch/data_module.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "client/operations.h"
#include "config/config.h"
#include "fetch/log_codes.h"
#include "fetch/package_file.h"
#include "platform/file_replace.h"
#include "platform/message_box.h"

namespace tessaro::fetch {
namespace {

namespace fs = std::filesystem;

// At most 10 requests per file, but only HttpOutcome::Error leads to another try; every other
// outcome returns at once.
constexpr int kMaxTries = 10;
// Pause after each download-list entry, and after an HTTP error before the next try, both through
// env_.pause, which the constructor defaults to a thread sleep.
constexpr int kPauseAfterEntryMs = 10;
constexpr int kPauseAfterErrorMs = 250;

// Folds only ASCII A–Z; every other byte, UTF-8 included, compares by its char value.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) < lower(y);
    });
}

// Inserts keeping the list ordered by file name, ignoring case (after equal names).
template <class Entry>
void insertSorted(std::vector<Entry>& list, Entry entry) {
    auto at = std::upper_bound(list.begin(), list.end(), entry, [](const Entry& a, const Entry& b) {
        return lessIgnoringCase(a.FileName, b.FileName);
    });
    list.insert(at, std::move(entry));
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

// Today's prices count as expected only from 20:30 on; before that the day before is taken. It
// then steps back over every day that isTradingDay rejects, so a Monday at 10:00 starts from
// Sunday and moves back from there.
DayNumber expectedDate(const LocalTime& now) {
    DayNumber day = now.day;
    if (now.hour * 60 + now.minute < 20 * 60 + 30) --day;
    while (!isTradingDay(day)) --day;
    return day;
}

// Masks both the raw key and its percent-encoded form. An empty key or "0" stands for no key and
// leaves the text unchanged.
std::string maskKey(std::string text, const std::string& key) {
    if (key.empty() || key == "0") return text;
    for (const std::string& form : {key, encodePathSegment(key)}) {
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
            text.replace(at, form.size(), kKeyMask);
    }
    return text;
}

// Only a return of 1 from SrvConnect counts as connected. main passes the result to create, which
// stores it in Connected.
bool connectPriceServer() {
    if (client::SrvConnect() == 1) return true;
    messageBox("KursFetch", "Kurs-Server antwortet nicht.\nImport nicht durchführbar!");
    return false;
}

Tdm::Tdm(FetchEnvironment env)
    : env_(std::move(env)),
      logs_(env_.clock),
      loText_(db::kLoText),
      loPlatz_(db::kLoPlatz),
      abos_(db::kAboFile) {
    if (!env_.pause) env_.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// The four directories are required in this order; the first missing or empty one shows a warning
// and returns MissingSetting. Each gets a trailing slash so that file names can be appended
// directly.
TdmStatus Tdm::create(bool connected) {
    Connected = connected;
    const std::string key(config::kTessaroKey);
    std::string* dirs[] = {&RootDir, &StammDir, &NetImpDir, &BackUpDir};
    const char* names[] = {"RootDir", "StammDir", "NetImpDir", "BackUpDir"};
    for (int i = 0; i < 4; ++i) {
        std::string value;
        if (env_.settings.readString(key, names[i], value) != SettingsStatus::Ok || value.empty()) {
            messageBox("KursFetch", std::string(config::kMissingEntryText) + "\n" + names[i],
                       MsgIcon::Warning);
            return TdmStatus::MissingSetting;
        }
        *dirs[i] = withSlash(value);
    }
    if (env_.settings.readString(key, "TessaHostURL", hostURL_) != SettingsStatus::Ok || hostURL_.empty())
        hostURL_ = std::string(config::kDefaultHostURL);

    // A log failure stops create before the subscription list is read.
    if (!logs_.open(StammDir)) {
        messageBox("KursFetch", "Die Log-Tabellen des Web-Imports fehlen:\n" + logs_.lastError(),
                   MsgIcon::Warning);
        return TdmStatus::TablesMissing;
    }
    // The texts and place names serve the displays only; a missing file leaves them empty.
    for (auto [table, name] : {std::pair{&loText_, db::kLoText}, std::pair{&loPlatz_, db::kLoPlatz}}) {
        const std::string path = db::findFileIgnoringCase(StammDir, name);
        if (fileExists(path)) (void)table->load(path);
    }
    // Unlike the display tables, the subscription list is required: if it is missing or
    // unreadable, create ends.
    const std::string aboPath = db::findFileIgnoringCase(StammDir, "ABO.DAT");
    if (!fileExists(aboPath) || !db::ok(abos_.load(aboPath))) {
        messageBox(
            "Tessaro",
            "Die Liste der Kursabos (ABO.DAT) fehlt oder ist nicht lesbar.\nDer Web-Import wird beendet.",
            MsgIcon::Warning);
        return TdmStatus::NoSubscriptionList;
    }
    // ExpectedDate must be set before RefreshSubscriptionStatus, which compares each last day with
    // it.
    ExpectedDate = expectedDate(env_.clock.now());
    RefreshSubscriptionStatus();
    clearWorkLists();
    return TdmStatus::Ok;
}

// Rebuilds DueCount from zero. A row whose server reports no series, or a last day of 0, counts
// from the day before January 1 of the current year, so every trading day of this year becomes
// due.
void Tdm::RefreshSubscriptionStatus() {
    DueCount = 0;
    // resize keeps the flags already present and adds false for new rows, so a row known from an
    // earlier refresh stays known even if the server fails this time.
    lastDayKnown_.resize(static_cast<std::size_t>(abos_.recordCount()), false);
    for (int row = 0; row < abos_.recordCount(); ++row) {
        const auto id = abos_.value(row, "ID").asInt();
        DayNumber d = 0;
        const client::Status st = env_.server.placeLastDate(static_cast<std::uint32_t>(id), d);
        if (st != 0 && st != protocol::kStatusNoSeries) {
            // The server did not answer: what was imported is unknown, so the record stays as it is
            // rather than counting as never imported (which would list a whole year of packages).
            continue;
        }
        lastDayKnown_[static_cast<std::size_t>(row)] = true;
        if (st != 0 || d == 0) d = dayFromDate(env_.clock.currentYear(), 1, 1) - 1;
        const bool due = d < ExpectedDate;
        if (due) ++DueCount;
        (void)abos_.setValue(row, "Status", due ? kStatusDue : kStatusUpToDate);
        (void)abos_.setValue(row, "LastUpdate", d);
    }
}

SettingsStatus Tdm::SaveHostURL(const std::string& url) {
    hostURL_ = url;
    return env_.settings.writeString(config::kTessaroKey, "TessaHostURL", url);
}

bool Tdm::IsTradingDay(DayNumber day) { return tessaro::isTradingDay(day); }

void Tdm::clearWorkLists() {
    downloadList_.clear();
    fileList_.clear();
}

// Requires an ID from 0 to 99, a key other than empty or "0", and a Text that isValidSuffix
// accepts.
bool Tdm::isDownloaded(int row) const {
    // A record without an ID (a damaged list) could never be found again by its number.
    if (abos_.value(row, "ID").isNull()) return false;
    const auto id = abos_.value(row, "ID").asInt();
    const std::string key = abos_.value(row, "Key").asString();
    return id >= 0 && id < 100 && !key.empty() && key != "0" &&
           isValidSuffix(abos_.value(row, "Text").asString());
}

// Rows that fail isDownloaded, or whose last day the server did not give, add nothing. Every
// listed day goes into fileList_, but into downloadList_ only when NetImpDir lacks the file. The
// loop also ends early when packageFileName returns an empty name.
void Tdm::BuildFileLists(int row) {
    if (!isDownloaded(row) || static_cast<std::size_t>(row) >= lastDayKnown_.size() ||
        !lastDayKnown_[static_cast<std::size_t>(row)])
        return;
    const int id = static_cast<int>(abos_.value(row, "ID").asInt());
    const std::string suffix = abos_.value(row, "Text").asString();
    DayNumber d = static_cast<DayNumber>(abos_.value(row, "LastUpdate").asInt()) + 1;
    while (!IsTradingDay(d)) ++d;
    // At least one package: the first trading day after the last update, even when it lies after
    // the expected date (the host may have it early).
    do {
        const std::string name = packageFileName(d, suffix);
        if (name.empty()) break;
        if (!fileExists(NetImpDir + name)) insertSorted(downloadList_, DownloadEntry{name, id, 0});
        insertSorted(fileList_, FileEntry{name, id});
        d = nextTradingDay(d);
    } while (d <= ExpectedDate);
}

// Returns -1 when no record has this ID.
int Tdm::subscriptionRow(int aboNum) const {
    const auto row = abos_.locate("ID", {aboNum});
    return row ? *row : -1;
}

std::string Tdm::aboName(int aboNum) const {
    const int row = subscriptionRow(aboNum);
    if (row < 0) return {};
    std::string name = abos_.value(row, "Name").asString();
    // 16 characters, not bytes: a UTF-8 sequence is never cut.
    std::size_t chars = 0, at = 0;
    // Counts one character per lead byte and skips the 10xxxxxx continuation bytes after it, so
    // "Müller" counts 6 characters over 7 bytes.
    while (at < name.size() && chars < 16) {
        ++at;
        while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
        ++chars;
    }
    return name.substr(0, at);
}

std::string Tdm::codeText(int code) const {
    const auto row = loText_.locate("ID", {code});
    return row ? loText_.value(*row, "Text").asString() : std::string();
}

// Each try adds a kRequest entry and then updates that same newest entry with the result, except
// on HttpOutcome::Error, which adds its own kHttpError entry. Bodies shorter than minBytes, or
// that cannot be written to bodyPath, count as not received. An unreachable or invalid host sets
// hostError_ and leaves the kRequest entry as it was. After 10 errors it returns with neither flag
// set.
FetchOutcome Tdm::FetchFile(const std::string& name, const std::string& requestPrefix,
                            const std::string& keyForMask, const std::string& bodyPath, std::size_t minBytes,
                            ImportState& state) {
    FetchOutcome out;
    const std::string url = requestUrl(hostURL_, requestPrefix + name);
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        logs_.AddDownloadLogEntry(false, true, name, code::kRequest);
        GotFile = false;
        HttpResult r = env_.http.get(url);
        if (r.outcome == HttpOutcome::Received && r.body.size() < minBytes) {
            r.outcome = HttpOutcome::NotReceived;
            r.reason = r.body.empty() ? "leer" : "zu kurz";
        }
        if (r.outcome == HttpOutcome::Received && !bodyPath.empty()) {
            if (const int e = replaceFileAtomically(bodyPath, r.body); e != 0) {
                r.outcome = HttpOutcome::NotReceived;
                r.reason = std::string("nicht gespeichert: ") + std::strerror(e);
            }
        }
        switch (r.outcome) {
            case HttpOutcome::Received:
                GotFile = true;
                logs_.UpdateDownloadLogEntry(code::kDone, " ");
                state.Phase = phase::kDownloading;
                out.received = true;
                out.body = std::move(r.body);
                return out;
            case HttpOutcome::NotReceived:
                // Nothing was written under the body file's name, so there is nothing to delete.
                logs_.UpdateDownloadLogEntry(code::kFileMissing, maskKey(name + ": " + r.reason, keyForMask));
                state.Phase = phase::kDownloading;
                return out;
            case HttpOutcome::ConnectionFailed:
            case HttpOutcome::InvalidHost:
                hostError_ = maskKey(r.reason, keyForMask);
                out.hostUnreachable = true;
                return out;
            case HttpOutcome::Error:
                logs_.AddDownloadLogEntry(false, false, maskKey(r.reason, keyForMask), code::kHttpError);
                env_.pause(kPauseAfterErrorMs);
                break;
        }
    }
    state.Phase = phase::kDownloading;
    return out;
}

// Returns 0, or error::kHostUnreachable at the first unreachable host, which leaves the rest of
// the list and the kDownloadFinished entry out. DownloadTotal and DownloadDone count packages
// only, not index files.
int Tdm::DownloadAll(ImportState& state) {
    logs_.AddDownloadLogEntry(true, true, " ", code::kDownloadBegins);
    state.Phase = phase::kContacting;
    state.DownloadTotal = static_cast<int>(downloadList_.size());
    state.DownloadDone = 0;
    hostError_.clear();

    std::size_t i = 0;
    while (i < downloadList_.size()) {
        const int aboNum = downloadList_[i].AboNum;
        std::size_t end = i;
        while (end < downloadList_.size() && downloadList_[end].AboNum == aboNum) ++end;
        const int row = subscriptionRow(aboNum);
        if (row < 0) {
            i = end;
            continue;
        }
        const std::string key = abos_.value(row, "Key").asString();
        // The real key, percent-encoded, goes only into the request; state gets the masked prefix
        // for display.
        const std::string prefix = "/kurse/" + encodePathSegment(key) + "/";
        state.setRequestPrefix(std::string("/kurse/") + kKeyMask + "/");

        bool anyFetched = false;
        for (; i < end; ++i) {
            DownloadEntry& entry = downloadList_[i];
            FetchOutcome got =
                FetchFile(entry.FileName, prefix, key, NetImpDir + entry.FileName, kPackageRecordSize, state);
            if (got.hostUnreachable) return error::kHostUnreachable;
            entry.Status = got.received ? 1 : 0;
            if (got.received) {
                anyFetched = true;
                ++state.DownloadDone;
                const auto serial =
                    packageSerial({reinterpret_cast<const std::uint8_t*>(got.body.data()), got.body.size()});
                // The index file is named from the package's serial and suffix and is fetched only
                // when NetImpDir lacks it; any failure other than an unreachable host is ignored.
                const std::string indexName = indexFileName(*serial, packageSuffix(entry.FileName));
                if (!indexName.empty() && !fileExists(NetImpDir + indexName)) {
                    FetchOutcome index =
                        FetchFile(indexName, prefix, key, NetImpDir + indexName, kIndexRecordSize, state);
                    if (index.hostUnreachable) return error::kHostUnreachable;
                }
            }
            env_.pause(kPauseAfterEntryMs);
        }
        // With minBytes 0 and no body path, any 200 reply that is not HTML counts as received and
        // is not saved. The key warning shows only when that fails for a reason other than an
        // unreachable host.
        if (!anyFetched) {
            // Is the key known at all? The answer is looked at, never stored.
            FetchOutcome dummy = FetchFile("dummy.txt", prefix, key, "", 0, state);
            if (dummy.hostUnreachable) return error::kHostUnreachable;
            if (!dummy.received) messageBox("", "Bitte überprüfen Sie den ABO-Key", MsgIcon::Warning);
        }
    }
    logs_.AddDownloadLogEntry(true, true, " ", code::kDownloadFinished);
    return 0;
}

}  // namespace tessaro::fetch
