#include "charting/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro::charting {

namespace {

void commaForPoint(std::string& s) {
    for (char& c : s)
        if (c == '.') c = ',';
}

// Rounds half away from zero to `decimals` places (negative: to tens, hundreds, ...).
double roundTo(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

}  // namespace

std::string formatFixed(double value, int precision, int digits) {
    if (!std::isfinite(value) || value == 0) value = 0;
    // Digits before the decimal comma (1 for values below 1).
    const int before = value == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    double rounded = value == 0 ? 0 : roundTo(value, precision - before);
    // Rounding may carry into one more digit (99999,5 -> 100000).
    const int beforeRounded =
        rounded == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(rounded)))) + 1;
    char buf[64];
    std::string out;
    if (beforeRounded > precision) {
        // Scientific: the significant digits without trailing zeros, "E" and the bare exponent.
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, rounded);
        std::string text(buf);
        const std::size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        const int exponent = std::atoi(text.c_str() + e + 1);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        out = mantissa + "E" + std::to_string(exponent);
    } else {
        rounded = roundTo(rounded, digits);
        std::snprintf(buf, sizeof buf, "%.*f", digits, rounded);
        out = buf;
        // No minus sign on a number that shows as zero.
        if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    }
    commaForPoint(out);
    return out;
}

std::string formatHundredths(double hundredths) { return formatFixed(hundredths * 0.01, 5, 2); }

}  // namespace tessaro::charting
