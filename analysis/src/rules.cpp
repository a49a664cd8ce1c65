#include "analysis/rules.h"

#include <array>
#include <utility>
#include <cmath>

namespace tessaro::analysis {

namespace {

// One evaluator per combination of the six flags, so that the loop over the days carries no tests of
// the flags (the index is inverted x 32 + r1k x 16 + r2k x 8 + r1v x 4 + r2v x 2 + percent).
template <bool Inv, bool R1K, bool R2K, bool R1V, bool R2V, bool Pct>
void evaluate(const RuleSet& r, const std::int32_t* values, const std::int32_t* line, std::int16_t* signals,
              int count) {
    constexpr bool anySell = R1V || R2V;
    constexpr bool anyBuy = R1K || R2K;
    const double k2 = r.r2k, v2 = r.r2v;
    for (int j = 0; j < count; ++j) {
        const std::int32_t v = values[j];
        const std::int32_t l = line[j];
        bool sell = anySell;
        if constexpr (R1V) sell = sell & (Inv ? v < r.r1v : v > r.r1v);
        if constexpr (R2V) {
            if constexpr (Pct) {
                const double d = l;
                sell = sell & (v < d - std::fabs(d) * v2 * 0.001);
            } else {
                sell = sell & (std::int64_t{v} + r.r2v < l);
            }
        }
        bool buy = true;
        if constexpr (R1K) buy = buy & (Inv ? v > r.r1k : v < r.r1k);
        if constexpr (R2K) {
            if constexpr (Pct) {
                const double d = l;
                buy = buy & (v > d + std::fabs(d) * k2 * 0.001);
            } else {
                buy = buy & (std::int64_t{v} - r.r2k > l);
            }
        }
        std::int16_t s = anyBuy ? (buy ? kSignalBuy : kSignalNone) : kSignalNoOpinion;
        signals[j] = sell ? kSignalSell : s;
    }
}

using Evaluator = void (*)(const RuleSet&, const std::int32_t*, const std::int32_t*, std::int16_t*, int);

template <std::size_t I>
constexpr Evaluator evaluatorFor() {
    return &evaluate<(I & 32) != 0, (I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
}

template <std::size_t... I>
constexpr std::array<Evaluator, sizeof...(I)> makeTable(std::index_sequence<I...>) {
    return {evaluatorFor<I>()...};
}

constexpr std::array<Evaluator, 64> kEvaluators = makeTable(std::make_index_sequence<64>{});

}  // namespace

void evaluateRules(const RuleSet& r, const std::int32_t* values, const std::int32_t* line,
                   std::int16_t* signals, int count) {
    const std::size_t index = (r.inverted ? 32u : 0u) | (r.r1kOn ? 16u : 0u) | (r.r2kOn ? 8u : 0u) |
                              (r.r1vOn ? 4u : 0u) | (r.r2vOn ? 2u : 0u) | (r.r2Percent ? 1u : 0u);
    kEvaluators[index](r, values, line, signals, count);
}

}  // namespace tessaro::analysis
