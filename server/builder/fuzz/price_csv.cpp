// CSV files as users bring them: anything. The reader must never crash, and every row it accepts must
// hold what the import relies on: a close, High not below Low, a Platz of 1..255, no day after the
// limit, lines in file order, names that exist. The short way for plain lines must read exactly what
// the general way reads. The first byte chooses what the caller fixes.
#include "server/price_csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/history_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    tessaro::CsvReadOptions options;
    if (choice & 1) options.wkn = 710000;
    if (choice & 2) options.platz = 10;
    if (choice & 4) options.latestDay = tessaro::dayFromDate(2026, 6, 15);

    tessaro::CsvPriceFile file;
    tessaro::CsvError error;
    const bool read = tessaro::readPriceCsv(text, options, file, error);
    if (!read && error.reason.empty()) std::abort();
    tessaro::CsvReadOptions general = options;
    general.fastPath = false;
    tessaro::CsvPriceFile slow;
    tessaro::CsvError slowError;
    if (tessaro::readPriceCsv(text, general, slow, slowError) != read || slowError.line != error.line ||
        slowError.reason != error.reason || slow.rows.size() != file.rows.size())
        std::abort();
    for (std::size_t i = 0; i < slow.rows.size(); ++i) {
        const tessaro::CsvPriceRow &a = file.rows[i], &b = slow.rows[i];
        if (a.line != b.line || a.wkn != b.wkn || a.platz != b.platz || a.day != b.day ||
            !(a.quote == b.quote) || a.name != b.name)
            std::abort();
    }
    if (read) {
        if (file.decimalMark != ',' && file.decimalMark != '.') std::abort();
        std::uint32_t line = 0;
        for (const tessaro::CsvPriceRow& r : file.rows) {
            const tessaro::store::Quote& q = r.quote;
            if (q.close == 0 || q.open == 0 || q.high < q.low || q.low == 0) std::abort();
            if (r.platz == 0 || r.platz > 255) std::abort();
            if (options.latestDay != 0 && r.day > options.latestDay) std::abort();
            if (r.line <= line && line != 0) std::abort();
            if (r.name >= static_cast<std::int32_t>(file.names.size())) std::abort();
            line = r.line;
        }
    }

    // The import's first step reads the same way and groups what it read.
    const tessaro::HistoryInput input{"fuzz.csv", text};
    tessaro::HistoryImportOptions importOptions;
    importOptions.wkn = options.wkn;
    importOptions.platz = options.platz;
    tessaro::PreparedHistory prepared;
    const tessaro::BuildResult r =
        tessaro::prepareHistory(std::span(&input, 1), importOptions, options.latestDay, prepared);
    if (r.ok() && !read) std::abort();
    if (r.ok() && prepared.rows != file.rows.size()) std::abort();
    return 0;
}
