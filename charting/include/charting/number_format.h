// Number texts of the charts: German decimal comma, no thousands separators.
#pragma once

#include <string>

namespace tessaro::charting {

// The value rounded to `precision` significant digits and written with `digits` decimals
// ("1234,60" for 1234.567 with precision 5 and 2 decimals). A value with more digits before the
// decimal comma than `precision` is written in scientific form ("1,2346E5"). Minus zero is "0,00".
[[nodiscard]] std::string formatFixed(double value, int precision, int digits);

// Hundredths as currency units with two decimals, precision 5 (the charts' usual number).
[[nodiscard]] std::string formatHundredths(double hundredths);

}  // namespace tessaro::charting
