#include "analysis/rules.h"

#include <cmath>

namespace tessaro::analysis {

namespace {

bool buyOneHolds(const RuleSet& r, std::int32_t v) { return r.inverted ? v > r.r1k : v < r.r1k; }
bool sellOneHolds(const RuleSet& r, std::int32_t v) { return r.inverted ? v < r.r1v : v > r.r1v; }

bool buyTwoHolds(const RuleSet& r, std::int32_t v, std::int32_t line) {
    if (r.r2Percent) {
        const double l = line;
        return v > l + std::fabs(l) * r.r2k * 0.001;
    }
    return std::int64_t{v} - r.r2k > line;
}

bool sellTwoHolds(const RuleSet& r, std::int32_t v, std::int32_t line) {
    if (r.r2Percent) {
        const double l = line;
        return v < l - std::fabs(l) * r.r2v * 0.001;
    }
    return std::int64_t{v} + r.r2v < line;
}

}  // namespace

void evaluateRules(const RuleSet& r, const std::int32_t* values, const std::int32_t* line,
                   std::int16_t* signals, int count) {
    const bool anySell = r.r1vOn || r.r2vOn;
    const bool anyBuy = r.r1kOn || r.r2kOn;
    for (int j = 0; j < count; ++j) {
        const std::int32_t v = values[j], l = line[j];
        if (anySell && (!r.r1vOn || sellOneHolds(r, v)) && (!r.r2vOn || sellTwoHolds(r, v, l))) {
            signals[j] = kSignalSell;
        } else if (!anyBuy) {
            signals[j] = kSignalNoOpinion;
        } else {
            const bool buy = (!r.r1kOn || buyOneHolds(r, v)) && (!r.r2kOn || buyTwoHolds(r, v, l));
            signals[j] = buy ? kSignalBuy : kSignalNone;
        }
    }
}

}  // namespace tessaro::analysis
