/*
 * Holds the state every indicator type shares and the steps its Compute runs through. Prepare
 * takes the day count from the model and this indicator's offset into the model's price window,
 * and sizeArrays then sizes the work buffer and the values, line and signal arrays; values and
 * line carry two header words ahead of the days. A Compute calls publish first, fills the arrays
 * from fetchOwnWindow and one of the finish steps, or with fillMissing when there are no prices,
 * and ends with handOver.
 */
#include "analysis/indicator.h"

#include <algorithm>
#include <cstdint>

#include "analysis/modell.h"

namespace tessaro::analysis {

TIndicator::TIndicator(TModell& model, std::int32_t typeId)
    : TypeId(typeId),
      model_(model),
      values_(std::make_shared<std::vector<std::int32_t>>()),
      line_(std::make_shared<std::vector<std::int32_t>>()),
      signals_(std::make_shared<std::vector<std::int16_t>>()) {
    // An id outside the type table keeps the default caption and a non-inverted reading.
    if (const IndicatorTypeInfo* info = findIndicatorType(typeId)) {
        Caption = info->caption;
        Inverted = info->inverted ? 1 : 0;
    }
}

TIndicator::~TIndicator() = default;

RuleSet TIndicator::Rules() const {
    RuleSet r;
    r.inverted = Inverted != 0;
    r.r2Percent = R2Percent;
    r.r1kOn = R1KOn;
    r.r2kOn = R2KOn;
    r.r1vOn = R1VOn;
    r.r2vOn = R2VOn;
    r.r1k = R1K;
    r.r2k = R2K;
    r.r1v = R1V;
    r.r2v = R2V;
    return r;
}

void TIndicator::Prepare() {
    DayCount = model_.DayCount;
    // The model's window reaches back MaxLookback days, but this indicator needs only Lookback of
    // them, so its closes start further in: MaxLookback 30 and Lookback 10 skip the first 20.
    PriceOffset = model_.MaxLookback - Lookback;
}

void TIndicator::sizeArrays(std::int32_t workCount) {
    // A negative count leaves the work buffer empty; signals get one entry per day, with no
    // header.
    WorkCount = std::max(workCount, 0);
    Work.resize(static_cast<std::size_t>(WorkCount));
    const auto words = static_cast<std::size_t>(DayCount + 2);
    values_->resize(words);
    line_->resize(words);
    signals_->resize(static_cast<std::size_t>(DayCount));
}

// This must run before the arrays are written, so the Published pointers share the arrays this
// Compute fills.
void TIndicator::publish() {
    PublishedValues = values_;
    PublishedLine = line_;
    PublishedSignals = signals_;
}

const std::int32_t* TIndicator::fetchOwnWindow() {
    const std::int32_t* closes = model_.FetchPrices(model_.CurrentWKN, model_.CurrentPlatz);
    // This is null when the model could not supply the closes.
    return closes ? closes + PriceOffset : nullptr;
}

// A security without prices still hands over a full row of fill values and no signals.
void TIndicator::fillMissing() {
    std::fill(values_->begin(), values_->end(), FillValue());
    std::fill(line_->begin(), line_->end(), FillValue());
    std::fill(signals_->begin(), signals_->end(), kSignalNone);
    handOver();
}

void TIndicator::evaluate() {
    // The two header words are skipped, so day 0 is at offset 2.
    evaluateRules(Rules(), values_->data() + 2, line_->data() + 2, signals_->data(), DayCount);
}

void TIndicator::handOver() {
    // In list mode, or when not charted, the same arrays are overwritten for the next security.
    if (model_.ListMode || !ShowInChart) return;
    // The chart row keeps the published arrays; the next security gets new ones.
    values_ = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(DayCount + 2));
    line_ = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(DayCount + 2));
    signals_ = std::make_shared<std::vector<std::int16_t>>(static_cast<std::size_t>(DayCount));
}

template <Family F>
void TIndicator::finishFromWork(bool smoothingDone) {
    std::int32_t* work = Work.data();
    if (SmoothDays >= 2 && !smoothingDone) {
        // The smoothing covers only the days it can average: WorkCount 40 with SmoothDays 5 gives
        // 36 averages.
        const int c = WorkCount - SmoothDays + 1;
        if (SmoothExp)
            EmaInPlace<F>(work, c, SmoothDays);
        else
            SmaInPlace<F>(work, c, SmoothDays);
    }
    std::int32_t* values = values_->data();
    std::int32_t* line = line_->data();
    if (SignalOn) {
        // Each value is the work entry that ends its signal window, so value day i lines up with
        // line day i.
        CopyWithRange<F>(work + SignalDays - 1, values, DayCount);
        if (SignalExp)
            EmaWithRange<F>(work, line, DayCount, SignalDays);
        else
            SmaWithRange<F>(work, line, DayCount, SignalDays);
    } else {
        CopyWithTurningLine<F>(work, values, line, DayCount);
    }
    evaluate();
    handOver();
}

template <Family F>
void TIndicator::finishWithSignalLine() {
    // Only the line's header is written here; its day words must already hold the line that
    // evaluate reads.
    detail::writeHeader<F>(line_->data(), DayCount);
    CopyWithRange<F>(Work.data() + SignalDays - 1, values_->data(), DayCount);
    evaluate();
    handOver();
}

// Only these families of the two finish steps are instantiated for the indicator types.
template void TIndicator::finishWithSignalLine<Family::Signed>();
template void TIndicator::finishFromWork<Family::Signed>(bool);
template void TIndicator::finishFromWork<Family::Unsigned>(bool);

void TIndicator::takeRules(const IndicatorParams& r, std::int32_t r1Scale, std::int32_t r2PercentScale,
                           std::int32_t r2AbsoluteScale) {
    // R2Percent must already be set, since it picks the rule-2 scale; for example, absolute scale
    // 10 turns an R2K of 5 into 50.
    const std::int32_t r2Scale = R2Percent ? r2PercentScale : r2AbsoluteScale;
    R1KOn = r.R1KOn != 0;
    R2KOn = r.R2KOn != 0;
    R1VOn = r.R1VOn != 0;
    R2VOn = r.R2VOn != 0;
    // A damaged record's threshold far beyond the editor's bounds saturates instead of wrapping.
    auto scaled = [](std::int32_t value, std::int32_t scale) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{value} * scale, INT32_MIN, INT32_MAX));
    };
    R1K = scaled(r.R1K, r1Scale);
    R1V = scaled(r.R1V, r1Scale);
    R2K = scaled(r.R2K, r2Scale);
    R2V = scaled(r.R2V, r2Scale);
}

void TIndicator::setLookback(std::int32_t base) {
    Lookback = base;
    // A base of 20 with SmoothDays 5 and a signal of 9 days gives 20 + 4 + 8 = 32; a SmoothDays of
    // 1 adds nothing.
    if (SmoothDays >= 2) Lookback += SmoothDays - 1;
    if (SignalOn) Lookback += SignalDays - 1;
}

std::string TIndicator::smoothingText() const {
    // Without smoothing the text is empty; otherwise it holds the e or a marker and the day count.
    if (SmoothDays <= 1) return {};
    return (SmoothExp ? "  GLD e " : "  GLD a ") + std::to_string(SmoothDays);
}

std::string TIndicator::signalText() const {
    if (!SignalOn) return {};
    return (SignalExp ? "  SIG e " : "  SIG a ") + std::to_string(SignalDays);
}

}  // namespace tessaro::analysis
