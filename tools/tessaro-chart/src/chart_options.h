// tessaro-chart's command line: which list (or security), which window of days, how the charts look,
// the picture's size and file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/day_number.h"

namespace tessaro::charttool {

struct Options {
    std::string list;                 // ID or name of the list
    std::optional<std::int32_t> wkn;  // one security: its chart and its indicators
    std::optional<std::int32_t> platz;
    std::optional<std::string> model;  // ID or name; default the list's model
    std::optional<int> periodDays;     // default the list's period
    std::optional<int> chartType;      // 1 line, 2 step, 3 candle, 4 bar; default the list's
    std::optional<int> charts;         // charts on the page (1..10); default the list's
    int start = 0;                     // position of the first security on the page (from 0)
    bool indicators = false;           // "Chart + Indikatoren"
    bool logarithmic = false;
    bool volume = false;
    bool markSignals = false;      // colour the titles of buys and sells
    std::optional<DayNumber> end;  // default the last complete day
    int width = 1100;
    int height = 0;  // 0: 170 pixels per chart plus the date bar
    std::string output;
};

// Parses argv[1..]; on failure false with the reason in `error`.
[[nodiscard]] bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
[[nodiscard]] const char* usage();
// The days of a period name ("woche", "monat", "3monate", "6monate", "jahr") or a number of days.
[[nodiscard]] std::optional<int> periodDays(const std::string& text);
// 1..4 from "linie", "stufen", "kerzen", "balken" or the digit.
[[nodiscard]] std::optional<int> chartType(const std::string& text);

}  // namespace tessaro::charttool
