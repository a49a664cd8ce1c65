// tessaro-chart's command line: good lines and what they set, bad lines and their reasons.
#include "chart_options.h"

#include <gtest/gtest.h>

namespace tessaro::charttool {
namespace {

// Splits at each single space, so two spaces in a row give an empty argument and an empty line
// gives none.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t j = line.find(' ', i);
        out.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return out;
}

// Parses a minimal line, then a line with every option into the same Options, which the second
// call replaces as a whole.
TEST(ChartOptions, GoodLines) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions(split("Tech -o a.png"), o, error)) << error;
    EXPECT_EQ(o.list, "Tech");
    EXPECT_EQ(o.output, "a.png");
    // Options that were not given leave their optionals empty, and width and height keep their
    // defaults of 1100 and 0.
    EXPECT_FALSE(o.periodDays || o.chartType || o.charts || o.wkn || o.end);
    EXPECT_EQ(o.width, 1100);
    EXPECT_EQ(o.height, 0);

    // Options may come in any order and -o may come last; each value follows its option.
    ASSERT_TRUE(
        parseOptions(split("3 --wkn 510029 --platz 12 --modell 2 --zeitraum 6monate --charttyp balken "
                           "--anzahl 10 --start 4 --indikatoren --log --volumen --kv --ende 02.01.2026 "
                           "--breite 800 --hoehe 700 -o b.png"),
                     o, error))
        << error;
    EXPECT_EQ(o.wkn, 510029);
    EXPECT_EQ(o.platz, 12);
    // The model is kept as text, whether it is an ID or a name.
    EXPECT_EQ(o.model, "2");
    EXPECT_EQ(o.periodDays, 183);
    EXPECT_EQ(o.chartType, 4);
    EXPECT_EQ(o.charts, 10);
    EXPECT_EQ(o.start, 4);
    EXPECT_TRUE(o.indicators && o.logarithmic && o.volume && o.markSignals);
    EXPECT_EQ(o.end, dayFromDate(2026, 1, 2));
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 700);

    struct {
        const char* text;
        int days;
    } periods[] = {{"woche", 7}, {"monat", 30}, {"3monate", 92}, {"jahr", 365}, {"100", 100}};
    // Period names and a plain number of days are both accepted; 100 lies inside 7..5000.
    for (const auto& p : periods) EXPECT_EQ(periodDays(p.text), p.days) << p.text;
    EXPECT_EQ(chartType("kerzen"), 3);
    EXPECT_EQ(chartType("2"), 2);
}

// Each line must fail with exactly this reason: a missing list, file or value, a second list,
// --platz alone, a value out of range or not fully numeric, or an unknown period, chart type, date
// or option.
TEST(ChartOptions, BadLines) {
    struct {
        const char* line;
        const char* reason;
    } rows[] = {
        {"", "Keine Liste angegeben"},
        {"-o a.png", "Keine Liste angegeben"},
        {"1", "Keine Ausgabedatei angegeben (-o DATEI.png)"},
        {"1 -o", "Wert fehlt nach -o"},
        {"1 2 -o a.png", "Zu viele Argumente: 2"},
        {"1 -o a.png --platz 12", "--platz nur zusammen mit --wkn"},
        {"1 -o a.png --anzahl 11", "Ungültiger Wert für --anzahl: 11"},
        {"1 -o a.png --anzahl 0", "Ungültiger Wert für --anzahl: 0"},
        {"1 -o a.png --wkn 12x", "Ungültiger Wert für --wkn: 12x"},
        {"1 -o a.png --zeitraum 3", "Ungültiger Zeitraum: 3"},
        {"1 -o a.png --zeitraum quartal", "Ungültiger Zeitraum: quartal"},
        {"1 -o a.png --charttyp punkte", "Ungültiger Charttyp: punkte"},
        {"1 -o a.png --ende 31.02.2026", "Ungültiges Datum: 31.02.2026"},
        {"1 -o a.png --breite 100", "Ungültiger Wert für --breite: 100"},
        {"1 -o a.png --farbe rot", "Unbekannte Option: --farbe"},
    };
    for (const auto& r : rows) {
        // A fresh Options and error for each line, so one line's reason cannot carry into the
        // next.
        Options o;
        std::string error;
        // The empty line is passed as no arguments at all.
        EXPECT_FALSE(parseOptions(r.line[0] ? split(r.line) : std::vector<std::string>{}, o, error))
            << r.line;
        EXPECT_EQ(error, r.reason) << r.line;
    }
}

}  // namespace
}  // namespace tessaro::charttool
