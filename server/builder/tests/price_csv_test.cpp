/*
 * Tests readPriceCsv, which turns CSV text into rows holding a day, prices in hundredths, a
 * volume, a WKN, a Platz, a source line and a name index. It also records the file's separator,
 * decimal mark and names. readOk and readBad wrap the call and supply WKN, Platz and latest-day
 * options. The tests cover German and English number and date forms, headers in other orders,
 * cases and encodings, rounding, quoted cells that span lines, and the line and reason reported
 * for a bad row or file.
 */
#include "server/price_csv.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Fills in WKN 123456 and Platz 7 only where the caller gave none, so files without those columns
// still read. On failure it prints the line, the reason and the text.
CsvPriceFile readOk(std::string_view text, CsvReadOptions options = {}) {
    if (!options.platz) options.platz = 7;
    if (!options.wkn) options.wkn = 123456;
    CsvPriceFile f;
    CsvError e;
    EXPECT_TRUE(readPriceCsv(text, options, f, e)) << "line " << e.line << ": " << e.reason << "\n" << text;
    return f;
}

CsvReadOptions given(std::optional<std::uint32_t> wkn, std::optional<std::uint16_t> platz) {
    CsvReadOptions o;
    o.wkn = wkn;
    o.platz = platz;
    return o;
}

// The default given(1, 1) supplies both ids, so a failure comes from the text itself.
CsvError readBad(std::string_view text, CsvReadOptions options = given(1, 1)) {
    CsvPriceFile f;
    CsvError e;
    EXPECT_FALSE(readPriceCsv(text, options, f, e)) << text;
    return e;
}

// Arguments follow store::Quote's order: high, open, close, low, volume. For example,
// quote(124000, 123450, 123555, 123010, 12345) holds High 1.240,00 and Open 1.234,50.
store::Quote quote(std::uint32_t h, std::uint32_t o, std::uint32_t c, std::uint32_t l, std::uint32_t v) {
    return {h, o, c, l, v};
}

TEST(PriceCsv, GermanAndEnglishExportsReadTheSameNumbers) {
    // '.' groups thousands here. "8.1.2024" has one-digit day and month, and the empty volume cell
    // reads as 0.
    const char* german =
        "Datum;Er\xC3\xB6"
        "ffnung;Hoch;Tief;Schluss;Volumen\n"
        "05.01.2024;1.234,50;1.240,00;1.230,10;1.235,55;12.345\n"
        "8.1.2024;12,5;13;12;12,75;\n";
    const char* english =
        "Date,Open,High,Low,Close,Volume\n"
        "2024-01-05,1234.50,1240.00,1230.10,1235.55,12345\n"
        "2024-01-08,12.5,13,12,12.75,\n";
    // Tab separated, another program's export: byte-order mark, CR LF, other column order and case,
    // Latin-1 header, a column nobody asked for.
    const char* tabbed =
        "\xEF\xBB\xBF"
        "CLOSE\tAdj Close\tEr\xF6"
        "ffnung\tdatum\tHIGH\ttief\tvolume\r\n"
        "1235.55\t1.1\t1234.50\t2024-01-05\t1240\t1230.1\t12345\r\n"
        "12.75\t1.1\t12.5\t2024-01-08\t13\t12\t0\r\n";
    for (const char* text : {german, english, tabbed}) {
        const CsvPriceFile f = readOk(text);
        ASSERT_EQ(f.rows.size(), 2u) << text;
        EXPECT_EQ(f.rows[0].day, dayFromDate(2024, 1, 5));
        EXPECT_EQ(f.rows[0].quote, quote(124000, 123450, 123555, 123010, 12345)) << text;
        EXPECT_EQ(f.rows[1].day, dayFromDate(2024, 1, 8));
        EXPECT_EQ(f.rows[1].quote, quote(1300, 1250, 1275, 1200, 0)) << text;
        EXPECT_EQ(f.rows[1].line, 3u);
        EXPECT_EQ(f.rows[0].wkn, 123456u);
        EXPECT_EQ(f.rows[0].platz, 7u);
    }
    EXPECT_EQ(readOk(german).decimalMark, ',');
    EXPECT_EQ(readOk(english).decimalMark, '.');
    EXPECT_EQ(readOk(tabbed).separator, '\t');
}

