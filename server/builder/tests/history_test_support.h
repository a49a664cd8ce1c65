// Helpers of the history import tests: CSV text for a run of days, the store's files as bytes, and
// one call that reads and imports.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/history_import.h"
#include "server/store_check.h"
#include "testing/store_fixture.h"

namespace tessaro::history_test {

// The prices every generated row carries for its day, in hundredths.
inline store::Quote pricesOf(DayNumber day) {
    const auto close = static_cast<std::uint32_t>(1000 + day % 5000);
    return {close + 20, close - 5, close, close - 20, static_cast<std::uint32_t>(100 + day % 1000)};
}

inline std::string units(std::uint32_t hundredths, char mark) {
    std::string cents = std::to_string(hundredths % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    return std::to_string(hundredths / 100) + mark + cents;
}

// One row per Monday-to-Friday day from `from` to `to`, German (';', decimal comma, dd.mm.yyyy) or
// English (',', decimal point, yyyy-mm-dd); with a WKN column when wkn != 0.
inline std::string csvRows(DayNumber from, DayNumber to, bool german = true, std::uint32_t wkn = 0) {
    const char sep = german ? ';' : ',';
    const char mark = german ? ',' : '.';
    std::string out =
        german ? "Datum;Eröffnung;Hoch;Tief;Schluss;Volumen" : "Date,Open,High,Low,Close,Volume";
    if (wkn != 0) out += std::string(1, sep) + "WKN";
    out += "\n";
    for (DayNumber d = from; d <= to; ++d) {
        if (!isTradingDay(d)) continue;
        const store::Quote q = pricesOf(d);
        out += formatDay(d, german ? "dd.mm.yyyy" : "yyyy-mm-dd");
        for (std::uint32_t p : {q.open, q.high, q.low, q.close}) out += sep + units(p, mark);
        out += sep + std::to_string(q.volume);
        if (wkn != 0) out += sep + std::to_string(wkn);
        out += "\n";
    }
    return out;
}

// Every file of a store directory but the engine's work file, by name.
inline std::map<std::string, std::vector<std::uint8_t>> storeFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == store::kWorkFileName) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return out;
}

inline StoreCheckReport checked(const std::filesystem::path& dir) {
    StoreCheckReport report;
    const BuildResult r = checkStore(dir, report);
    EXPECT_TRUE(r.ok()) << r.message;
    return report;
}

inline std::string problems(const StoreCheckReport& r) {
    std::ostringstream out;
    printStoreCheck(r, out);
    return out.str();
}

struct Imported {
    BuildResult result;
    HistoryImportSummary summary;
};

// Reads the texts (named "file1.csv", ...) and imports them into dir.
inline Imported importTexts(const std::filesystem::path& dir, const Clock& clock,
                            const std::vector<std::string>& texts, HistoryImportOptions options = {},
                            const ImportStepHook& hook = {}) {
    std::vector<HistoryInput> inputs;
    for (std::size_t i = 0; i < texts.size(); ++i)
        inputs.push_back({"file" + std::to_string(i + 1) + ".csv", texts[i]});
    PreparedHistory prepared;
    Imported out;
    out.result = prepareHistory(inputs, options, clock.today(), prepared);
    if (out.result.ok()) out.result = importHistory(dir, prepared, options, clock, out.summary, {}, hook);
    return out;
}

}  // namespace tessaro::history_test
