/*
 * Builds benchmark price data: the trading days of one year, a repeatable random walk of closes in
 * hundredths, and whole series written into a store through StoreHistoryWriter. writeRandomWalks
 * opens the writer, writes one series per security and closes it, stopping at the first step that
 * fails and returning that step's message.
 */
#include "bench/price_history.h"

#include <algorithm>

#include "server/store_builder.h"

namespace tessaro::bench {

std::vector<DayNumber> tradingDaysOfYear(int year) {
    std::vector<DayNumber> days;
    // Walks day numbers from 1 January until the date leaves the year, keeping the days
    // isTradingDay accepts.
    for (DayNumber d = dayFromDate(year, 1, 1); dateFromDay(d).year == year; ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

std::vector<std::int32_t> randomWalk(int n, unsigned seed) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    std::uint32_t x = seed * 2654435761u + 1;
    // The start price depends on the seed: seed 7 starts at 5007, that is 50.07.
    std::int32_t p = 5000 + static_cast<std::int32_t>(seed % 3000);
    for (auto& c : v) {
        x = x * 1664525u + 1013904223u;
        // Each step moves the price by -100..+100 hundredths, at most one unit a day.
        p += static_cast<std::int32_t>((x >> 16) % 201) - 100;
        p = std::max(p, 100);
        c = p;
    }
    return v;
}

std::string writeRandomWalks(const std::filesystem::path& kursDir, std::uint32_t firstWkn, int count,
                             std::uint16_t platz, const std::vector<DayNumber>& days) {
    StoreHistoryWriter writer;
    if (BuildResult r = writer.open(kursDir); !r.ok()) return r.message;
    // Reused for every security; each entry is overwritten before it is written.
    std::vector<HistoryQuote> quotes(days.size());
    for (int s = 0; s < count; ++s) {
        const std::vector<std::int32_t> closes =
            randomWalk(static_cast<int>(days.size()), static_cast<unsigned>(s));
        for (std::size_t d = 0; d < days.size(); ++d) {
            const auto c = static_cast<std::uint32_t>(closes[d]);
            // A close of 5000 gives high 5040, open 4990 and low 4950. Closes are at least 100, so
            // c - 50 cannot wrap.
            quotes[d] = {days[d], c + 40, c - 10, c, c - 50, static_cast<std::uint32_t>(1000 + d)};
        }
        if (BuildResult r = writer.writeQuotes(firstWkn + static_cast<std::uint32_t>(s), platz, quotes);
            !r.ok())
            return r.message;
    }
    if (BuildResult r = writer.close(); !r.ok()) return r.message;
    return {};
}

}  // namespace tessaro::bench