// Worked cases: "12,345" is 1234.5 hundredths and rounds up to 1235, "0,005" becomes 1, "0,999" is
// 99.9 and becomes 100, and "1.234.567,891" becomes 123456789.
TEST(PriceCsv, PricesRoundHalfAwayFromZeroToHundredths) {
    struct Case {
        const char* text;
        std::uint32_t close;
    } const cases[] = {
        {"12,345", 1235},
        {"12,3449", 1234},
        {"0,005", 1},
        {"12", 1200},
        {"12,3", 1230},
        {"1.234.567,891", 123456789},
        {"+7,00", 700},
        {"0,999", 100},
        {"99999999,99", 4294967295u},  // above 2^32 - 1 hundredths: saturated, the store clips it
    };
    for (const Case& c : cases) {
        const CsvPriceFile f = readOk(std::string("Datum;Schluss\n05.01.2024;") + c.text + "\n");
        ASSERT_EQ(f.rows.size(), 1u);
        EXPECT_EQ(f.rows[0].quote.close, c.close) << c.text;
        EXPECT_EQ(f.rows[0].quote.high, c.close) << "a close-only file gives the close for every price";
    }
    // A ';' file with English headers still reads "1.234,5" as 1234.5, which rounds to a volume of
    // 1235.
    EXPECT_EQ(readOk("Date;Close;Volume\n2024-01-05;1,5;1.234,5\n").rows[0].quote.volume, 1235u);
}

TEST(PriceCsv, DecimalMarkIsTheOneTheFileShows) {
    // "1.234" alone could be either; the later "12,5" settles it for the whole file.
    CsvPriceFile f = readOk("Datum;Schluss\n04.01.2024;1.234\n05.01.2024;12,5\n");
    EXPECT_EQ(f.decimalMark, ',');
    EXPECT_EQ(f.rows[0].quote.close, 123400u);
    // Prices that never tell: a ';' file groups volumes with points, as German exports do.
    f = readOk("Datum;Schluss;Volumen\n04.01.2024;12;1.234\n");
    EXPECT_EQ(f.rows[0].quote.volume, 1234u);
    // Three decimals in a file that never shows a comma.
    f = readOk("Date\tClose\n2024-01-04\t1.234\n");
    EXPECT_EQ(f.rows[0].quote.close, 123u);
    // Quoted thousands in a comma file.
    f = readOk("Date,Close,Volume\n2024-01-04,\"1,234.5\",\"2,000\"\n");
    EXPECT_EQ(f.rows[0].quote.close, 123450u);
    EXPECT_EQ(f.rows[0].quote.volume, 2000u);
}

TEST(PriceCsv, ManySecuritiesWithNamesAndPlaces) {
    const char* text =
        "Kursdaten Export\n"
        "\n"
        "WKN;Name;Platz;Datum;Kurs\n"
        "710000;\"Auto; AG \"\"Stamm\"\"\";10;05.01.2024;5,5\n"
        "710000;\"Auto; AG \"\"Stamm\"\"\";;08.01.2024;5,6\n"
        "\n"
        "514000;\"Bank\n AG\";12;05.01.2024;9\n"
        "710000;\"Auto; AG \"\"Stamm\"\"\";10;09.01.2024;5,7\n";
    CsvReadOptions options;
    // Only empty Platz cells take this Platz; cells with a value keep it.
    options.platz = 103;
    CsvPriceFile f;
    CsvError e;
    ASSERT_TRUE(readPriceCsv(text, options, f, e)) << e.line << ": " << e.reason;
    EXPECT_TRUE(f.hasWknColumn);
    ASSERT_EQ(f.rows.size(), 4u);
    ASSERT_EQ(f.names.size(), 2u);
    EXPECT_EQ(f.names[0], "Auto; AG \"Stamm\"");
    EXPECT_EQ(f.names[1], "Bank\n AG");
    EXPECT_EQ(f.rows[0].wkn, 710000u);
    EXPECT_EQ(f.rows[0].platz, 10u);
    EXPECT_EQ(f.rows[1].platz, 103u) << "an empty Platz cell takes the given Platz";
    EXPECT_EQ(f.rows[2].wkn, 514000u);
    EXPECT_EQ(f.rows[2].name, 1);
    EXPECT_EQ(f.rows[3].name, 0);
    EXPECT_EQ(f.rows[2].line, 7u);
    EXPECT_EQ(f.rows[3].line, 9u) << "the quoted line break counts";
}

