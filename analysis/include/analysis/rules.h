// The rule evaluation that turns an indicator's values and line into one signal per day.
//
// With v = the day's value and r = the day's line value:
//   rule-1 buy  v < R1K  (v > R1K when inverted)      rule-1 sell v > R1V  (v < R1V when inverted)
//   rule-2 buy  absolute: v - R2K > r;  percent: v > r + |r| x R2K x 0.001
//   rule-2 sell absolute: v + R2V < r;  percent: v < r - |r| x R2V x 0.001
// All comparisons strict; absolute tests in integers (formed in 64 bits, so they cannot wrap), percent
// thresholds in floating point. Signal: -1 when a sell rule is enabled and every enabled sell rule
// holds; else 2 when no buy rule is enabled; else 1 when every enabled buy rule holds, 0 otherwise.
#pragma once

#include <cstdint>

namespace tessaro::analysis {

inline constexpr std::int16_t kSignalSell = -1;
inline constexpr std::int16_t kSignalNone = 0;
inline constexpr std::int16_t kSignalBuy = 1;
inline constexpr std::int16_t kSignalNoOpinion = 2;

struct RuleSet {
    bool inverted = false;
    bool r2Percent = false;
    bool r1kOn = false, r2kOn = false, r1vOn = false, r2vOn = false;
    std::int32_t r1k = 0, r2k = 0, r1v = 0, r2v = 0;  // in value units (already scaled per type)
};

// values and line point at day 0 (word 2 of the arrays with header); count days.
void evaluateRules(const RuleSet& rules, const std::int32_t* values, const std::int32_t* line,
                   std::int16_t* signals, int count);

}  // namespace tessaro::analysis
