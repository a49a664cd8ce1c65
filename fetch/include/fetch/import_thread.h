// TImportThread: one import run of the web import. It lists the due packages of every subscription,
// downloads them (Tdm::DownloadAll), and imports the packages one by one in the order of their names:
// each is added to the archive BackUpDir + "Archive/" + <day of the store's last backup> + "KDB",
// its day records are written in one write transaction (begin, one stored record per series,
// commit), then a marker record in a second one (WKN 0, Platz 0, the package's day, High = new
// series, Open = records written): place 0's last day is thus the day of the newest imported
// package. An imported package is deleted (its index stays for the next packages of that serial).
// At the end the store's last update day is raised to the last package imported.
//
// Every step goes to the logs (log_codes.h): 103 run begins; 0 a subscription's packages are
// reached; per package one entry 107 that runs through 151, 153, 152, 164, 165 to 108 (or ends at
// 155 package missing, 128 index missing); 166 records refused (Kurse = how many); 167 a damaged
// package (deleted, so the next run fetches it again); at the end 104 completed, 124 aborted,
// 110 an exception, 156 host not reached (RunResult 0), 157 an error number (RunResult 5).
//
// What a package may do to the store: a record is written only for the series its index entry
// names (package_file.h says which records are refused), always on the package's own day (from its
// name). A write that fails ends the package without its commit (error 3000), so the store never
// holds a package by halves; the same for the marker (5000).
//
// Threads: start() runs Execute() on a thread of its own; the object does not free itself. The
// window reads state() at any time and sets state().AbortRequested, which takes effect after the
// package being imported. OnTerminate runs on the import thread when the run has ended (a window
// carries it over to its own thread). While a run is active, nobody else uses the data module.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "fetch/data_module.h"
#include "fetch/import_state.h"
#include "fetch/package_file.h"

namespace tessaro::fetch {

class TImportThread {
  public:
    explicit TImportThread(Tdm& dm) : dm_(dm) {}
    // Waits for a started run to end.
    ~TImportThread();
    TImportThread(const TImportThread&) = delete;
    TImportThread& operator=(const TImportThread&) = delete;

    [[nodiscard]] ImportState& state() { return state_; }
    // The end handler; set before start().
    std::function<void()> OnTerminate;

    void start();
    void wait();
    // One run, on the calling thread.
    void Execute();

  private:
    // 0, or the error number that ends the run.
    [[nodiscard]] int ImportAll();
    [[nodiscard]] int ImportFile(const FileEntry& entry);
    [[nodiscard]] int writePackage(DayNumber day, const PackagePairing& pairing, long& newSeries);
    void archive(const std::string& path);

    Tdm& dm_;
    ImportState state_;
    std::thread thread_;
    std::string archivePath_;
};

}  // namespace tessaro::fetch