TEST(PriceCsv, BadRowsNameTheirLineAndReason) {
    const std::string head =
        "Datum;Eroeffnung;Hoch;Tief;Schluss;Volumen;WKN;Platz\n05.01.2024;1;2;1;1,5;10;1;1\n";
    struct Case {
        const char* row;
        const char* says;
    } const cases[] = {
        {"32.01.2024;1;2;1;1;0;1;1", "bad date '32.01.2024'"},
        {"2024/01/05;1;2;1;1;0;1;1", "bad date"},
        {"5.1.24;1;2;1;1;0;1;1", "bad date"},
        {"06.01.2030;1;2;1;1;0;1;1", "06.01.2030 lies in the future"},
        {"08.01.2024;1;2;1;1,2,3;0;1;1", "bad number '1,2,3' in column Schluss"},
        {"08.01.2024;1;2;1;12.5;0;1;1", "bad number '12.5'"},
        {"08.01.2024;1;2;1;abc;0;1;1", "bad number 'abc'"},
        {"08.01.2024;1;2;-1;1;0;1;1", "negative price in column Tief"},
        {"08.01.2024;1;2;1;1;-5;1;1", "negative volume"},
        {"08.01.2024;1;2;3;2;0;1;1", "High 2,00 below Low 3,00"},
        {"08.01.2024;1;2;1;;0;1;1", "no Schluss price"},
        {"08.01.2024;1;2;1;0;0;1;1", "Schluss price is 0"},
        {"08.01.2024;1;2;1;1;0;12A;1", "bad WKN '12A'"},
        {"08.01.2024;1;2;1;1;0;4294967296;1", "bad WKN"},
        {"08.01.2024;1;2;1;1;0;1;0", "bad Platz '0'"},
        {"08.01.2024;1;2;1;1;0;1;256", "bad Platz '256'"},
        {"08.01.2024;1;2;1;1;0;1;\"1", "not closed"},
        {"08.01.2024;1;2;1;\"1\"x;0;1;1", "after the closing quote"},
    };
    for (const Case& c : cases) {
        CsvReadOptions options;
        // Puts 6 January 2030 after the latest allowed day.
        options.latestDay = dayFromDate(2026, 6, 1);
        const CsvError e = readBad(head + c.row + "\n", options);
        EXPECT_EQ(e.line, 3u) << c.row;
        EXPECT_NE(e.reason.find(c.says), std::string::npos) << c.row << " -> " << e.reason;
    }
}

// A header line needs a date and a close column. A header lacking the close, an empty text and an
// unclosed quote all report "no header line". Each WKN and Platz must come from a column or from
// the options. Two close synonyms are refused together.
TEST(PriceCsv, FilesWithoutWhatTheyNeedAreRefused) {
    struct Case {
        const char* text;
        CsvReadOptions options;
        const char* says;
    } const cases[] = {
        {"Datum;Hoch\n05.01.2024;1\n", given(1, 1), "no header line"},
        {"", given(1, 1), "no header line"},
        {"\"Datum;Schluss\n", given(1, 1), "no header line"},
        {"Datum;Schluss\n05.01.2024;1\n", given(std::nullopt, 1), "no WKN column"},
        {"Datum;Schluss\n05.01.2024;1\n", given(1, std::nullopt), "no Platz column"},
        {"WKN;Datum;Schluss\n;05.01.2024;1\n", given(std::nullopt, 1), "no WKN"},
        {"Datum;Schluss;Kurs\n05.01.2024;1;1\n", given(1, 1), "two columns for the close (Schluss and Kurs)"},
    };
    for (const Case& c : cases) {
        const CsvError e = readBad(c.text, c.options);
        EXPECT_NE(e.reason.find(c.says), std::string::npos) << c.text << " -> " << e.reason;
    }
}

}  // namespace
}  // namespace tessaro
