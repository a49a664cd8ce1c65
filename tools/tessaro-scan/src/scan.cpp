/*
 * Runs a loaded analysis model either over a whole list or over one security, and parses
 * tessaro-scan's command line. scanList sets one short list-mode range and then keeps, for each
 * row, the model's combined signal on the last day of that range; printScan turns that result into
 * aligned lines and counts. writeSecurityCsv sets a table-mode range, analyses a single security
 * and then reads its closes and each indicator's published arrays day by day. parseOptions changes
 * the caller's Options only when every check passes.
 */
#include "scan.h"

#include <charconv>
#include <iomanip>

namespace tessaro::scan {

ScanResult scanList(analysis::TModell& model, const std::vector<ListRow>& rows, DayNumber end) {
    ScanResult result;
    // The range is set once for all rows; each Analyse then refills ModelSignals for DayCount
    // days, of which index DayCount - 1 is the last day.
    model.SetRange(end - 4, end, true);
    for (const ListRow& row : rows) {
        (void)model.Analyse(row.wkn, row.platz, row.wkngm);
        ++result.analysed;
        if (model.DayCount <= 0) continue;
        const std::int16_t o = (*model.ModelSignals)[static_cast<std::size_t>(model.DayCount - 1)];
        if (o == 0) continue;
        // Any nonzero value other than 1 counts as sell and is stored as -1, so 2 and -1 both
        // become -1.
        if (o == 1)
            ++result.buyCount;
        else
            ++result.sellCount;
        result.hits.push_back({row, static_cast<std::int16_t>(o == 1 ? 1 : -1)});
    }
    return result;
}

namespace {

// Pads a UTF-8 text with blanks to a number of characters (not bytes: place names have umlauts).
std::string padded(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); "Zürich" has 7 bytes but
    // 6 characters, so padding it to 8 adds 2 blanks.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    // A text at or over the width is returned whole, not cut.
    return chars >= width ? text : text + std::string(width - chars, ' ');
}

}  // namespace

void printScan(const ScanResult& result, std::ostream& out) {
    for (const ScanHit& hit : result.hits) {
        // "Kauf    " and "Verkauf " are both 8 characters wide and setw(8) right-aligns the WKN,
        // so "Kauf" followed by six blanks and 100001 is one line's start.
        out << (hit.signal == 1 ? "Kauf    " : "Verkauf ") << std::setw(8) << hit.row.wkn << "  "
            << padded(hit.row.place, 8) << "  "
            << (hit.row.name.empty() ? std::string("Kein Eintrag in WP-Stammdaten") : hit.row.name) << "\n";
    }
    out << "Kaufsignale: " << result.buyCount << "  Verkaufsignale: " << result.sellCount << "  (von "
        << result.analysed << " Werten)\n";
}

namespace {

std::string columnName(const analysis::TIndicator& ind) {
    std::string name = ind.Caption;
    if (!ind.ParamText.empty()) name += " " + ind.ParamText;
    if (!ind.ExtraText.empty()) name += ind.ExtraText;
    // The columns are separated by commas and the names are quoted, so a quote inside is doubled.
    std::string quoted;
    // A quote becomes two quotes, so a name with a quote stays one quoted CSV field.
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted;
}

}  // namespace

