// The list-based types: the common list handling and the four breadth measures (TADRP, TADR, TGMI,
// TGMPD), which depend only on the list and the day range and so compute once per list.
#include <algorithm>

#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "analysis/simd.h"
#include "indicator_common.h"

namespace tessaro::analysis {

using detail::dayCount;
using detail::period;
using detail::truncToInt32;

// ---- TListIndicator ----------------------------------------------------------------------------

TListIndicator::TListIndicator(TModell& model, std::int32_t typeId) : TIndicator(model, typeId) {}

// Any earlier list result belongs to the old day range or model, so the cache is cleared and the
// next Compute walks its list again.
void TListIndicator::Prepare() {
    TIndicator::Prepare();
    CachedList = 0;
}

std::int32_t TListIndicator::resolveList() const {
    // ListParam wins, then the current security's WKNGM, then the model's DefaultList; the result
    // is 0 only when all three are 0.
    if (ListParam != 0) return ListParam;
    if (model_.CurrentWKNGM != 0) return model_.CurrentWKNGM;
    return model_.DefaultList;
}

// For example, list 12 gives the filter text "ID=12".
void TListIndicator::filterList(std::int32_t list) { model_.Lists.setFilter("ID=" + std::to_string(list)); }

void TListIndicator::setListText(std::int32_t list) {
    // Without a ListNames object the parameter text stays empty.
    ParamText = model_.Names ? model_.Names->shortName(list) : std::string();
}

void TListIndicator::loadListParams(const IndicatorParams& r) {
    // A record with fewer period parameters reads the missing ones as 0, so a short record means
    // an automatic list.
    auto param = [&r](std::size_t i) { return i < r.P.size() ? r.P[i] : 0; };
    ShowInChart = r.ShowInChart != 0;
    ListParam = param(0);
    SmoothDays = dayCount(param(1));
    SmoothExp = param(2);
    SignalOn = r.SignalOn != 0;
    SignalDays = period(r.SignalDays);
    SignalExp = r.SignalMethod;
    R2Percent = r.R2Percent != 0;
    Inverted = 0;
    // One extra close before the window lets day 0 have a change from the day before.
    setLookback(1);
    ExtraText = smoothingText() + signalText();
    // The list's short name is set only after a list has been resolved and computed in Compute.
    ParamText.clear();
}

int TListIndicator::walkList(const std::function<void(const std::int32_t*)>& use, bool& aborted) {
    aborted = false;
    // m is taken from the filter before walking and counts every record. Members whose closes
    // cannot be fetched are skipped by use but still count in m, so averages divide by the whole
    // list.
    const int m = model_.Lists.recordCount();
    bool more = m > 0 && model_.Lists.first();
    for (int record = 0; record < m && more; ++record) {
        const std::int32_t wkn = model_.Lists.fieldInt("WKN");
        const std::int32_t platz = model_.Lists.fieldInt("Platz");
        // PriceOffset moves the pointer into the fetched closes so that use sees this indicator's
        // own window.
        if (const std::int32_t* closes = model_.FetchPrices(wkn, platz)) use(closes + PriceOffset);
        more = model_.Lists.next();
        // The abort test comes after the member has been used, so a stopped walk has still counted
        // it; m is returned unchanged even then.
        if (model_.AbortRequested.load(std::memory_order_relaxed)) {
            aborted = true;
            break;
        }
    }
    return m;
}

// w must hold n + 1 closes, because day i reads w[i + 1].
void TListIndicator::addChanges(const std::int32_t* w, std::vector<float>& sums, int n) {
    int i = 0;
#if TESSARO_SSE2
    // Four days at a time with the same operations: the quotient and the addition in double
    // precision, the sum rounded back to single precision; a day with a close of 0 keeps its sum.
    {
        float* s = sums.data();
        const __m128d one = _mm_set1_pd(1.0);
        // Swapping the 64-bit halves lets _mm_cvtepi32_pd convert lanes 2 and 3.
        auto high = [](__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)); };
        for (; i + 4 <= n; i += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 1));
            const __m128i zero = _mm_cmpeq_epi32(x, _mm_setzero_si128());
            // A zero close becomes a divisor of 1, so the lane never divides by zero; its result
            // is thrown away by the mask below.
            const __m128i d = _mm_or_si128(x, _mm_and_si128(zero, _mm_set1_epi32(1)));  // no 0 / 0
            const __m128d changeLo = _mm_sub_pd(_mm_div_pd(_mm_cvtepi32_pd(y), _mm_cvtepi32_pd(d)), one);
            const __m128d changeHi =
                _mm_sub_pd(_mm_div_pd(_mm_cvtepi32_pd(high(y)), _mm_cvtepi32_pd(high(d))), one);
            const __m128 old = _mm_loadu_ps(s + i);
            const __m128 sumLo = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(old), changeLo));
            // _mm_movehl_ps brings the upper two sums down for their double-precision addition.
            const __m128 sumHi = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(old, old)), changeHi));
            const __m128 keep = _mm_castsi128_ps(zero);
            // Lanes whose close was 0 keep their old sum; the others take the new sums joined back
            // into four floats.
            _mm_storeu_ps(s + i,
                          _mm_or_ps(_mm_and_ps(keep, old), _mm_andnot_ps(keep, _mm_movelh_ps(sumLo, sumHi))));
        }
    }
