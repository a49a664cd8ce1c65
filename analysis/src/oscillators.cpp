// TMACD, TMomentum and TStochastik: oscillators over the security's own closes.
#include <algorithm>
#include <type_traits>

#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "analysis/simd.h"
#include "indicator_common.h"

namespace tessaro::analysis {

using detail::dayCount;
using detail::period;
using detail::storeUnsigned;
using detail::truncToInt32;

namespace {

std::int32_t param(const IndicatorParams& r, std::size_t i) { return i < r.P.size() ? r.P[i] : 0; }

// Signal line, percent mode and the show flag: the words every oscillator reads.
void takeSignalWords(TIndicator& ind, const IndicatorParams& r) {
    ind.ShowInChart = r.ShowInChart != 0;
    ind.SignalOn = r.SignalOn != 0;
    ind.SignalDays = period(r.SignalDays);
    ind.SignalExp = r.SignalMethod;
    ind.R2Percent = r.R2Percent != 0;
    ind.Inverted = 0;
}

}  // namespace

// ---- TMACD -------------------------------------------------------------------------------------

TMACD::TMACD(TModell& model) : TIndicator(model, 4) {}

void TMACD::LoadParams(const IndicatorParams& r) {
    takeSignalWords(*this, r);
    Long = period(param(r, 0));
    // The short average reads Lg - Sh days ahead of the long one; a short period above the long one
    // would read past the window, so it is kept at most the long period.
    Short = std::min(period(param(r, 1)), Long);
    SmoothDays = dayCount(param(r, 2));
    SmoothExp = param(r, 3);
    takeRules(r, 1, 10, 10);
    setLookback(Long - 1);
    Level1 = kNoUpperLevel;
    Level2 = 0;
    Level3 = kNoUpperLevel;
    ParamText = std::to_string(Long) + " / " + std::to_string(Short) + smoothingText() + signalText();
    ExtraText.clear();
}

void TMACD::Prepare() {
    TIndicator::Prepare();
    sizeArrays(DayCount + Lookback - Long + 1);
}

namespace {
// e + (x - e) x f, the product formed in floating point, the result truncated toward zero.
// With 0 < f <= 1 the rounded product is at most x - e in magnitude and the rounded sum lies between e
// and x, so the result is a 32-bit number without saturation: the plain conversion truncates it
// exactly as truncToInt32 would, and the step's chain stays short.
inline std::int32_t emaStep(std::int32_t e, std::int32_t x, double f) {
    return static_cast<std::int32_t>(static_cast<double>(e) + static_cast<double>(std::int64_t{x} - e) * f);
}
}  // namespace

bool TMACD::Compute() {
    publish();
    const std::int32_t* w = fetchOwnWindow();
    if (!w) {
        fillMissing();
        return false;
    }
    if (WorkCount <= 0) {
        // No raw value to compute: a range without trading days leaves fewer than Lg closes to read.
        finishFromWork<Family::Signed>();
        return true;
    }
    // Both factors lie in (0, 1]: Long and Short are at least 1.
    const double fL = static_cast<float>(2.0 / (Long + 1));
    const double fS = static_cast<float>(2.0 / (Short + 1));
    std::int32_t eL = w[0], eS = w[0];
    for (int i = 1; i < Short; ++i) {
        eL = emaStep(eL, w[i], fL);
        eS = emaStep(eS, w[i], fS);
    }
    for (int i = Short; i < Long; ++i) eL = emaStep(eL, w[i], fL);
    std::int32_t* work = Work.data();
    const int n = WorkCount;
    const std::int32_t* wL = w + (Long - 1);
    const std::int32_t* wS = w + (Short - 1);
    work[0] = eL - eS;
    if (SmoothDays >= 2 && SmoothExp) {
        // The exponential smoothing in the same loop, beside the two averages' chains: the steps of
        // EmaInPlace over the raw values, each smoothed value written over Work as it is formed (the
        // raw value it replaces has been used).
        const FixedDivisor div(static_cast<std::uint32_t>(SmoothDays + 1));
        const int lag = SmoothDays - 1;
        std::int64_t e = work[0];
        for (int k = 1; k < n; ++k) {
            eL = emaStep(eL, wL[k], fL);
            eS = emaStep(eS, wS[k], fS);
            e += div.divide(2 * (std::int64_t{eL - eS} - e));
            if (k >= lag) work[k - lag] = static_cast<std::int32_t>(e);
        }
        finishFromWork<Family::Signed>(true);
        return true;
    }
    if (!SignalOn || !SignalExp || SmoothDays >= 2) {
        for (int k = 1; k < n; ++k) {
            eL = emaStep(eL, wL[k], fL);
            eS = emaStep(eS, wS[k], fS);
            work[k] = eL - eS;
        }
        finishFromWork<Family::Signed>();
        return true;
    }
    // The exponential signal line in the same loop: its chain of steps then runs beside the two
    // averages' instead of after them. The steps are those of the signed exponential average over
    // Work: it starts at Work[0], and from the SignalDays-th value on each step gives one line value.
    const FixedDivisor div(static_cast<std::uint32_t>(SignalDays + 1));
    std::int32_t* line = line_->data() + 2;
    const int lag = SignalDays - 1;  // Work[k] gives the line of day k - lag
    std::int64_t e = work[0];
    if (lag == 0) line[0] = static_cast<std::int32_t>(e);
    for (int k = 1; k < n; ++k) {
        eL = emaStep(eL, wL[k], fL);
        eS = emaStep(eS, wS[k], fS);
        const std::int32_t m = eL - eS;
        work[k] = m;
        e += div.divide(2 * (std::int64_t{m} - e));
        if (k >= lag) line[k - lag] = static_cast<std::int32_t>(e);
    }
    finishWithSignalLine<Family::Signed>();
    return true;
}

// ---- TMomentum ---------------------------------------------------------------------------------

TMomentum::TMomentum(TModell& model) : TIndicator(model, 5) {}

void TMomentum::LoadParams(const IndicatorParams& r) {
    takeSignalWords(*this, r);
    Newer = period(param(r, 0));
    Older = period(param(r, 1));
    Diff = std::clamp(param(r, 2), 0, detail::kMaxPeriod);
    SmoothDays = 0;
    SmoothExp = 0;
    takeRules(r, 100, 10, 100);
    const std::int32_t base = (Newer == 1 && Older == 1) ? Diff : std::max(Newer + Diff - 1, Older - 1);
    setLookback(base);
    Level1 = R1VOn ? R1V : kNoLevel;
    Level2 = 10000;
    Level3 = R1KOn ? R1K : kNoLevel;
    ParamText =
        std::to_string(Older) + " / " + std::to_string(Newer) + " / " + std::to_string(Diff) + signalText();
    ExtraText.clear();
}

void TMomentum::Prepare() {
    TIndicator::Prepare();
    sizeArrays(DayCount + (SignalOn ? SignalDays - 1 : 0));
}

bool TMomentum::Compute() {
    publish();
    const std::int32_t* w = fetchOwnWindow();
    if (!w) {
        fillMissing();
        return false;
    }
    auto u = [w](int i) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(w[i])); };
    std::int32_t* work = Work.data();
    const int n = WorkCount;
    if (Newer == 1 && Older == 1) {
        // Day i against day i + d, in hundredths of a percent; the product in 64 bits so that closes
        // above 4,294.96 do not wrap.
        int i = 0;
#if TESSARO_SSE2
        // Four days at a time. The product (below 2^46) and both closes are exact doubles, and for a
        // dividend below 2^53 the truncated double quotient is the exact integer quotient (its rounding
        // error stays below the distance 1/divisor to the next integer), so this gives exactQuotient's
        // results; the quotient is capped at the largest unsigned 32-bit number as storeUnsigned does.
        {
            const __m128i flip = _mm_set1_epi32(INT32_MIN), neutral = _mm_set1_epi32(10000);
            const __m128d two31 = _mm_set1_pd(2147483648.0), scale = _mm_set1_pd(10000.0);
            const __m128d cap = _mm_set1_pd(4294967295.0);
            auto high = [](__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)); };
            // Truncation of 0 <= q <= 2^32 - 1 to an unsigned 32-bit number (two lanes, in the low half).
            auto toUnsigned = [&](__m128d q) {
                const __m128d big = _mm_cmpge_pd(q, two31);
                const __m128d reduced = _mm_sub_pd(q, _mm_and_pd(big, two31));
                const __m128i bigBits = _mm_shuffle_epi32(_mm_castpd_si128(big), _MM_SHUFFLE(3, 1, 2, 0));
                return _mm_xor_si128(_mm_cvttpd_epi32(reduced), _mm_and_si128(bigBits, flip));
            };
            for (; i + 4 <= n; i += 4) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
                const __m128i y =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + Diff)), flip);
                const __m128i valid = _mm_cmpgt_epi32(x, _mm_setzero_si128());
                // Closes at or below 0 give 10000 below; divide by 1 there instead.
                const __m128i d =
                    _mm_or_si128(_mm_and_si128(valid, x), _mm_andnot_si128(valid, _mm_set1_epi32(1)));
                const __m128d nLo = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(y), two31), scale);
                const __m128d nHi = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(high(y)), two31), scale);
                const __m128d qLo = _mm_min_pd(_mm_div_pd(nLo, _mm_cvtepi32_pd(d)), cap);
                const __m128d qHi = _mm_min_pd(_mm_div_pd(nHi, _mm_cvtepi32_pd(high(d))), cap);
                const __m128i q = _mm_unpacklo_epi64(toUnsigned(qLo), toUnsigned(qHi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(work + i),
                                 _mm_or_si128(_mm_and_si128(valid, q), _mm_andnot_si128(valid, neutral)));
            }
        }
