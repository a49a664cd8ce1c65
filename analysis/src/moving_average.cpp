// TGLD (the close against its moving average) and TKursGMD (the daily change against the list's).
#include <algorithm>

#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "indicator_common.h"

namespace tessaro::analysis {

using detail::period;
using detail::truncToInt32;

TGLD::TGLD(TModell& model) : TIndicator(model, 3) {}

void TGLD::LoadParams(const IndicatorParams& r) {
    // The record's signal-line and percent words are not read: the line is always the average and the
    // rule-2 margins always percentages.
    ShowInChart = r.ShowInChart != 0;
    Days = period(r.P.size() > 0 ? r.P[0] : 1);
    Method = r.P.size() > 1 ? r.P[1] : 0;
    SignalOn = true;
    R2Percent = true;
    SignalExp = Method;
    SignalDays = Days;
    takeRules(r, 1, 1, 1);
    Lookback = Days - 1;
    Level1 = Level2 = Level3 = kNoUpperLevel;
    ParamText = std::to_string(Days) + " Tage" + (Method ? " exponential" : " aritmetisch");
    ExtraText.clear();
}

void TGLD::Prepare() {
    TIndicator::Prepare();
    sizeArrays(DayCount);
}

bool TGLD::Compute() {
    publish();
    const std::int32_t* w = fetchOwnWindow();
    if (!w) {
        fillMissing();
        return false;
    }
    std::int32_t* line = line_->data();
    if (Method)
        EmaWithRange<Family::Unsigned>(w, line, DayCount, Days);
    else
        SmaWithRange<Family::Unsigned>(w, line, DayCount, Days);
    CopyWithRange<Family::Unsigned>(w + Days - 1, values_->data(), DayCount);
    evaluate();
    handOver();
    return true;
}

TKursGMD::TKursGMD(TModell& model) : TListIndicator(model, 9) {}

void TKursGMD::LoadParams(const IndicatorParams& r) {
    loadListParams(r);
    takeRules(r, 10, 1, 10);
    Inverted = 1;
    Level1 = R1KOn ? R1K : kNoUpperLevel;
    Level2 = 0;
    Level3 = R1VOn ? R1V : kNoLowerLevel;
}

void TKursGMD::Prepare() {
    TListIndicator::Prepare();
    sizeArrays(DayCount + Lookback - 1);
    changeSums_.assign(static_cast<std::size_t>(WorkCount), 0.0f);
    MarketChange.assign(static_cast<std::size_t>(WorkCount), 0);
}

void TKursGMD::computeMarketChange() {
    std::fill(changeSums_.begin(), changeSums_.end(), 0.0f);
    std::fill(MarketChange.begin(), MarketChange.end(), 0);
    const int n = WorkCount;
    const int m = model_.Lists.recordCount();
    bool more = m > 0 && model_.Lists.first();
    for (int record = 0; record < m && more; ++record) {
        const std::int32_t wkn = model_.Lists.fieldInt("WKN");
        const std::int32_t platz = model_.Lists.fieldInt("Platz");
        if (const std::int32_t* closes = model_.FetchPrices(wkn, platz)) {
            const std::int32_t* w = closes + PriceOffset;
            for (int i = 0; i < n; ++i) {
                // A zero close has no ratio; that day adds nothing for this member.
                if (w[i] == 0) continue;
                const double change = static_cast<double>(w[i + 1]) / static_cast<double>(w[i]) - 1.0;
                changeSums_[static_cast<std::size_t>(i)] =
                    static_cast<float>(static_cast<double>(changeSums_[static_cast<std::size_t>(i)]) + change);
            }
        }
        more = model_.Lists.next();
        if (model_.AbortRequested.load(std::memory_order_relaxed)) return;
    }
    if (m <= 0) return;  // an empty list: no change on any day
    for (int i = 0; i < n; ++i) {
        const float mean = static_cast<float>(static_cast<double>(changeSums_[static_cast<std::size_t>(i)]) / m);
        MarketChange[static_cast<std::size_t>(i)] = truncToInt32(static_cast<double>(mean) * 100.0 * 100.0);
    }
}

bool TKursGMD::Compute() {
    ResolvedList = resolveList();
    if (ResolvedList != CachedList) {
        filterList(ResolvedList);
        computeMarketChange();
        CachedList = ResolvedList;
        setListText(ResolvedList);
    }
    // The list walk above reuses the model's price window, so the security's own closes come after it.
    publish();
    const std::int32_t* w = fetchOwnWindow();
    if (!w) {
        fillMissing();
        return true;
    }
    for (int i = 0; i < WorkCount; ++i) {
        // The products are formed in 64 bits: closes above 2,147.48 would wrap in 32.
        const std::int64_t own = w[i] > 0 ? std::int64_t{w[i + 1]} * 10000 / w[i] - 10000 : 0;
        Work[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(own - MarketChange[static_cast<std::size_t>(i)],
                                                               INT32_MIN, INT32_MAX));
    }
    finishFromWork<Family::Signed>();
    return true;
}

}  // namespace tessaro::analysis