#endif
    // These are the n mod 4 days left over, or every day when SSE2 is off.
    for (; i < n; ++i) {
        if (w[i] == 0) continue;
        float& sum = sums[static_cast<std::size_t>(i)];
        sum = static_cast<float>(static_cast<double>(sum) +
                                 (static_cast<double>(w[i + 1]) / static_cast<double>(w[i]) - 1.0));
    }
}

std::int32_t TListIndicator::meanChange(float sum, int m) {
    // Example: a sum of 0.3 over m = 10 gives a mean of 0.03, stored as 300, which is 3 percent in
    // hundredths of a percent.
    if (m <= 0) return 0;  // an empty list: no change
    const float mean = static_cast<float>(static_cast<double>(sum) / m);
    return truncToInt32(static_cast<double>(mean) * 100.0 * 100.0);
}

// ---- TBreadth ----------------------------------------------------------------------------------

TBreadth::TBreadth(TModell& model, Kind kind)
    : TListIndicator(model, static_cast<std::int32_t>(kind)), kind_(kind) {}

void TBreadth::LoadParams(const IndicatorParams& r) {
    loadListParams(r);
    // Level2 is each type's neutral line. For ADR, 100 means as many rising as falling; for ADRP,
    // 5000 is 50 percent; GMI starts at 10000; GMPD's neutral line is 0. Levels 1 and 3 show the
    // rule-1 thresholds only when those rules are on.
    switch (kind_) {
        case Kind::ADR:
            takeRules(r, 1, 10, 1);
            Level1 = R1VOn ? R1V : kNoLevel;
            Level2 = 100;
            Level3 = R1KOn ? R1K : kNoLevel;
            break;
        case Kind::ADRP:
            takeRules(r, 10, 10, 1);
            Level1 = R1VOn ? R1V : kNoLevel;
            Level2 = 5000;
            Level3 = R1KOn ? R1K : kNoLevel;
            break;
        case Kind::GMI:
            takeRules(r, 100, 1, 10);
            Level1 = kNoUpperLevel;
            Level2 = 10000;
            Level3 = kNoLowerLevel;
            break;
        case Kind::GMPD:
            takeRules(r, 100, 1, 1);
            Level1 = kNoUpperLevel;
            Level2 = 0;
            Level3 = kNoLowerLevel;
            break;
    }
}

void TBreadth::Prepare() {
    TListIndicator::Prepare();
    sizeArrays(DayCount + Lookback - 1);
    // Each kind keeps only the auxiliary array it uses and empties the other.
    if (kind_ == Kind::ADR || kind_ == Kind::ADRP) {
        falling_.assign(static_cast<std::size_t>(WorkCount), 0);
        changeSums_.clear();
    } else {
        changeSums_.assign(static_cast<std::size_t>(WorkCount), 0.0f);
        falling_.clear();
    }
}