#endif
        for (; i < n; ++i)
            work[i] = w[i] > 0 ? storeUnsigned(exactQuotient(u(i + Diff) * 10000, u(i))) : 10000;
    } else if (n > 0) {
        const FixedDivisor byNewer(static_cast<std::uint32_t>(Newer));
        const FixedDivisor byOlder(static_cast<std::uint32_t>(Older));
        std::uint64_t newerSum = 0, olderSum = 0;
        for (int i = 0; i < Newer; ++i) newerSum += u(Diff + i);
        for (int i = 0; i < Older; ++i) olderSum += u(i);
        for (int k = 0;; ++k) {
            const std::uint64_t newer = byNewer.divide(newerSum);
            const std::uint64_t older = byOlder.divide(olderSum);
            const std::uint64_t ratio = older == 0 ? 100 : exactQuotient(newer * 100, older);
            work[k] = storeUnsigned(ratio * 100);
            if (k + 1 >= n) break;
            newerSum += u(k + Diff + Newer) - u(k + Diff);
            olderSum += u(k + Older) - u(k);
        }
    }
    finishFromWork<Family::Unsigned>();
    return true;
}

// ---- TStochastik -------------------------------------------------------------------------------

TStochastik::TStochastik(TModell& model) : TIndicator(model, 6) {}

