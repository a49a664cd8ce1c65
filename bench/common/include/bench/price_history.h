// Prices for the benchmarks that read through a real TSRServ: random walks of closes written into a
// store with the history writer (the store must not be open in a server meanwhile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/day_number.h"

namespace tessaro::bench {

// The Monday-to-Friday days of a calendar year.
[[nodiscard]] std::vector<DayNumber> tradingDaysOfYear(int year);

// A random walk of closes in hundredths, never below 1.00; the same seed gives the same walk.
[[nodiscard]] std::vector<std::int32_t> randomWalk(int n, unsigned seed);

// `count` securities from firstWkn at one place, one quote a day over `days`: the walk of seed s for
// the s-th security as closes, High 0,40 above, Open 0,10 and Low 0,50 below, volume 1000 + the day's
// index. Empty on success, else what failed.
[[nodiscard]] std::string writeRandomWalks(const std::filesystem::path& kursDir, std::uint32_t firstWkn,
                                           int count, std::uint16_t platz,
                                           const std::vector<DayNumber>& days);

}  // namespace tessaro::bench