// Compute always returns true, even after an abort, so a list indicator never blocks Analyse.
bool TBreadth::Compute() {
    ResolvedList = resolveList();
    // The result depends only on the list: the arrays published for it stay for every security of it.
    // CachedList 0 means nothing is cached, also when the list resolves to 0 (nothing published yet).
    if (ResolvedList == CachedList && CachedList != 0) return true;
    filterList(ResolvedList);
    // CachedList stays as it was here, so the next security of the list walks it again.
    if (!computeList()) return true;  // an aborted TADR leaves everything as it was
    CachedList = ResolvedList;
    setListText(ResolvedList);
    return true;
}

bool TBreadth::computeList() {
    publish();
    const int n = WorkCount;
    // The arrays are reused from list to list, so the counts and sums start from zero.
    std::fill(Work.begin(), Work.end(), 0);
    std::fill(falling_.begin(), falling_.end(), 0);
    std::fill(changeSums_.begin(), changeSums_.end(), 0.0f);
    std::int32_t* rising = Work.data();

    bool aborted = false;
    const int m = walkList(
        [&](const std::int32_t* w) {
            if (kind_ == Kind::ADR) {
                for (int i = 0; i < n; ++i) {
                    // Each comparison adds 0 or 1. An unchanged close counts as neither rising nor
                    // falling for ADR.
                    rising[i] += w[i] < w[i + 1];
                    falling_[static_cast<std::size_t>(i)] += w[i] > w[i + 1];
                }
            } else if (kind_ == Kind::ADRP) {
                // An unchanged close counts as rising and as falling.
                for (int i = 0; i < n; ++i) {
                    rising[i] += w[i] <= w[i + 1];
                    falling_[static_cast<std::size_t>(i)] += w[i] >= w[i + 1];
                }
            } else {
                addChanges(w, changeSums_, n);
            }
        },
        aborted);
    // An aborted TADR writes nothing; the others finish with what they collected.
    if (aborted && kind_ == Kind::ADR) return false;

    switch (kind_) {
        case Kind::ADR:
            for (int i = 0; i < n; ++i) {
                const std::int32_t r = rising[i], f = falling_[static_cast<std::size_t>(i)];
                // Example: 30 rising against 20 falling gives 150. With no falling member, 5
                // rising gives 500, and 0 rising gives 100.
                rising[i] = f > 0 ? r * 100 / f : (r > 0 ? r * 100 : 100);
            }
            break;
        case Kind::ADRP:
            for (int i = 0; i < n; ++i) {
                const std::int32_t r = rising[i], f = falling_[static_cast<std::size_t>(i)];
                // Example: 30 rising and 20 falling give 6000. Because an unchanged close counts
                // in both, r + f can exceed m.
                rising[i] = r + f > 0 ? r * 10000 / (r + f) : 5000;
            }
            break;
        case Kind::GMI:
            // The change into the first day of the window is not used; an empty list does not move.
            if (n > 0) Work[0] = 10000;
            for (int i = 1; i < n; ++i) {
                // Each day multiplies the day before by 1 + the mean change, truncated. For
                // example, 10000 with a mean change of 0.01 becomes 10100.
                const float factor =
                    m > 0 ? static_cast<float>(
                                static_cast<double>(changeSums_[static_cast<std::size_t>(i)]) / m + 1.0)
                          : 1.0f;
                Work[static_cast<std::size_t>(i)] = truncToInt32(
                    static_cast<double>(Work[static_cast<std::size_t>(i - 1)]) * static_cast<double>(factor));
            }
            break;
        case Kind::GMPD:
            for (int i = 0; i < n; ++i)
                Work[static_cast<std::size_t>(i)] = meanChange(changeSums_[static_cast<std::size_t>(i)], m);
            break;
    }
    // GMI and GMPD values can go below their start or below zero, so they take the signed
    // routines; the counts of ADR and ADRP take the unsigned ones.
    if (kind_ == Kind::GMI || kind_ == Kind::GMPD)
        finishFromWork<Family::Signed>();
    else
        finishFromWork<Family::Unsigned>();
    return true;
}

}  // namespace tessaro::analysis
