// What tessaro-scan does with a loaded model, apart from finding lists, models and the server:
// the list scan of the chart window's "Charts" mode and the day-by-day table of one security.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/modell.h"
#include "platform/day_number.h"

namespace tessaro::scan {

// One row of the list, in the list's order.
struct ListRow {
    std::int32_t wkn = 0;
    std::int32_t platz = 0;
    std::int32_t wkngm = 0;
    std::string name;   // security name; empty when the security has no master record
    std::string place;  // place name
};

struct ScanHit {
    ListRow row;
    std::int16_t signal = 0;  // 1 buy, -1 sell
};

struct ScanResult {
    std::vector<ScanHit> hits;
    int buyCount = 0;
    int sellCount = 0;
    int analysed = 0;
};

// As the chart window's "Charts" mode: SetRange(end - 4, end, list mode), then every row analysed and
// its combined signal on the last day taken. (The model must be loaded.)
[[nodiscard]] ScanResult scanList(analysis::TModell& model, const std::vector<ListRow>& rows, DayNumber end);

// Prints the scan: one line per security with a signal, then the two counts.
void printScan(const ScanResult& result, std::ostream& out);

// One CSV line per trading day from start to end for one security: the day (dd.mm.yyyy), the close in
// hundredths, per indicator its value, line and signal, then the combined signal; a header line first.
// False when the security's closes cannot be read.
[[nodiscard]] bool writeSecurityCsv(analysis::TModell& model, const ListRow& row, DayNumber start,
                                    DayNumber end, std::ostream& out);

// Command line.
struct Options {
    std::string list;                  // ID or name
    std::optional<std::string> model;  // ID or name; default the list's model
    std::optional<DayNumber> end;      // default the last complete day
    int period = 182;                  // calendar days before the end (table mode)
    std::optional<std::int32_t> wkn;   // table mode for this security
    std::optional<std::int32_t> platz;
};

// Parses argv[1..]; on failure returns false with the reason in error.
[[nodiscard]] bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
[[nodiscard]] const char* usage();

}  // namespace tessaro::scan