void TStochastik::LoadParams(const IndicatorParams& r) {
    takeSignalWords(*this, r);
    HighLowDays = period(param(r, 0));
    SumDays = period(param(r, 1));
    SmoothDays = dayCount(param(r, 2));
    SmoothExp = param(r, 3);
    takeRules(r, 100, 10, 100);
    setLookback(HighLowDays + SumDays - 2);
    Level1 = R1VOn ? R1V : kNoLevel;
    Level2 = kNoLevel;
    Level3 = R1KOn ? R1K : kNoLevel;
    ParamText =
        std::to_string(HighLowDays) + " / " + std::to_string(SumDays) + smoothingText() + signalText();
    ExtraText.clear();
}

void TStochastik::Prepare() {
    TIndicator::Prepare();
    sizeArrays(DayCount + Lookback - (HighLowDays + SumDays - 2));
    const auto window = static_cast<std::size_t>(std::max(DayCount + Lookback, 0));
    numerators_.resize(window);
    denominators_.resize(window);
    lowAhead_.resize(window);
    lowBehind_.resize(window);
    highAhead_.resize(window);
    highBehind_.resize(window);
}

template <typename Sum>
void TStochastik::stochasticSums(int s) {
    const int h = HighLowDays;
    const int windowSize = DayCount + Lookback;
    // Local pointers: the stores below could otherwise alias the members, which would then be read again
    // on every day.
    const std::int32_t* const numerators = numerators_.data();
    const std::int32_t* const denominators = denominators_.data();
    const int count = WorkCount;
    auto num = [numerators](int t) { return static_cast<Sum>(static_cast<std::uint32_t>(numerators[t])); };
    auto den = [denominators](int t) {
        return static_cast<Sum>(static_cast<std::uint32_t>(denominators[t]));
    };
    Sum sn = 0, sd = 0;
    for (int t = h - 1; t < h - 1 + s && t < windowSize; ++t) {
        sn = sn + num(t);
        sd = sd + den(t);
    }
    // The sums move on from day k - 1 to day k.
    auto advance = [&](int k) {
        const int in = k + h + s - 2, out = k + h - 2;
        sn = sn + num(in);
        sn = sn - num(out);
        sd = sd + den(in);
        sd = sd - den(out);
    };
    std::int32_t* work = Work.data();
    if constexpr (std::is_same_v<Sum, std::int64_t>) {
#if TESSARO_SSE2
        // Integer sums below 2^24: first the sums (numerators in Work, denominators in lowAhead_, whose
        // blocks are no longer needed), then the quotients four at a time, the same double operations
        // in the same order (a quotient of at most 10000 needs no saturation).
        std::uint32_t* dens = lowAhead_.data();
        for (int k = 0; k < count; ++k) {
            if (k > 0) advance(k);
            work[k] = static_cast<std::int32_t>(sn);
            dens[k] = static_cast<std::uint32_t>(sd);
        }
        const __m128d scale = _mm_set1_pd(10000.0);
        const __m128i one = _mm_set1_epi32(1), neutral = _mm_set1_epi32(5000);
        auto high = [](__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)); };
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work + k));
            const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dens + k));
            const __m128i empty = _mm_cmpeq_epi32(d0, _mm_setzero_si128());
            const __m128i d = _mm_or_si128(d0, _mm_and_si128(empty, one));  // no division by 0
            const __m128d qLo = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(n), scale), _mm_cvtepi32_pd(d));
            const __m128d qHi =
                _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(high(n)), scale), _mm_cvtepi32_pd(high(d)));
            const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(qLo), _mm_cvttpd_epi32(qHi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k),
                             _mm_or_si128(_mm_and_si128(empty, neutral), _mm_andnot_si128(empty, q)));
        }
        for (; k < count; ++k) {
            const std::uint32_t d = dens[k];
            work[k] =
                d > 0 ? truncToInt32(static_cast<double>(work[k]) * 10000.0 / static_cast<double>(d)) : 5000;
        }
        return;
