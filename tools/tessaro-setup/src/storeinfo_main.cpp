// tessaro-storeinfo: connects to the price server (starting it when it is not running) and prints
// what its store holds: securities, series per trading place, first and last day.
//
//   tessaro-storeinfo                 a server started here ends with its last client, as usual
//   tessaro-storeinfo --if-running    only a server that runs already; exit 1 when none runs
//   tessaro-storeinfo --shutdown      end the running server afterwards; when none runs, say so and
//                                     start none (stopping must never start a server)
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <string_view>
#include <vector>

#include "client/price_server.h"
#include "platform/day_number.h"
#include "platform/ipc.h"
#include "protocol/channel.h"

namespace {

using namespace tessaro;
using namespace tessaro::client;

// The day of slot i (from 0) of a year window: the i-th Monday-to-Friday day from 1 January on.
DayNumber dayOfSlot(int year, int i) {
    DayNumber d = tradingDayOnOrAfter(dayFromDate(year, 1, 1));
    for (int k = 0; k < i; ++k) d = nextTradingDay(d);
    return d;
}

// Whether a live price server serves this namespace (its region is there and its creator lives).
bool serverRuns() {
    const auto region = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize);
    return region && region->ownerAlive();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && option != "--shutdown" && option != "--if-running")) {
        std::cerr << "usage: tessaro-storeinfo [--if-running | --shutdown]\n";
        return 2;
    }
    const bool shutdown = option == "--shutdown";
    if ((shutdown || option == "--if-running") && !serverRuns()) {
        std::cout << "no price server runs (" << ipcPrefix() << ")\n";
        return shutdown ? 0 : 1;
    }
    if (SrvConnect(0) != 1) {
        std::cerr << "tessaro-storeinfo: no connection to the price server\n";
        return 1;
    }
    // Index entries in key order: a place entry has Platz 0 (its key is the place number).
    std::map<std::uint32_t, int> seriesPerPlace;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> series;
    std::uint32_t securities = 0;
    std::uint32_t previous = 0;
    // Key 0 also names the web import's marker entry (WKN 0, Platz 0), which sorts first: a 0 ends
    // the index only after a key above it.
    for (std::uint32_t i = 0;; ++i) {
        const std::uint32_t key = SrvIndexKey(i);
        if (key == 0 && (previous != 0 || i > 0xFFFF || LastServerStatus() != 0)) break;
        if (key == 0 || key == previous) continue;
        previous = key;
        std::vector<std::uint32_t> places;
        if (SrvListPlaces(key, places) == 0) continue;  // the count of places; 0 on failure
        bool security = false;
        for (std::uint32_t p : places) {
            if (p == 0) {
                seriesPerPlace.try_emplace(key, 0);
                continue;
            }
            security = true;
            ++seriesPerPlace[p];
            series.emplace_back(key, p);
        }
        if (security) ++securities;
    }
    DayNumber last = 0;
    for (const auto& [platz, n] : seriesPerPlace) last = std::max(last, SrvPlaceLastDate(platz));

    // The first day: the oldest year file in which some series has a quote, and there the earliest.
    const int currentYear = last ? dateFromDay(last).year : dateFromDay(SrvLastUpdateDate()).year;
    DayNumber first = 0;
    std::vector<DayQuote> days;
    for (int yearsBack = 9; yearsBack >= 0 && first == 0 && currentYear > 0; --yearsBack) {
        int earliest = -1;
        for (const auto& [wkn, platz] : series) {
            SeriesRequest request{};
            request.WKN = wkn;
            request.Platz = static_cast<std::uint16_t>(platz);
            request.Count = 262;
            request.YearsBack = static_cast<std::uint32_t>(yearsBack);
            request.SlotOffset = 11;
            QuoteSeries out;
            if (SrvReadSeries(request, out) != 0 || out.header.Status != 0) continue;
            for (std::size_t k = 0; k < out.days.size(); ++k)
                if (out.days[k].VolumeCode != 0) {
                    if (earliest < 0 || static_cast<int>(k) < earliest) earliest = static_cast<int>(k);
                    break;
                }
        }
        if (earliest >= 0) first = dayOfSlot(currentYear - yearsBack, earliest);
    }

    std::cout << "securities: " << securities << "\n";
    std::cout << "series: " << series.size() << "\n";
    std::cout << "places: " << seriesPerPlace.size() << " (";
    bool comma = false;
    for (const auto& [platz, n] : seriesPerPlace) {
        std::cout << (comma ? ", " : "") << platz << ": " << n;
        comma = true;
    }
    std::cout << ")\n";
    std::cout << "first day: " << (first ? formatDay(first, "dd.mm.yyyy") : "-") << "\n";
    std::cout << "last day: " << (last ? formatDay(last, "dd.mm.yyyy") : "-") << "\n";
    const DayNumber update = SrvLastUpdateDate();
    std::cout << "last update: " << (update ? formatDay(update, "dd.mm.yyyy") : "-") << "\n";
    if (shutdown)
        (void)SrvShutdown();
    else
        SrvDisconnect();
    return 0;
}
