/*
 * Turns a series of indicator values and its signal line into one 16-bit signal per day, following
 * the rules in a RuleSet. evaluateRules packs the six rule flags into a six-bit index and calls
 * one of 64 instantiations of evaluate, built at compile time, so the loop over the days never
 * tests a flag. Each instantiation handles four days at a time when TESSARO_SSE2 is set, then
 * finishes the remaining days in a scalar loop. On any day, sell rules take precedence over buy
 * rules.
 */
#include "analysis/rules.h"

#include <array>
#include <cmath>
#include <utility>

#include "analysis/simd.h"

namespace tessaro::analysis {

namespace {

// One evaluator per combination of the six flags, so that the loop over the days carries no tests of
// the flags (the index is inverted x 32 + r1k x 16 + r2k x 8 + r1v x 4 + r2v x 2 + percent).
template <bool Inv, bool R1K, bool R2K, bool R1V, bool R2V, bool Pct>
void evaluate(const RuleSet& r, const std::int32_t* values, const std::int32_t* line, std::int16_t* signals,
              int count) {
    // With no sell rule on, no day sells; with no buy rule on, a day that does not sell gets
    // kSignalNoOpinion rather than a buy or kSignalNone.
    constexpr bool anySell = R1V || R2V;
    constexpr bool anyBuy = R1K || R2K;
    const double k2 = r.r2k, v2 = r.r2v;
    int j = 0;
#if TESSARO_SSE2
    // Four days at a time with the same operations in the same order: the absolute tests in doubles,
    // which hold v + R2V and v - R2K exactly (the sums stay far below 2^53), the percent thresholds
    // computed as in the scalar form below.
    {
        const __m128i r1k = _mm_set1_epi32(r.r1k), r1v = _mm_set1_epi32(r.r1v);
        const __m128d k2d = _mm_set1_pd(k2), v2d = _mm_set1_pd(v2), milli = _mm_set1_pd(0.001);
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
        const __m128i one = _mm_set1_epi32(kSignalBuy), noOpinion = _mm_set1_epi32(kSignalNoOpinion);
        // Both halves' 64-bit masks as four 32-bit ones.
        // |r| x margin x 0.001, in this order.
        auto percentOf = [&](__m128d d, __m128d margin) {
            return _mm_mul_pd(_mm_mul_pd(_mm_and_pd(d, absMask), margin), milli);
        };
        // Each 64-bit comparison result is all ones or all zeros, so taking elements 0 and 2 of
        // both inputs gives four 32-bit masks in day order.
        auto narrow = [](__m128d lo, __m128d hi) {
            return _mm_castps_si128(
                _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        };
        for (; j + 4 <= count; j += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + j));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j));
            const __m128d vLo = _mm_cvtepi32_pd(v),
                          vHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
            const __m128d dLo = _mm_cvtepi32_pd(l),
                          dHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
            // The mask starts as all ones only when some sell rule is on, like sell = anySell in
            // the scalar loop; each enabled rule then ANDs in its test, so a day sells only if
            // every enabled sell rule holds.
            __m128i sell = _mm_set1_epi32(anySell ? -1 : 0);
            if constexpr (R1V)
                sell = _mm_and_si128(sell, Inv ? _mm_cmplt_epi32(v, r1v) : _mm_cmpgt_epi32(v, r1v));
            if constexpr (R2V) {
                if constexpr (Pct) {
                    sell =
                        _mm_and_si128(sell, narrow(_mm_cmplt_pd(vLo, _mm_sub_pd(dLo, percentOf(dLo, v2d))),
                                                   _mm_cmplt_pd(vHi, _mm_sub_pd(dHi, percentOf(dHi, v2d)))));
                } else {
                    sell = _mm_and_si128(sell, narrow(_mm_cmplt_pd(_mm_add_pd(vLo, v2d), dLo),
                                                      _mm_cmplt_pd(_mm_add_pd(vHi, v2d), dHi)));
                }
            }
            __m128i buy = _mm_set1_epi32(-1);
            if constexpr (R1K)
                buy = _mm_and_si128(buy, Inv ? _mm_cmpgt_epi32(v, r1k) : _mm_cmplt_epi32(v, r1k));
            if constexpr (R2K) {
                if constexpr (Pct) {
                    buy = _mm_and_si128(buy, narrow(_mm_cmpgt_pd(vLo, _mm_add_pd(dLo, percentOf(dLo, k2d))),
                                                    _mm_cmpgt_pd(vHi, _mm_add_pd(dHi, percentOf(dHi, k2d)))));
                } else {
                    buy = _mm_and_si128(buy, narrow(_mm_cmpgt_pd(_mm_sub_pd(vLo, k2d), dLo),
                                                    _mm_cmpgt_pd(_mm_sub_pd(vHi, k2d), dHi)));
                }
            }
            // A buy lane is all ones, so the AND leaves kSignalBuy or zero; the blend below keeps
            // the sell mask's all-ones lanes wherever a sell rule fired.
            const __m128i other = anyBuy ? _mm_and_si128(buy, one) : noOpinion;
            const __m128i s = _mm_or_si128(sell, _mm_andnot_si128(sell, other));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(signals + j), _mm_packs_epi32(s, s));
        }
    }
#endif
    for (; j < count; ++j) {
        const std::int32_t v = values[j];
        const std::int32_t l = line[j];
        bool sell = anySell;
        if constexpr (R1V) sell = sell & (Inv ? v < r.r1v : v > r.r1v);
        if constexpr (R2V) {
            // The margin counts thousandths of the line's magnitude: with line -2000 and r2v 50
            // the threshold is -2000 - 2000 x 50 x 0.001 = -2100, so the day sells only below
            // -2100; fabs keeps the threshold below the line when the line is negative.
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
        // When both the sell and the buy tests hold on the same day, the sell wins.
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