#endif
    }
    for (int k = 0; k < count; ++k) {
        if (k > 0) advance(k);
        work[k] = sd > 0 ? truncToInt32(static_cast<double>(sn) * 10000.0 / static_cast<double>(sd)) : 5000;
    }
}

bool TStochastik::Compute() {
    publish();
    const std::int32_t* w = fetchOwnWindow();
    if (!w) {
        fillMissing();
        return false;
    }
    const int h = HighLowDays;
    const int windowSize = DayCount + Lookback;
    // Low and high of the h closes up to each day, in blocks of h days: within a block the running
    // minimum from the block's start (ahead_) and towards its end (behind_); any h consecutive days
    // span at most two blocks, so low(t) = min(behind_[t - h + 1], ahead_[t]), and the same for the
    // high. Three comparisons per close and no branch to mispredict; the result is the plain minimum
    // and maximum over the window.
    const auto size = static_cast<std::size_t>(windowSize);
    const auto* u = reinterpret_cast<const std::uint32_t*>(w);
    std::uint32_t* loAhead = lowAhead_.data();
    std::uint32_t* loBehind = lowBehind_.data();
    std::uint32_t* hiAhead = highAhead_.data();
    std::uint32_t* hiBehind = highBehind_.data();
    const auto block = static_cast<std::size_t>(h);
    for (std::size_t b = 0; b < size; b += block) {
        const std::size_t e = std::min(b + block, size);
        // The running values stay in registers (read back from the arrays they would wait for the
        // store on every day).
        std::uint32_t lo = u[b], hi = u[b];
        loAhead[b] = hiAhead[b] = u[b];
        for (std::size_t i = b + 1; i < e; ++i) {
            lo = std::min(lo, u[i]);
            hi = std::max(hi, u[i]);
            loAhead[i] = lo;
            hiAhead[i] = hi;
        }
        lo = hi = u[e - 1];
        loBehind[e - 1] = hiBehind[e - 1] = u[e - 1];
        for (std::size_t i = e - 1; i-- > b;) {
            lo = std::min(lo, u[i]);
            hi = std::max(hi, u[i]);
            loBehind[i] = lo;
            hiBehind[i] = hi;
        }
    }
    std::int32_t* numerators = numerators_.data();
    std::int32_t* denominators = denominators_.data();
    int t = h - 1;
#if TESSARO_SSE2
    // Four days at a time; unsigned numbers compare as signed ones once their top bit is flipped.
    {
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        auto load = [&flip](const std::uint32_t* p) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip);
        };
        auto select = [](__m128i mask, __m128i a, __m128i b) {
            return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
        };
        for (; t + 4 <= windowSize; t += 4) {
            const int begin = t - h + 1;
            const __m128i lb = load(loBehind + begin), la = load(loAhead + t);
            const __m128i hb = load(hiBehind + begin), ha = load(hiAhead + t);
            const __m128i lo = select(_mm_cmplt_epi32(lb, la), lb, la);
            const __m128i hi = select(_mm_cmpgt_epi32(hb, ha), hb, ha);
            // The differences are the same with or without the flipped bits.
            const __m128i x = load(u + t);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(numerators + t), _mm_sub_epi32(x, lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(denominators + t), _mm_sub_epi32(hi, lo));
        }
    }
