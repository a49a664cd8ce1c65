// The nine indicator types. Values are integers in fixed units per type:
//   TGLD        closes (hundredths) against their moving average
//   TKursGMD    daily change minus the list's average daily change, hundredths of a percent
//   TMACD       long minus short exponential average, hundredths of the price unit
//   TMomentum   newer / older average, 10000 = equal
//   TStochastik position of the close in its high-low range, 0..10000
//   TADR        rising per falling member of a list, hundredths (100 = as many rising as falling)
//   TADRP       rising share of a list, hundredths of a percent
//   TGMI        equally weighted index of a list, 10000 at the window start
//   TGMPD       the list's average daily change, hundredths of a percent
// The list-based types (TKursGMD and the four breadth types) walk a list once per day range and list
// and reuse the result for every following security of the same list.
#pragma once

#include <functional>
#include <memory>

#include "analysis/indicator.h"

namespace tessaro::analysis {

class TGLD final : public TIndicator {
  public:
    explicit TGLD(TModell& model);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 1; }

    std::int32_t Days = 1;    // P1
    std::int32_t Method = 0;  // P2: 0 arithmetic, 1 exponential
};

class TMACD final : public TIndicator {
  public:
    explicit TMACD(TModell& model);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 0; }

    std::int32_t Long = 1;   // P1, Lg
    std::int32_t Short = 1;  // P2, Sh (kept at most Lg)
};

class TMomentum final : public TIndicator {
  public:
    explicit TMomentum(TModell& model);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 10000; }

    std::int32_t Newer = 1;  // P1, a
    std::int32_t Older = 1;  // P2, b
    std::int32_t Diff = 1;   // P3, d
};

class TStochastik final : public TIndicator {
  public:
    explicit TStochastik(TModell& model);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 9000; }

    std::int32_t HighLowDays = 1;  // P1, h
    std::int32_t SumDays = 1;      // P2, s

  private:
    template <typename Sum>
    void stochasticSums(int s);
    std::vector<std::int32_t> numerators_;
    std::vector<std::int32_t> denominators_;
    std::vector<std::uint32_t> lowAhead_, lowBehind_, highAhead_, highBehind_;
};

// Common part of the types that work on a list: the list parameter, its resolution and the cache.
class TListIndicator : public TIndicator {
  public:
    TListIndicator(TModell& model, std::int32_t typeId);
    void Prepare() override;

    std::int32_t ListParam = 0;  // P1, 0 = automatic
    std::int32_t ResolvedList = 0;
    std::int32_t CachedList = 0;  // 0 = none

  protected:
    // ListParam, else the security's WKNGM, else the model's DefaultList.
    [[nodiscard]] std::int32_t resolveList() const;
    // Filters the model's list table on the list.
    void filterList(std::int32_t list);
    void setListText(std::int32_t list);
    // P1 list, P2 smoothing days, P3 smoothing method; texts; Lookback 1 + terms.
    void loadListParams(const IndicatorParams& record);
    // Walks the filtered list table: for every member whose closes can be read, use(its own window).
    // Members without closes still count. Returns the number of records m; aborted tells whether the
    // model's abort flag stopped the walk (it is tested after each member).
    int walkList(const std::function<void(const std::int32_t*)>& use, bool& aborted);
    // Adds each member's daily change w[i + 1] / w[i] - 1 to the single-precision sum of day i (a zero
    // close has no ratio and adds nothing).
    static void addChanges(const std::int32_t* w, std::vector<float>& sums, int n);
    // (sum / m, rounded to single precision) x 100 x 100, truncated: hundredths of a percent.
    static std::int32_t meanChange(float sum, int m);
};

class TKursGMD final : public TListIndicator {
  public:
    explicit TKursGMD(TModell& model);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 1; }

    // The list's average daily change per day, hundredths of a percent.
    std::vector<std::int32_t> MarketChange;

  private:
    void computeMarketChange();
    std::vector<float> changeSums_;
};

// The four breadth types share the list walk; Kind selects the raw series.
class TBreadth : public TListIndicator {
  public:
    enum class Kind { ADRP = 1, ADR = 2, GMI = 7, GMPD = 8 };
    TBreadth(TModell& model, Kind kind);
    void LoadParams(const IndicatorParams& record) override;
    void Prepare() override;
    bool Compute() override;
    [[nodiscard]] std::int32_t FillValue() const override { return 0; }

  private:
    // False when TADR was aborted (nothing written).
    bool computeList();
    Kind kind_;
    std::vector<std::int32_t> falling_;  // TADR, TADRP: falling counts (rising counts live in Work)
    std::vector<float> changeSums_;      // TGMI, TGMPD
};

class TADRP final : public TBreadth {
  public:
    explicit TADRP(TModell& model) : TBreadth(model, Kind::ADRP) {}
};
class TADR final : public TBreadth {
  public:
    explicit TADR(TModell& model) : TBreadth(model, Kind::ADR) {}
};
class TGMI final : public TBreadth {
  public:
    explicit TGMI(TModell& model) : TBreadth(model, Kind::GMI) {}
};
class TGMPD final : public TBreadth {
  public:
    explicit TGMPD(TModell& model) : TBreadth(model, Kind::GMPD) {}
};

// The indicator of a type (1..9) with the model as owner; null for an unknown type.
[[nodiscard]] std::unique_ptr<TIndicator> createIndicator(std::int32_t typeId, TModell& model);

}  // namespace tessaro::analysis
