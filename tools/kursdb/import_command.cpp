/*
 * Runs `kursdb import`: it reads every CSV file into memory, prepares the history from them, finds
 * which securities lack master records, then imports into the store and reports. Everything that
 * can refuse the import (an unreadable file, a bad row, a master database that cannot be searched
 * when --create-master is given) runs before importHistory, so such a failure leaves the store
 * untouched. One ProgressLine serves both preparation and import through the same callback, and
 * every error path ends that line before it prints its message.
 */
#include "import_command.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <system_error>

#include "config/config.h"
#include "kursdb_cli.h"
#include "master_records.h"
#include "platform/settings.h"

namespace tessaro {

namespace {

// Inserts thousands commas counting from the right: for 1234567 the seven digits get a comma
// before index 1 and before index 4, giving "1,234,567".
std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
        s.push_back(digits[i]);
    }
    return s;
}

// One line on standard error, rewritten at most ten times a second.
class ProgressLine {
  public:
    ProgressLine(std::ostream& err, bool on) : err_(err), on_(on) {}
    ~ProgressLine() { finish(); }
    // Ends the line, so that what follows starts on a line of its own.
    void finish() {
        if (shown_) err_ << "\n";
        shown_ = false;
    }
    void operator()(const ImportProgressValues& v) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // The Done phase is always drawn so the final figures show. Other updates within 100 ms of
        // the previous one are dropped, and last_ starting at the clock's epoch lets the first one
        // through.
        if (v.phase != ImportProgressValues::Phase::Done && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::string line = "kursdb import: ";
        if (v.phase == ImportProgressValues::Phase::Reading) {
            line += std::to_string(v.files) + "/" + std::to_string(v.fileCount) + " files, " +
                    grouped(v.rows) + " rows";
            if (seconds > 0) line += ", " + grouped(static_cast<std::uint64_t>(v.rows / seconds)) + " rows/s";
        } else {
            line += "writing, " + grouped(v.rows) + " days";
        }
        // The carriage return goes back to the start of the line, and the escape sequence clears
        // whatever a longer earlier line left behind.
        err_ << "\r" << line << "\x1b[K" << std::flush;
        shown_ = true;
    }

  private:
    std::ostream& err_;
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

int failed(std::ostream& err, const std::string& text) {
    err << "kursdb: " << text << "\n";
    return kKursdbFailed;
}

// The master data directory: the one given, else the settings' one when they describe this store.
std::optional<std::string> masterDirectory(const ImportCommand& c) {
    if (c.stammDir) return c.stammDir;
    Settings settings;
    std::string kurs, stamm;
    if (settings.readString(config::kTessaroKey, "KursDir", kurs) != SettingsStatus::Ok ||
        settings.readString(config::kTessaroKey, "StammDir", stamm) != SettingsStatus::Ok || stamm.empty())
        return std::nullopt;
    std::error_code ec;
    // equivalent reports false, with an error, when either path does not exist, so a settings
    // KursDir that is missing or points elsewhere gives no master directory.
    if (!std::filesystem::equivalent(kurs, c.dir, ec)) return std::nullopt;
    return stamm;
}

void printSummary(const ImportCommand& c, const PreparedHistory& h, const HistoryImportSummary& s,
                  std::ostream& out) {
    // The count lines after this one appear only when their count is non-zero.
    out << "imported " << grouped(h.files.size()) << " file" << (h.files.size() == 1 ? "" : "s") << " with "
        << grouped(h.rows) << " rows into " << c.dir << " (years " << s.oldestYear << " to " << s.currentYear
        << ")\n";
    if (s.settledEarlier) out << "  an import interrupted earlier was settled first\n";
    out << "  series written: " << s.series << " (" << s.newSeries << " new)\n"
        << "  days written: " << grouped(s.written) << " (" << grouped(s.writtenCurrentYear) << " of "
        << s.currentYear << ")\n";
    if (s.replaced > 0) out << "  days replaced: " << grouped(s.replaced) << "\n";
    if (s.kept > 0)
        out << "  days kept: " << grouped(s.kept) << " (the store holds them; --replace overwrites)\n";
    if (s.tooOld > 0)
        out << "  rows before " << s.oldestYear << " not written: " << grouped(s.tooOld)
            << (c.options.addYears ? " (ten year files at most)\n"
                                   : " (--add-years adds older year files)\n");
    if (s.weekend > 0) out << "  Saturday and Sunday rows not written: " << grouped(s.weekend) << "\n";
    if (h.duplicates > 0) out << "  repeated rows: " << grouped(h.duplicates) << "\n";
    if (s.clipped > 0)
        out << "  days clipped: " << grouped(s.clipped)
            << " (a value too large, stored as 65000 with flag 0x10)\n";
    if (!s.yearsAdded.empty()) {
        out << "  year files added:";
        for (int y : s.yearsAdded) out << " " << y;
        out << "\n";
    }
}

}  // namespace

