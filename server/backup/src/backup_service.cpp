#include "server/backup_service.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/shared_archive.h"
#include "protocol/status.h"

namespace tessaro {

std::string backupArchiveName(DayNumber day) {
    char name[16];
    std::snprintf(name, sizeof name, "%5d", static_cast<int>(day));
    return std::string(name) + "KDB";
}

std::string currentBackupArchive(const StoreEngine& engine) {
    return engine.settings().backupDir + backupArchiveName(engine.lastBackupDay());
}

BackupService::BackupService(StoreEngine& engine) : engine_(engine) {}

BackupService::~BackupService() { stop(); }

void BackupService::setStartedHandler(std::function<void()> handler) {
    std::lock_guard lk(lock_);
    started_ = std::move(handler);
}

void BackupService::setFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lk(lock_);
    failed_ = std::move(handler);
}

void BackupService::setPollInterval(std::chrono::milliseconds interval) { pollMs_.store(interval.count()); }

int BackupService::start() {
    std::lock_guard lk(lock_);
    if (threadRunning_) return 0;
    stopping_ = false;
    try {
        thread_ = std::thread([this] { threadMain(); });
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    threadRunning_ = true;
    return 0;
}

void BackupService::stop() {
    {
        std::lock_guard lk(lock_);
        if (!threadRunning_) return;
        stopping_ = true;
        threadRunning_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint32_t BackupService::request() { return requestWith(nullptr); }

std::uint32_t BackupService::requestInto(const std::string& directory) {
    // A path a client sends: it names where the archive goes, so it must not depend on the server's
    // current directory or be cut short by a zero byte.
    if (directory.empty() || directory.front() != '/' || directory.find('\0') != std::string::npos)
        return protocol::kStatusBadRequest;
    return requestWith(&directory);
}

std::uint32_t BackupService::requestWith(const std::string* directory) {
    {
        std::lock_guard lk(lock_);
        if (!threadRunning_) return protocol::kStatusNotAvailable;
        if (requested_.load() || engine_.backupRunning()) return protocol::kStatusBackupRunning;
        if (directory != nullptr) {
            StoreSettings settings = engine_.settings();
            settings.backupDir = directory->back() == '/' ? *directory : *directory + "/";
            engine_.setSettings(settings);
        }
        requested_.store(true);
    }
    wake_.notify_all();
    return protocol::kStatusOk;
}

BackupOutcome BackupService::lastOutcome() const {
    std::lock_guard lk(lock_);
    return last_;
}

std::vector<std::string> BackupService::filesToPack() const {
    std::vector<std::string> files{engine_.currentYearFilePath(), engine_.indexFilePath()};
    // A journal that holds a batch belongs to the files: restored with them, it is replayed at open.
    const std::string journal = engine_.journalFilePath();
    struct stat st {};
    if (::lstat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) files.push_back(journal);
    return files;
}

BackupOutcome BackupService::runNow() {
    while (engine_.importRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_.load()));
    std::function<void()> started;
    std::function<void(const std::string&)> failed;
    {
        std::lock_guard lk(lock_);
        started = started_;
        failed = failed_;
    }
    if (started) started();

    engine_.setBackupRunning(true);
    // Every engine call takes the store lock, which a commit holds throughout: once this returns, a
    // commit that was running has ended, and every later one waits for the flag.
    const bool open = engine_.isOpen();
    BackupOutcome out;
    out.day = engine_.lastUpdateDay();
    out.archive = engine_.settings().backupDir + backupArchiveName(out.day);
    if (!open) {
        out.failure =
            "Die Kursdatenbank ist nicht ge\xC3\xB6"
            "ffnet.";
    } else if (out.archive.front() != '/') {
        out.failure = "Kein BackUp-Verzeichnis eingestellt.";
    } else if (const ArchiveResult packed =
                   // Stored, not deflated: the store's files shrink by a fifth at most, and every
                   // commit waits while they are packed.
               packFilesShared(out.archive, filesToPack(), PackCompression::Store);
               !packed.ok()) {
        out.failure = packed.text();
    } else if (const StoreStatus st = engine_.writeLastBackupDay(out.day); !st.ok()) {
        out.failure =
            "Der Tag der Sicherung wurde nicht eingetragen (Fehler " + std::to_string(st.code) + ").";
    } else {
        out.ok = true;
    }
    engine_.setBackupRunning(false);

    if (!out.ok) {
        const std::string text =
            "BackUp der Kursdatenbank fehlgeschlagen:\n" + out.archive + "\n" + out.failure;
        std::cerr << "TSRServ: " << text << "\n";
        if (failed) failed(text);
    }
    std::lock_guard lk(lock_);
    last_ = out;
    return out;
}

void BackupService::threadMain() {
    for (;;) {
        {
            std::unique_lock lk(lock_);
            wake_.wait(lk, [this] { return stopping_ || requested_.load(); });
            if (!requested_.load()) return;  // stopping, nothing asked for
        }
        (void)runNow();
        requested_.store(false);
    }
}

}  // namespace tessaro
