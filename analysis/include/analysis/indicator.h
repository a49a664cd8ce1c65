// TIndicator: the base of the nine indicator types. An indicator turns the closes of one security (or
// of every security of a list) over the model's day range into Values (an i32 per day), a second Line
// (a signal line, or the last turning point) and one Signals code per day.
//
// Life: the model constructs it and calls LoadParams once; Prepare after every change of the day
// range; Compute once per security. Everything runs on the thread that owns the model.
//
// Arrays and hand-over: Values and Line hold DayCount + 2 words (maximum, minimum, then one value per
// trading day of the range, oldest first); Signals DayCount codes. The Published* pointers are what the
// chart reads after Compute. In chart mode (the model not in ListMode) an indicator shown in the chart
// gives its published arrays away after each Compute (the chart row keeps its shared reference) and
// works on fresh ones for the next security; the list-based types that reuse a cached result hand the
// same arrays to every following security. In ListMode the working arrays are reused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/averaging.h"
#include "analysis/model_data.h"
#include "analysis/rules.h"

namespace tessaro::analysis {

class TModell;

using ValueArray = std::shared_ptr<std::vector<std::int32_t>>;
using SignalArray = std::shared_ptr<std::vector<std::int16_t>>;

// Reference levels that are not drawn.
inline constexpr std::int32_t kNoUpperLevel = 2147483647;
inline constexpr std::int32_t kNoLowerLevel = -2147483647;
inline constexpr std::int32_t kNoLevel = -1;  // types whose values are never negative

class TIndicator {
  public:
    TIndicator(TModell& model, std::int32_t typeId);
    virtual ~TIndicator();
    TIndicator(const TIndicator&) = delete;
    TIndicator& operator=(const TIndicator&) = delete;

    // Takes the record of this indicator: members, scaled thresholds, Lookback, texts, levels.
    virtual void LoadParams(const IndicatorParams& record) = 0;
    // Reads DayCount and MaxLookback of the model and sizes the arrays (reusing them when they fit).
    virtual void Prepare();
    // Computes Values, Line and Signals for the model's current security (or list). False when the
    // security's closes could not be read (the list-based types always return true).
    virtual bool Compute() = 0;

    // The type's value when closes are missing.
    [[nodiscard]] virtual std::int32_t FillValue() const = 0;

    [[nodiscard]] bool HasBuyRule() const { return R1KOn || R2KOn; }
    [[nodiscard]] bool HasSellRule() const { return R1VOn || R2VOn; }
    [[nodiscard]] RuleSet Rules() const;

    bool ShowInChart = false;
    std::string Caption;
    std::string ParamText;
    std::string ExtraText;
    std::int32_t TypeId = 0;
    std::int32_t PriceOffset = 0;
    std::int32_t Lookback = 0;
    std::int32_t WorkCount = 0;
    std::int32_t DayCount = 0;
    bool SignalOn = false;
    std::int32_t SignalDays = 1;
    std::int32_t SignalExp = 0;
    bool R2Percent = false;
    std::int32_t Inverted = 0;
    std::int32_t SmoothDays = 0;
    std::int32_t SmoothExp = 0;
    std::int32_t Level1 = kNoUpperLevel, Level2 = kNoUpperLevel, Level3 = kNoUpperLevel;
    std::int32_t R1K = 0, R2K = 0, R1V = 0, R2V = 0;
    bool R1KOn = false, R2KOn = false, R1VOn = false, R2VOn = false;

    // What the chart reads after Compute.
    SignalArray PublishedSignals;
    ValueArray PublishedValues;
    ValueArray PublishedLine;

  protected:
    // Common course of Compute. Step 1: the working arrays become the published ones.
    void publish();
    // The own window of the current security (PriceOffset closes into the model's price window) or
    // null when its closes cannot be read.
    [[nodiscard]] const std::int32_t* fetchOwnWindow();
    // Closes missing: Values and Line take the fill value (header included), the signals are cleared
    // to "no signal" so that no buy can be derived from missing prices, then the hand-over.
    void fillMissing();
    // Steps 5 to 8 from the raw series in Work: smoothing, lines, rules, hand-over.
    // smoothingDone: Work holds the smoothed series already.
    template <Family F>
    void finishFromWork(bool smoothingDone = false);
    // As finishFromWork for a type that has written its signal line into line_ (from word 2 on) while
    // forming Work (no smoothing, signal line on): headers, values, rules, hand-over.
    template <Family F>
    void finishWithSignalLine();
    void evaluate();
    void handOver();
    // Reads the rule words of the record, scaled by the factors given.
    void takeRules(const IndicatorParams& record, std::int32_t r1Scale, std::int32_t r2PercentScale,
                   std::int32_t r2AbsoluteScale);
    // Lookback = base + the smoothing and signal-line terms.
    void setLookback(std::int32_t base);
    // "  GLD e 5" / "  SIG a 9" texts.
    [[nodiscard]] std::string smoothingText() const;
    [[nodiscard]] std::string signalText() const;
    // Sizes Work and the working output arrays (N words of Work).
    void sizeArrays(std::int32_t workCount);

    TModell& model_;
    std::vector<std::int32_t> Work;
    ValueArray values_;
    ValueArray line_;
    SignalArray signals_;
};

}  // namespace tessaro::analysis