int runImportCommand(const ImportCommand& c, const Clock& clock, std::ostream& out, std::ostream& err,
                     bool progress) {
    std::vector<std::string> texts;
    std::vector<HistoryInput> inputs;
    texts.reserve(c.files.size());
    // All files are read in full before anything else, so an unreadable one stops the command with
    // nothing written.
    for (const std::string& f : c.files) {
        std::ifstream in(f, std::ios::binary);
        if (!in)
            return failed(err, "cannot read " + f + ": " + std::strerror(errno) + "; nothing was written");
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return failed(err, "cannot read " + f + "; nothing was written");
    }
    for (std::size_t i = 0; i < c.files.size(); ++i) inputs.push_back({c.files[i], texts[i]});

    ProgressLine line(err, progress);
    const ImportProgress report = [&line](const ImportProgressValues& v) { line(v); };
    const auto fail = [&](const std::string& text) {
        line.finish();
        return failed(err, text);
    };
    PreparedHistory history;
    if (BuildResult r = prepareHistory(inputs, c.options, clock.today(), history, report); !r.ok())
        return fail(r.message);

    // The master records are looked at before anything is written, so that a master database that
    // cannot take them stops the import while the store is unchanged.
    const std::optional<std::string> stamm = masterDirectory(c);
    if (c.createMaster && !stamm)
        return fail("--create-master needs the master data directory (--stamm DIR); nothing was written");
    std::vector<MasterRecord> wanted, missing;
    std::map<std::uint32_t, bool> seen;
    // Each WKN is asked for once; when several series share a WKN, the name of the first one is
    // kept.
    for (const PreparedSeries& s : history.series)
        if (seen.emplace(s.wkn, true).second) wanted.push_back({s.wkn, s.name});
    std::string masterError;
    // looked is false both when there is no master directory and when the lookup failed; only the
    // latter leaves a message in masterError.
    const bool looked = stamm && findMissingMasterRecords(*stamm, wanted, missing, masterError);
    // With --create-master a failed lookup stops here, before the store is touched.
    if (c.createMaster && !looked) return fail(masterError + "; nothing was written");

    HistoryImportSummary summary;
    if (BuildResult r = importHistory(c.dir, history, c.options, clock, summary, report); !r.ok())
        return fail(r.message);
    line.finish();
    printSummary(c, history, summary, out);

    if (c.createMaster) {
        // The prices are already in the store at this point, so a failure here is reported with
        // plain failed; the progress line was ended above.
        if (!createMasterRecords(*stamm, missing, masterError))
            return failed(err, "the prices are imported, but " + masterError);
        out << "  master records created: " << missing.size() << "\n";
    } else if (looked && !missing.empty()) {
        out << "  without master record (--create-master adds them):";
        for (const MasterRecord& m : missing) out << " " << m.wkn;
        out << "\n";
    } else if (stamm && !looked) {
        out << "  master records not looked at: " << masterError << "\n";
    }
    return kKursdbOk;
}

}  // namespace tessaro
