#include "server/price_file_import.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <system_error>
#include <vector>

#include "platform/archive.h"
#include "platform/read_file.h"
#include "platform/shared_archive.h"
#include "server/backup_service.h"
#include "server/day_files.h"

namespace tessaro {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The regular files of a directory by their name in capitals (links and directories are left out:
// nothing from outside may lead the import elsewhere). Two names that differ only in case: the first.
std::map<std::string, std::string> regularFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_symlink(sec) && it->is_regular_file(sec))
            out.emplace(upper(it->path().filename().string()), it->path().string());
    }
    return out;
}

DayNumber nextImportDay(DayNumber day) {
    ++day;
    if (weekdayCode(day) == 1)
        day += 1;  // Sunday
    else if (weekdayCode(day) == 0)
        day += 2;  // Saturday
    return day;
}

std::uint16_t capped16(std::uint64_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 0xFFFF));
}

}  // namespace

struct PriceFileImport::Run {
    std::string dir;
    std::map<std::string, std::string> files;
    ImportRunSummary summary;
};

PriceFileImport::PriceFileImport(StoreEngine& engine) : engine_(engine) {}

PriceFileImport::~PriceFileImport() { stop(); }

int PriceFileImport::start() {
    if (thread_.joinable()) return 0;
    stop_.store(false);
    try {
        thread_ = std::thread([this] { threadMain(); });
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

int PriceFileImport::setImportDirectory(const std::string& directory) {
    int error = 0;
    {
        std::lock_guard lk(lock_);
        if (directorySet_) return EALREADY;
        StoreSettings settings = engine_.settings();
        settings.importDir = directory;
        engine_.setSettings(settings);
        watch_ = DirectoryWatch::open(directory, &error);
        directorySet_ = true;
    }
    wake_.notify_all();
    if (!watch_)
        say("Import: das Verzeichnis " + directory +
            " kann nicht \xC3\xBC"
            "berwacht werden: " +
            std::strerror(error));
    return watch_ ? 0 : error;
}

void PriceFileImport::stop() {
    stop_.store(true);
    {
        std::lock_guard lk(lock_);
        if (watch_) watch_->stop();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PriceFileImport::threadMain() {
    DirectoryWatch* watch = nullptr;
    {
        std::unique_lock lk(lock_);
        wake_.wait(lk, [this] { return directorySet_ || stop_.load(); });
        watch = watch_.get();
    }
    const auto gone = [&] {
        say("Import: das Verzeichnis " + watch->directory() +
            " wird nicht mehr \xC3\xBC"
            "berwacht");
        watch = nullptr;  // one more run for what arrived, then the thread ends
    };
    while (!stop_.load()) {
        if (watch != nullptr) {
            // Before every run, the first one too, the directory must have been quiet for the settle
            // time: a file that is still being copied in is not read half-written.
            DirectoryWatch::Result r = watch->wait(static_cast<int>(settleMs_.load()));
            while (r == DirectoryWatch::Result::Changed) r = watch->wait(static_cast<int>(settleMs_.load()));
            if (r == DirectoryWatch::Result::Stopped) return;
            if (r == DirectoryWatch::Result::Gone) gone();
        }
        (void)runOnce();
        if (watch == nullptr) return;
        const DirectoryWatch::Result r = watch->wait(-1);
        if (r == DirectoryWatch::Result::Stopped) return;
        if (r == DirectoryWatch::Result::Gone) gone();
    }
}

void PriceFileImport::setStartHandler(std::function<void()> handler) { startHandler_ = std::move(handler); }

void PriceFileImport::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void PriceFileImport::setSettleTime(std::chrono::milliseconds settle) { settleMs_.store(settle.count()); }

void PriceFileImport::say(const std::string& line) const {
    if (log_) {
        log_(line);
    } else {
        std::cerr << "TSRServ: " << line << "\n";
    }
}

ImportRunSummary PriceFileImport::runOnce() {
    Run run;
    const StoreSettings settings = engine_.settings();
    run.dir = settings.importDir;
    if (run.dir.empty() || !engine_.isOpen()) return run.summary;
    if (run.dir.back() != '/') run.dir += '/';
    const DayNumber target = settings.importTargetDay;
    const DayNumber last = engine_.lastUpdateDay();
    if (last >= target) return run.summary;

    // Packages first: their day files join the run.
    run.files = regularFiles(run.dir);
    for (const auto& [name, path] : run.files) {
        if (!hasExtension(name, kPackageExtension)) continue;
        const ArchiveResult unpacked = unpackArchive(path, run.dir);
        if (unpacked.ok() && ::unlink(path.c_str()) == 0) {
            ++run.summary.packagesUnpacked;
        } else {
            ++run.summary.packagesKept;
            say("Import: Paket " + path +
                " nicht entpackt: " + (unpacked.ok() ? std::string(std::strerror(errno)) : unpacked.text()));
        }
    }
    if (run.summary.packagesUnpacked > 0) run.files = regularFiles(run.dir);
    const bool anyData = std::any_of(run.files.begin(), run.files.end(),
                                     [](const auto& f) { return hasExtension(f.first, kDayDataExtension); });
    if (!anyData) return run.summary;

    run.summary.ran = true;
    progress_.state.store(kImportRunning);
    progress_.toDo.store(0);
    progress_.done.store(0);
    engine_.setImportRunning(true);
    if (startHandler_) startHandler_();

    for (DayNumber day = last; day < target;) {
        if (stop_.load()) {
            run.summary.stoppedEarly = true;
            break;
        }
        day = nextImportDay(day);
        progress_.currentDay.store(day);
        if (!importDay(run, day)) break;
    }

    progress_.state.store(kImportFinished);
    engine_.setImportRunning(false);
    if (run.summary.stoppedEarly) return run.summary;

    // What the run passed and left: weekend days, older days, days that could not be imported, and
    // data files with other names. Later days wait for a later run, and so does every file that
    // arrived after the run listed the directory (the next run, woken by its arrival, sees it).
    for (const auto& [name, path] : run.files) {
        DayNumber day = 0;
        if (!hasExtension(name, kDayDataExtension)) continue;
        if (parseDayFileName(name, kDayDataExtension, day) && day > target) continue;
        if (::unlink(path.c_str()) == 0) ++run.summary.filesDeleted;
    }
    return run.summary;
}

// One day; false when the run must stop (the store takes no more).
bool PriceFileImport::importDay(Run& run, DayNumber day) {
    const auto pathOf = [&run](const std::string& name) {
        const auto it = run.files.find(upper(name));
        return it == run.files.end() ? std::string() : it->second;
    };
    const std::string dataPath = pathOf(dayFileName(day, kDayDataExtension));
    if (dataPath.empty()) {
        ++run.summary.daysSkipped;
        return true;
    }
    DayFiles files;
    files.dataPath = dataPath;
    if (const int err = readWholeFile(dataPath, kMaxDayDataFileSize, files.data); err != 0) {
        say("Import: " + dataPath + " nicht lesbar: " + std::strerror(err));
        ++run.summary.daysSkipped;
        return true;
    }
    files.indexPath = pathOf(dayFileName(day, kDayIndexExtension));
    files.indexError =
        files.indexPath.empty() ? ENOENT : readWholeFile(files.indexPath, kMaxDayIndexFileSize, files.index);

    // Every file that arrived is kept in the current backup archive, whatever becomes of it here. The
    // packing (a rewrite of the archive, flushed to the disk) runs beside the day's writes and commit
    // and has ended before the data file is deleted.
    std::vector<std::string> keep{dataPath};
    if (files.indexError == 0) keep.push_back(files.indexPath);
    const std::string archive = currentBackupArchive(engine_);
    // Without a thread to spare, the packing runs when it is waited for.
    auto packing = std::async(std::launch::async | std::launch::deferred,
                              [archive, keep] { return packFilesShared(archive, keep); });
    const DayOutcome outcome = importPair(day, files);
    if (const ArchiveResult packed = packing.get(); !packed.ok())
        say("Import: Tagesdateien nicht archiviert in " + archive + ": " + packed.text());
    if (outcome == DayOutcome::Imported) {
        ++run.summary.daysImported;
        if (::unlink(dataPath.c_str()) == 0) ++run.summary.filesDeleted;
    } else if (outcome == DayOutcome::Skipped) {
        ++run.summary.daysSkipped;
    } else {
        run.summary.stoppedEarly = true;
    }
    return outcome != DayOutcome::Stop;
}

// The day's records from its files, in one transaction, and the last update day raised.
PriceFileImport::DayOutcome PriceFileImport::importPair(DayNumber day, const DayFiles& files) {
    const std::string& dataPath = files.dataPath;
    if (files.indexError != 0) {
        say("Import: " + (files.indexPath.empty() ? dayFileName(day, kDayIndexExtension) : files.indexPath) +
            " nicht lesbar: " + std::strerror(files.indexError) + "; Tag " + formatDay(day, "dd.mm.yyyy") +
            " \xC3\xBC"
            "bersprungen");
        return DayOutcome::Skipped;
    }
    DayFilePair pair;
    if (const DayFileFault fault = parseDayFilePair(files.data, files.index, pair);
        fault != DayFileFault::None) {
        say("Import: " + dataPath + ": " + dayFileFaultText(fault) +
            "; Tag \xC3\xBC"
            "bersprungen");
        return DayOutcome::Skipped;
    }
    if (day <= engine_.baseDay() || dateFromDay(day).year != engine_.currentYear()) {
        say("Import: " + dataPath + ": der Tag " + formatDay(day, "dd.mm.yyyy") +
            " liegt nicht im Jahr der Kursdatenbank; Tag \xC3\xBC"
            "bersprungen");
        return DayOutcome::Skipped;
    }

    const std::size_t n = pair.size();
    progress_.toDo.store(static_cast<std::uint32_t>(n + 1));
    progress_.done.store(0);
    if (const StoreStatus st = engine_.beginTransaction(); !st.ok()) {
        say("Import: Transaktion f\xC3\xBCr " + dataPath + " nicht begonnen (Fehler " +
            std::to_string(st.code) + ")");
        return DayOutcome::Stop;
    }
    std::size_t placeZero = 0, refused = 0;
    std::uint32_t firstRefusal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const DayFileEntry e = pair.entry(i);
        if (e.platz == 0) {
            ++placeZero;
        } else if (const StoreStatus st = engine_.writeStoredRecord(e.wkn, e.platz, day, e.record);
                   !st.ok()) {
            if (refused++ == 0) firstRefusal = st.code;
        }
        progress_.done.store(static_cast<std::uint32_t>(i + 1), std::memory_order_relaxed);
    }
    store::DayRecord summary{};
    summary.high = capped16(engine_.newSeriesCount());
    summary.volume = capped16(std::uint64_t{n} + 1);
    if (const StoreStatus st = engine_.writeStoredRecord(0, 0, day, summary); !st.ok()) {
        if (refused++ == 0) firstRefusal = st.code;
    }
    if (const StoreStatus st = engine_.endTransaction(); !st.ok()) {
        say("Import: Commit f\xC3\xBCr " + dataPath + " fehlgeschlagen (Fehler " + std::to_string(st.code) +
            "); der Tag wird beim n\xC3\xA4"
            "chsten Lauf erneut importiert");
        return DayOutcome::Stop;
    }
    if (placeZero > 0)
        say("Import: " + dataPath + ": " + std::to_string(placeZero) +
            " Eintr\xC3\xA4ge mit Platz 0 \xC3\xBC"
            "bersprungen");
    if (refused > 0)
        say("Import: " + dataPath + ": " + std::to_string(refused) +
            " Eintr\xC3\xA4ge nicht geschrieben (Fehler " + std::to_string(firstRefusal) + ")");
    if (const StoreStatus st = engine_.raiseLastUpdateDay(day); !st.ok()) {
        say("Import: Tag der letzten Aktualisierung nicht eingetragen (Fehler " + std::to_string(st.code) +
            ")");
        return DayOutcome::Stop;
    }
    return DayOutcome::Imported;
}

}  // namespace tessaro
