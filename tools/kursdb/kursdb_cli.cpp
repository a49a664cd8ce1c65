/*
 * Parses the `kursdb` command line and dispatches to the store functions. runKursdb picks the
 * command from the first argument. Each branch runs parse to split options from positional
 * arguments, checks counts and numbers with parseNumber, then calls one store function and turns
 * its BuildResult into an exit code through report. import and packages hand the arguments to
 * their own handlers. Output goes to `out` and messages go to `err`.
 */
#include "kursdb_cli.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "import_command.h"
#include "packages_command.h"
#include "server/history_import.h"
#include "server/store_builder.h"
#include "server/store_check.h"

namespace tessaro {

namespace {

// Printed to `out` with exit 0 for --help, -h and help; it describes the arguments that the
// branches of runKursdb check.
constexpr const char* kUsage =
    "Usage: kursdb COMMAND ARGUMENTS\n"
    "Creates and inspects price store files (0000.IND and one YYYY.DAT per year).\n"
    "new-year, import and recover refuse a store that a running server has open.\n"
    "\n"
    "Commands:\n"
    "  create DIR YEAR [--older N]   create an empty store in the existing directory DIR whose\n"
    "                                current year is YEAR: the index and the files of YEAR and\n"
    "                                YEAR-1, plus N older years (0..8); refuses if any exists\n"
    "  new-year DIR YEAR             add the file of the new current year YEAR to the store in DIR\n"
    "                                (its current year must be YEAR-1; to catch up several\n"
    "                                years, add them one after the other)\n"
    "  info DIR                      print the store's years, sizes, entries, places, last update\n"
    "                                and backup day and the result of the consistency tests\n"
    "  dump DIR WKN PLATZ [--year Y] print every stored day of one series, one per line:\n"
    "                                WKN, Platz, day, High, Open, Close, Low (hundredths), volume,\n"
    "                                flags; all years the server reads, or only year Y\n"
    "  import DIR FILE... [--wkn N] [--platz P] [--replace] [--add-years]\n"
    "                     [--create-master] [--stamm DIR]\n"
    "                                import daily prices from CSV files into every year of the\n"
    "                                store in DIR: the current year through the store's\n"
    "                                engine, older years into their year files. Columns by\n"
    "                                name: Datum/Date, Schluss/Close/Kurs, Eröffnung/Open,\n"
    "                                Hoch/High, Tief/Low, Volumen/Volume (optional), WKN,\n"
    "                                Platz, Name; separator ; tab or ,; decimal comma or point;\n"
    "                                dates dd.mm.yyyy or yyyy-mm-dd. A file without a WKN or\n"
    "                                Platz column takes --wkn / --platz. Every file is checked\n"
    "                                before anything is written; a bad row stops the import.\n"
    "                                Days the store holds are kept unless --replace; rows before\n"
    "                                the oldest year file are counted, or that file is added with\n"
    "                                --add-years (ten year files at most). --create-master adds\n"
    "                                master records (WKNStamm) for unknown WKNs, in --stamm DIR\n"
    "                                or the settings' StammDir when their KursDir is DIR\n"
    "  check DIR                     check the store: the consistency tests, orphan blocks and\n"
    "                                index entries in every year file, place entries\n"
    "  recover DIR                   finish (or undo) an import that was interrupted\n"
    "  packages DIR PLATZ FROM TO OUTDIR --suffix S [--serial N]\n"
    "                                cut the day packages of place PLATZ (1..255) for the days\n"
    "                                FROM..TO (dd.mm.yyyy) out of the store in DIR into OUTDIR, as\n"
    "                                the web import fetches them: <day>S.DAT per day with records,\n"
    "                                <serial>S.IND per set of series (serials from N, default 1),\n"
    "                                and dummy.txt; refuses files that exist\n"
    "  --help                        show this text\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad command line.\n";

// Reads the whole text as a decimal integer through int64 and then checks T's range. "70000" as
// uint16_t fails the range test, and so does "-1" as uint32_t. "12a", "" and "+5" fail because
// from_chars stops early or takes no plus sign.
template <class T>
std::optional<T> parseNumber(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(v);
}

// Every command line mistake ends here with exit code 2 and a hint to --help.
int usageError(std::ostream& err, const std::string& text) {
    err << "kursdb: " << text << "\n"
        << "Try 'kursdb --help'.\n";
    return kKursdbUsage;
}

// Turns a BuildResult into exit code 0 or, after printing its message, 1.
int report(const BuildResult& r, std::ostream& err) {
    if (r.ok()) return kKursdbOk;
    err << "kursdb: " << r.message << "\n";
    return kKursdbFailed;
}

// Splits off "--name VALUE" options; everything else is positional.
struct Parsed {
    // Arguments in their order, without the command name.
    std::vector<std::string> positional;
    // Name and value pairs in command line order; a repeated option appears once for each use.
    std::vector<std::pair<std::string, std::string>> options;
    // Set after the first unknown option or the first option without a value; the other fields are
    // then incomplete.
    std::string error;
};

// `flags` take no value ("--replace"); they are kept with an empty value.
Parsed parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
             const std::vector<std::string>& flags = {}) {
    Parsed p;
    // Starts at 1 because args[0] is the command itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only words longer than "--" count as options, so a lone "--" or "-x" is positional.
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            bool isKnown = false, isFlag = false;
            for (const auto& k : known) isKnown = isKnown || k == a;
            for (const auto& f : flags) isFlag = isFlag || f == a;
            // Flags are checked before known options, so a name that is in both lists takes no
            // value.
            if (isFlag) {
                p.options.emplace_back(a, "");
                continue;
            }
            if (!isKnown) {
                p.error = "unknown option " + a;
                return p;
            }
            if (i + 1 >= args.size()) {
                p.error = "option " + a + " needs a value";
                return p;
            }
            // The next word is the value even when it starts with "--".
            p.options.emplace_back(a, args[++i]);
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

int importCommand(const std::vector<std::string>& args, const Clock& clock, std::ostream& out,
                  std::ostream& err, bool progress) {
    const Parsed p =
        parse(args, {"--wkn", "--platz", "--stamm"}, {"--replace", "--add-years", "--create-master"});
    // Parse errors are reported before the argument count, so an unknown option wins over a
    // missing FILE.
    if (!p.error.empty()) return usageError(err, p.error);
    if (p.positional.size() < 2) return usageError(err, "import needs DIR and at least one FILE");
    ImportCommand c;
    c.dir = p.positional[0];
    // Every positional word after DIR is a file, in the order given.
    c.files.assign(p.positional.begin() + 1, p.positional.end());
    // Options apply in command line order, so for a repeated --wkn, --platz or --stamm the last
    // one wins; the three flags can only switch on.
    for (const auto& [name, value] : p.options) {
        if (name == "--wkn") {
            c.options.wkn = parseNumber<std::uint32_t>(value);
            if (!c.options.wkn)
                return usageError(err, "--wkn needs a number 0..4294967295, not '" + value + "'");
        } else if (name == "--platz") {
            // Parsed as uint16_t, so values up to 65535 pass the parse and are then narrowed to
            // 1..255 by the test below: "256" parses but is refused.
            c.options.platz = parseNumber<std::uint16_t>(value);
            if (!c.options.platz || *c.options.platz == 0 || *c.options.platz > 255)
                return usageError(err, "--platz needs a number 1..255, not '" + value + "'");
        } else if (name == "--stamm") {
            c.stammDir = value;
        } else {
            // Only the three flags reach this branch, because parse refused every other name.
            c.options.replace = c.options.replace || name == "--replace";
            c.options.addYears = c.options.addYears || name == "--add-years";
            c.createMaster = c.createMaster || name == "--create-master";
        }
    }
    return runImportCommand(c, clock, out, err, progress);
}

}  // namespace

int runKursdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
              const Clock& clock) {
    // An empty list has no command to dispatch on, so it is a usage error rather than help.
    if (args.empty()) return usageError(err, "no command given");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << kUsage;
        return kKursdbOk;
    }
    if (cmd == "create") {
        const Parsed p = parse(args, {"--older"});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 2) return usageError(err, "create needs DIR and YEAR");
        const auto year = parseNumber<int>(p.positional[1]);
        if (!year) return usageError(err, "YEAR must be a number, not '" + p.positional[1] + "'");
        int older = 0;
        // --older is the only option parse accepts here, so every pair is --older and the last one
        // wins; its range is not checked here but passed to createStore.
        for (const auto& [name, value] : p.options) {
            const auto n = parseNumber<int>(value);
            if (!n) return usageError(err, "--older needs a number, not '" + value + "'");
            older = *n;
        }
        const BuildResult r = createStore(p.positional[0], *year, older);
        if (r.ok())
            out << "created the store in " << p.positional[0] << " for " << *year << " and " << (older + 1)
                << " earlier year" << (older == 0 ? "" : "s") << "\n";
        return report(r, err);
    }
    if (cmd == "new-year") {
        const Parsed p = parse(args, {});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 2) return usageError(err, "new-year needs DIR and YEAR");
        const auto year = parseNumber<int>(p.positional[1]);
        if (!year) return usageError(err, "YEAR must be a number, not '" + p.positional[1] + "'");
        const BuildResult r = createYearFile(p.positional[0], *year);
        if (r.ok()) out << "added " << yearFilePath(p.positional[0], *year).string() << "\n";
        return report(r, err);
    }
    if (cmd == "info") {
        const Parsed p = parse(args, {});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 1) return usageError(err, "info needs DIR");
        StoreFacts facts;
        const BuildResult r = readStoreFacts(p.positional[0], facts);
        if (r.ok()) printStoreFacts(facts, out);
        return report(r, err);
    }
    if (cmd == "dump") {
        const Parsed p = parse(args, {"--year"});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 3) return usageError(err, "dump needs DIR, WKN and PLATZ");
        // WKN and PLATZ take the full uint32_t and uint16_t ranges here, unlike import's --platz,
        // which is limited to 1..255.
        const auto wkn = parseNumber<std::uint32_t>(p.positional[1]);
        if (!wkn) return usageError(err, "WKN must be a number 0..4294967295, not '" + p.positional[1] + "'");
        const auto platz = parseNumber<std::uint16_t>(p.positional[2]);
        if (!platz) return usageError(err, "PLATZ must be a number 0..65535, not '" + p.positional[2] + "'");
        // Year 0 asks dumpSeries for every year, which is why --year 0 is refused below.
        int year = 0;
        for (const auto& [name, value] : p.options) {
            const auto y = parseNumber<int>(value);
            if (!y || *y == 0) return usageError(err, "--year needs a year, not '" + value + "'");
            year = *y;
        }
        return report(dumpSeries(p.positional[0], *wkn, *platz, year, out), err);
    }
    // import takes the clock and the progress setting along; its parsing is in importCommand.
    if (cmd == "import") return importCommand(args, clock, out, err, progress);
    if (cmd == "check") {
        const Parsed p = parse(args, {});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 1) return usageError(err, "check needs DIR");
        StoreCheckReport found;
        // A check that could not run at all reports its own message and exit 1 without printing a
        // report.
        if (BuildResult r = checkStore(p.positional[0], found); !r.ok()) return report(r, err);
        printStoreCheck(found, out);
        // A check that runs but finds problems still exits 1, after printing them.
        return found.clean() ? kKursdbOk : kKursdbFailed;
    }
    if (cmd == "recover") {
        const Parsed p = parse(args, {});
        if (!p.error.empty()) return usageError(err, p.error);
        if (p.positional.size() != 1) return usageError(err, "recover needs DIR");
        InterruptedImport outcome = InterruptedImport::None;
        if (BuildResult r = finishInterruptedImport(p.positional[0], clock, outcome); !r.ok())
            return report(r, err);
        // Any outcome that is neither Completed nor Undone is printed as no interrupted import.
        out << (outcome == InterruptedImport::Completed ? "finished the interrupted import\n"
                : outcome == InterruptedImport::Undone
                    ? "undid the interrupted import; the store is as before it\n"
                    : "no interrupted import\n");
        return kKursdbOk;
    }
    // packages gets the full argument list and does its own parsing.
    if (cmd == "packages") return runPackagesCommand(args, out, err);
    return usageError(err, "unknown command '" + cmd + "'");
}

}  // namespace tessaro
