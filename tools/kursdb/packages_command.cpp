/*
 * Cuts the day packages of one Platz out of a store into an output directory. The options and five
 * positional arguments are checked first, and readPlaceDays then collects the records of each day
 * in the range. Each day gets a package file, preceded by an index file whenever its WKN list
 * differs from the last one indexed. Every file goes through writeNew, which refuses names that
 * already exist. A dummy.txt is added at the end unless one is already there, and each package is
 * reported as a line with its record count and serial.
 */
#include "packages_command.h"

#include <charconv>
#include <filesystem>
#include <ostream>

#include "fetch/package_file.h"
#include "kursdb_cli.h"
#include "platform/day_number.h"
#include "platform/file_replace.h"
#include "server/store_builder.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

int usageError(std::ostream& err, const std::string& text) {
    err << "kursdb: " << text << "\nTry 'kursdb --help'.\n";
    return kKursdbUsage;
}

// Parses the whole text as a decimal number within lo..hi. An empty string, trailing characters
// such as "12a" or a value out of range all give false. On a false result `out` may still have
// been changed.
bool number(const std::string& text, long lo, long hi, long& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && out >= lo && out <= hi;
}

// Writes a new file; refuses one that exists.
bool writeNew(const std::string& path, const std::string& bytes, std::ostream& err) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        err << "kursdb: " << path << " exists already\n";
        return false;
    }
    if (const int e = replaceFileAtomically(path, bytes); e != 0) {
        err << "kursdb: cannot write " << path << ": " << std::generic_category().message(e) << "\n";
        return false;
    }
    return true;
}

}  // namespace

int runPackagesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    std::string suffix;
    long serial = 1;
    // Scanning starts at 1 because args[0] is the command word. An option at the end without its
    // value falls through to the "--" branch and is reported as unknown or incomplete.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--suffix" && i + 1 < args.size()) {
            suffix = args[++i];
        } else if (args[i] == "--serial" && i + 1 < args.size()) {
            if (!number(args[++i], 0, 65535, serial))
                return usageError(err, "--serial needs a number 0..65535");
        } else if (args[i].rfind("--", 0) == 0) {
            return usageError(err, "unknown or incomplete option " + args[i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 5) return usageError(err, "packages needs DIR, PLATZ, FROM, TO and OUTDIR");
    if (!fetch::isValidSuffix(suffix))
        return usageError(err, "--suffix needs one to three letters or digits");
    long platz = 0;
    // The range 1..255 lets the casts to uint16_t and uint8_t below keep the value unchanged.
    if (!number(positional[1], 1, 255, platz)) return usageError(err, "PLATZ must be a number 1..255");
    DayNumber from = 0, to = 0;
    // FROM equal to TO is allowed and gives a single day.
    if (!parseDay(positional[2], from) || !parseDay(positional[3], to) || to < from)
        return usageError(err, "FROM and TO must be dates dd.mm.yyyy, FROM not after TO");
    const std::string outDir = positional[4];
    std::error_code ec;
    if (!fs::is_directory(outDir, ec)) {
        err << "kursdb: " << outDir << " is no directory\n";
        return kKursdbFailed;
    }

    std::vector<PlaceDay> days;
    if (const BuildResult r = readPlaceDays(positional[0], static_cast<std::uint16_t>(platz), from, to, days);
        !r.ok()) {
        err << "kursdb: " << r.message << "\n";
        return kKursdbFailed;
    }
    // Days that list the same series share a serial and its index; another set of series opens the
    // next serial.
    std::vector<std::uint32_t> indexed;
    // The first day always writes an index under the starting serial, which defaults to 1. Later
    // days bump the serial only when their WKN list changes. Example: with --serial 41, three days
    // listing WKNs 400 and 500 followed by two days listing only 500 give index 41 and then index
    // 42.
    bool first = true;
    for (const PlaceDay& d : days) {
        std::vector<fetch::PackageRecord> records;
        std::vector<std::uint32_t> wkns;
        for (const PlaceRecord& r : d.records) {
            records.push_back({r.wkn, static_cast<std::uint8_t>(platz), r.bytes});
            wkns.push_back(r.wkn);
        }
        if (records.size() > fetch::kMaxPackageRecords) {
            err << "kursdb: " << formatDay(d.day, "dd.mm.yyyy") << " has more records than a package takes\n";
            return kKursdbFailed;
        }
        // outDir is not empty here, because is_directory succeeded on it, so back() is valid. A
        // slash is appended only when it is missing.
        const std::string dir = outDir + (outDir.back() == '/' ? "" : "/");
        if (first || wkns != indexed) {
            // The serial is incremented before it is checked, so 65535 can still be used once, and
            // the next change of series after it fails.
            if (!first && ++serial > 65535) {
                err << "kursdb: no serial numbers left\n";
                return kKursdbFailed;
            }
            first = false;
            indexed = wkns;
            if (!writeNew(dir + fetch::indexFileName(static_cast<std::uint16_t>(serial), suffix),
                          fetch::indexFileBytes(records), err))
                return kKursdbFailed;
        }
        const std::string name = fetch::packageFileName(d.day, suffix);
        if (!writeNew(dir + name, fetch::packageFileBytes(static_cast<std::uint16_t>(serial), records), err))
            return kKursdbFailed;
        out << name << "  " << records.size() << " records  serial " << serial << "\n";
    }
    // The host's answer to the key test: a key directory without it reads as an unknown key.
    const std::string dummy = outDir + (outDir.back() == '/' ? "" : "/") + "dummy.txt";
    // An existing dummy.txt is left as it is, so a repeated run into the same directory can only
    // fail on package or index names.
    if (!fs::exists(dummy, ec) && !writeNew(dummy, "Tessaro\n", err)) return kKursdbFailed;
    out << days.size() << " packages\n";
    return kKursdbOk;
}

}  // namespace tessaro
