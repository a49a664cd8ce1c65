/*
 * Turns tessaro-chart's argument list into an Options value, one argument at a time, and supplies
 * the usage text. parseOptions uses periodDays and chartType for the two named options and toInt
 * for every numeric option, each checked against a range of its own; dates go through parseDay.
 * Options are filled into a local copy. That copy replaces the caller's only when the whole line
 * passes, including the final checks for a list, an output file, and --platz without --wkn.
 */
#include "chart_options.h"

#include <charconv>

namespace tessaro::charttool {

namespace {

// True only when the whole text is a decimal int32: "12x" stops at 'x' and fails, "+5" fails
// because from_chars takes no plus sign, and "-3" passes, leaving the sign to the caller's range
// check. Overflow sets an error code and fails.
bool toInt(const std::string& text, std::int32_t& out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

}  // namespace

// Names are matched exactly and before numbers, so "3monate" gives 92; a plain number counts only
// from 7 to 5000, so "3" and "6000" give nullopt.
std::optional<int> periodDays(const std::string& text) {
    struct {
        const char* name;
        int days;
    } const periods[] = {{"woche", 7}, {"monat", 30}, {"3monate", 92}, {"6monate", 183}, {"jahr", 365}};
    for (const auto& p : periods)
        if (text == p.name) return p.days;
    std::int32_t n = 0;
    if (toInt(text, n) && n >= 7 && n <= 5000) return n;
    return std::nullopt;
}

std::optional<int> chartType(const std::string& text) {
    const char* names[] = {"linie", "stufen", "kerzen", "balken"};
    // Index i pairs each name with the digit i+1: "kerzen" and "3" both give 3, while "0" and "5"
    // match nothing.
    for (int i = 0; i < 4; ++i)
        if (text == names[i] || text == std::to_string(i + 1)) return i + 1;
    return std::nullopt;
}

const char* usage() {
    return "Aufruf: tessaro-chart LISTE -o DATEI.png [--wkn WKN [--platz PLATZ]] [--modell MODELL]\n"
           "                     [--zeitraum woche|monat|3monate|6monate|jahr|TAGE]\n"
           "                     [--charttyp linie|stufen|kerzen|balken] [--anzahl N] [--start K]\n"
           "                     [--indikatoren] [--log] [--volumen] [--kv] [--ende TT.MM.JJJJ]\n"
           "                     [--breite PIXEL] [--hoehe PIXEL]\n"
           "  LISTE         ID oder Name der Liste\n"
           "  -o            die PNG-Datei, die geschrieben wird\n"
           "  --wkn         ein Wert: sein Chart mit den Indikatoren des Modells\n"
           "  --anzahl      Charts auf der Seite (1 bis 10)\n"
           "  --start       Position des ersten Wertes der Seite (ab 0)\n"
           "  --indikatoren Chart + Indikatoren des ersten Wertes der Seite\n"
           "  --kv          Titel der Werte mit Kauf- oder Verkaufsignal färben\n";
}

// An option given twice keeps its last value; out is left untouched on any failure.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options o;
    bool haveList = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        // Takes the next argument as the value whatever it looks like, so "-o --log" writes to a
        // file named --log; at the end of the line it sets the error and fails.
        auto value = [&]() {
            if (i + 1 >= args.size()) {
                error = "Wert fehlt nach " + a;
                return false;
            }
            v = args[++i];
            return true;
        };
        // A value plus a range check; the error names the option and the text given, so "--anzahl
        // 11" fails against 1..10.
        auto number = [&](std::int32_t low, std::int32_t high, std::int32_t& n) {
            if (!value()) return false;
            if (!toInt(v, n) || n < low || n > high) {
                error = "Ungültiger Wert für " + a + ": " + v;
                return false;
            }
            return true;
        };
        std::int32_t n = 0;
        if (a == "-o" || a == "--ausgabe") {
            if (!value()) return false;
            o.output = v;
        } else if (a == "--wkn") {
            if (!number(1, INT32_MAX, n)) return false;
            o.wkn = n;
        } else if (a == "--platz") {
            // 0 is a valid place and still sets platz, so the final --wkn check applies to it.
            if (!number(0, 65535, n)) return false;
            o.platz = n;
        } else if (a == "--modell") {
            if (!value()) return false;
            o.model = v;
        } else if (a == "--zeitraum") {
            if (!value()) return false;
            o.periodDays = periodDays(v);
            if (!o.periodDays) {
                error = "Ungültiger Zeitraum: " + v;
                return false;
            }
        } else if (a == "--charttyp") {
            if (!value()) return false;
            o.chartType = chartType(v);
            if (!o.chartType) {
                error = "Ungültiger Charttyp: " + v;
                return false;
            }
        } else if (a == "--anzahl") {
            if (!number(1, 10, n)) return false;
            o.charts = n;
        } else if (a == "--start") {
            if (!number(0, 99999, n)) return false;
            o.start = n;
        } else if (a == "--breite") {
            if (!number(300, 8000, n)) return false;
            o.width = n;
        } else if (a == "--hoehe") {
            if (!number(150, 8000, n)) return false;
            o.height = n;
        } else if (a == "--ende") {
            if (!value()) return false;
            DayNumber d = 0;
            if (!parseDay(v, d)) {
                error = "Ungültiges Datum: " + v;
                return false;
            }
            o.end = d;
        } else if (a == "--indikatoren") {
            o.indicators = true;
        } else if (a == "--log") {
            o.logarithmic = true;
        } else if (a == "--volumen") {
            o.volume = true;
        } else if (a == "--kv") {
            o.markSignals = true;
        } else if (!a.empty() && a[0] == '-') {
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
    // An empty argument taken as the list gets through the positional branch but fails here.
    if (!haveList || o.list.empty()) {
        error = "Keine Liste angegeben";
        return false;
    }
    if (o.output.empty()) {
        error = "Keine Ausgabedatei angegeben (-o DATEI.png)";
        return false;
    }
    // --platz only narrows the --wkn lookup, so it is refused without a security.
    if (o.platz && !o.wkn) {
        error = "--platz nur zusammen mit --wkn";
        return false;
    }
    out = std::move(o);
    return true;
}

}  // namespace tessaro::charttool