bool writeSecurityCsv(analysis::TModell& model, const ListRow& row, DayNumber start, DayNumber end,
                      std::ostream& out) {
    model.SetRange(start, end, false);
    const bool ok = model.Analyse(row.wkn, row.platz, row.wkngm);
    // The list-based indicators reuse the price window; read the security's own closes once more.
    const std::int32_t* closes = model.FetchPrices(row.wkn, row.platz);
    // Nothing at all is written when the analysis or the closes fail, so the caller can report
    // failure on a clean output.
    if (!ok || !closes) return false;
    out << "Datum,Kurs";
    for (int i = 0; i < model.IndicatorCount(); ++i) {
        const std::string name = columnName(model.Indicator(i));
        // Three quoted columns per indicator, in the same order as the values written per day
        // below.
        out << ",\"" << name << " Wert\",\"" << name << " Linie\",\"" << name << " Signal\"";
    }
    out << ",Signal\n";
    DayNumber day = tradingDayOnOrAfter(start);
    // day moves on by trading days in step with j, starting at the first trading day on or after
    // start; the closes are indexed MaxLookback further on than j.
    for (std::int32_t j = 0; j < model.DayCount; ++j, day = nextTradingDay(day)) {
        out << formatDay(day, "dd.mm.yyyy") << ',' << closes[model.MaxLookback + j];
        for (int i = 0; i < model.IndicatorCount(); ++i) {
            const analysis::TIndicator& ind = model.Indicator(i);
            const auto k = static_cast<std::size_t>(j);
            out << ',' << (*ind.PublishedValues)[k + 2] << ',' << (*ind.PublishedLine)[k + 2] << ','
                << (*ind.PublishedSignals)[k];
        }
        out << ',' << (*model.ModelSignals)[static_cast<std::size_t>(j)] << '\n';
    }
    return true;
}

namespace {

bool toInt(const std::string& text, std::int32_t& out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    // The whole text must be consumed, so "12x", " 12" and "+12" fail; an empty text fails too.
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

}  // namespace

const char* usage() {
    return "Aufruf: tessaro-scan LISTE [--modell MODELL] [--ende TT.MM.JJJJ] [--zeitraum TAGE]\n"
           "                    [--wkn WKN [--platz PLATZ]]\n"
           "  LISTE     ID oder Name der Liste\n"
           "  --modell  ID oder Name des Modells (sonst das Modell der Liste)\n"
           "  --ende    letzter Tag (sonst der letzte vollständige Handelstag)\n"
           "  --zeitraum Kalendertage vor dem letzten Tag für die Tabelle eines Wertes (182)\n"
           "  --wkn     statt der Liste: eine Zeile je Tag für diesen Wert (CSV)\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options o;
    bool haveList = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and advances i past it; an option in last
        // place fails with "Wert fehlt".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = "Wert fehlt nach " + a;
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--modell" || a == "--model") {
            if (!value(v)) return false;
            o.model = v;
        } else if (a == "--ende" || a == "--end") {
            if (!value(v)) return false;
            DayNumber d = 0;
            if (!parseDay(v, d)) {
                error = "Ungültiges Datum: " + v;
                return false;
            }
            o.end = d;
        } else if (a == "--zeitraum" || a == "--period") {
            if (!value(v)) return false;
            std::int32_t n = 0;
            if (!toInt(v, n) || n < 0 || n > 20000) {
                error = "Ungültiger Zeitraum: " + v;
                return false;
            }
            o.period = n;
        } else if (a == "--wkn") {
            if (!value(v)) return false;
            std::int32_t n = 0;
            if (!toInt(v, n) || n <= 0) {
                error = "Ungültige WKN: " + v;
                return false;
            }
            o.wkn = n;
        } else if (a == "--platz") {
            if (!value(v)) return false;
            std::int32_t n = 0;
            if (!toInt(v, n) || n < 0 || n > 65535) {
                error = "Ungültiger Platz: " + v;
                return false;
            }
            o.platz = n;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1 && !(a[1] >= '0' && a[1] <= '9')) {
            error = "Unbekannte Option: " + a;
            return false;
        } else if (!haveList) {
            o.list = a;
            haveList = true;
        } else {
            error = "Zu viele Argumente: " + a;
            return false;
        }
    }
    if (!haveList || o.list.empty()) {
        error = "Keine Liste angegeben";
        return false;
    }
    // --platz only narrows or sets the place of --wkn, so on its own it is rejected.
    if (o.platz && !o.wkn) {
        error = "--platz nur zusammen mit --wkn";
        return false;
    }
    // out is assigned only here, after every check, so a failed parse leaves it as it was.
    out = std::move(o);
    return true;
}

}  // namespace tessaro::scan
