// TGLD (the close against its moving average) and TKursGMD (the daily change against the list's).
#include <algorithm>

#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "indicator_common.h"

namespace tessaro::analysis {

using detail::period;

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
    std::int32_t* values = values_->data();
    CopyWithRange<Family::Unsigned>(w + Days - 1, values, DayCount);
    if (!Method) {
        SmaWithRange<Family::Unsigned>(w, line, DayCount, Days);
        evaluate();
        handOver();
        return true;
    }
    // The exponential average is one chain of dependent steps that leaves most of the processor idle:
    // the rules of each block of days are evaluated right after it, so that they run beside the next
    // block's steps. The steps are those of EmaWithRange, its header is written afterwards.
    const FixedDivisor div(static_cast<std::uint32_t>(Days + 1));
    const RuleSet rules = Rules();
    std::int16_t* signals = signals_->data();
    std::int64_t e = w[0];
    if (DayCount > 0)
        for (int i = 1; i < Days; ++i) e += div.divide(2 * (std::int64_t{w[i]} - e));
    const std::int32_t* incoming = w + Days - 1;  // the close of each day
    constexpr int kBlock = 8;
    for (int b = 0; b < DayCount; b += kBlock) {
        const int end = std::min(b + kBlock, DayCount);
        for (int j = b; j < end; ++j) {
            if (j > 0) e += div.divide(2 * (std::int64_t{incoming[j]} - e));
            line[2 + j] = static_cast<std::int32_t>(e);
        }
        evaluateRules(rules, values + 2 + b, line + 2 + b, signals + b, end - b);
    }
    detail::writeHeader<Family::Unsigned>(line, DayCount);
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
    bool aborted = false;
    const int m = walkList([&](const std::int32_t* w) { addChanges(w, changeSums_, n); }, aborted);
    if (aborted) return;  // the change stays 0; the caller discards this run
    for (int i = 0; i < n; ++i)
        MarketChange[static_cast<std::size_t>(i)] = meanChange(changeSums_[static_cast<std::size_t>(i)], m);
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
        Work[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(own - MarketChange[static_cast<std::size_t>(i)], INT32_MIN, INT32_MAX));
    }
    finishFromWork<Family::Signed>();
    return true;
}

}  // namespace tessaro::analysis
