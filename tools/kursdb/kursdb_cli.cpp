#include "kursdb_cli.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "server/store_builder.h"

namespace tessaro {

namespace {

constexpr const char* kUsage =
    "Usage: kursdb COMMAND ARGUMENTS\n"
    "Creates and inspects price store files (0000.IND and one YYYY.DAT per year).\n"
    "new-year refuses a store that a running server has open.\n"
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
    "  --help                        show this text\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad command line.\n";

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

int usageError(std::ostream& err, const std::string& text) {
    err << "kursdb: " << text << "\n"
        << "Try 'kursdb --help'.\n";
    return kKursdbUsage;
}

int report(const BuildResult& r, std::ostream& err) {
    if (r.ok()) return kKursdbOk;
    err << "kursdb: " << r.message << "\n";
    return kKursdbFailed;
}

// Splits off "--name VALUE" options; everything else is positional.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;
};

Parsed parse(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    Parsed p;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            bool isKnown = false;
            for (const auto& k : known) isKnown = isKnown || k == a;
            if (!isKnown) {
                p.error = "unknown option " + a;
                return p;
            }
            if (i + 1 >= args.size()) {
                p.error = "option " + a + " needs a value";
                return p;
            }
            p.options.emplace_back(a, args[++i]);
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

}  // namespace

int runKursdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
        const auto wkn = parseNumber<std::uint32_t>(p.positional[1]);
        if (!wkn) return usageError(err, "WKN must be a number 0..4294967295, not '" + p.positional[1] + "'");
        const auto platz = parseNumber<std::uint16_t>(p.positional[2]);
        if (!platz) return usageError(err, "PLATZ must be a number 0..65535, not '" + p.positional[2] + "'");
        int year = 0;
        for (const auto& [name, value] : p.options) {
            const auto y = parseNumber<int>(value);
            if (!y || *y == 0) return usageError(err, "--year needs a year, not '" + value + "'");
            year = *y;
        }
        return report(dumpSeries(p.positional[0], *wkn, *platz, year, out), err);
    }
    return usageError(err, "unknown command '" + cmd + "'");
}

}  // namespace tessaro
