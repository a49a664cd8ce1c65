// The generated content of the demo installation: fictitious securities and their daily prices.
// Everything is derived from DemoOptions::seed, so a test can generate the same prices again and
// compare them with what the store returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "server/store_format.h"
#include "setup/installation.h"

namespace tessaro::setup {

struct DemoSecurity {
    std::uint32_t wkn = 0;
    std::string name;  // at most 30 characters
    std::string sym;   // at most 6
    int index1 = 0, index2 = 0, index3 = 0, branche = 0, land = 0;
    int sort = 0;             // rank in name order, from 1
    std::vector<int> places;  // empty: no prices in the store
    DayNumber firstDay = 0;   // first and last trading day with prices
    DayNumber lastDay = 0;
    double startPrice = 0;  // currency units
    std::uint32_t baseVolume = 0;
    std::uint64_t seed = 0;
};

struct DemoDay {
    DayNumber day = 0;
    bool traded = true;  // false: a holiday, stored as "place did not trade"
    store::Quote quote;  // hundredths and pieces; empty when not traded
};

// The securities, sorted by WKN. firstDay..lastDay is the span the prices cover.
[[nodiscard]] std::vector<DemoSecurity> makeDemoSecurities(const DemoOptions& options, DayNumber firstDay,
                                                           DayNumber lastDay);

// The prices of one security at one of its places, one entry per Monday-to-Friday day of
// [from, to] within the security's own span.
[[nodiscard]] std::vector<DemoDay> generatePrices(const DemoSecurity& security, int platz, DayNumber from,
                                                  DayNumber to);

// New Year, Good Friday, Easter Monday, 1 May, 24 to 26 and 31 December, when they fall on weekdays.
[[nodiscard]] bool isDemoHoliday(DayNumber day);

}  // namespace tessaro::setup