#endif
    for (; t < windowSize; ++t) {
        const auto end = static_cast<std::size_t>(t), begin = static_cast<std::size_t>(t - h + 1);
        const std::uint32_t lo = std::min(loBehind[begin], loAhead[end]);
        const std::uint32_t hi = std::max(hiBehind[begin], hiAhead[end]);
        numerators[end] = static_cast<std::int32_t>(u[end] - lo);
        denominators[end] = static_cast<std::int32_t>(hi - lo);
    }
    // Sums over s days, held as single-precision floats as they run from one day to the next. While
    // every sum stays below 2^24 the floats hold exact integers, so integer sums give the same values
    // faster; a wider range takes the float sums.
    const int s = SumDays;
    std::uint32_t widest = 0;
    if (windowSize > h - 1) {
        std::int32_t top = 0, bottom = 0;
        detail::rangeOf<Family::Unsigned>(denominators + (h - 1), windowSize - (h - 1), top, bottom);
        widest = static_cast<std::uint32_t>(top);
    }
    if (static_cast<std::uint64_t>(widest) * static_cast<std::uint64_t>(s + 1) < (1u << 24))
        stochasticSums<std::int64_t>(s);
    else
        stochasticSums<float>(s);
    finishFromWork<Family::Unsigned>();
    return true;
}

}  // namespace tessaro::analysis
