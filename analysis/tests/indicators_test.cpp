#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/analysis_rig.h"

namespace tessaro::analysis::testing {
namespace {

using V = std::vector<std::int32_t>;
using S = std::vector<std::int16_t>;

TEST(TMACD, LongThreeShortOneGivesTwelveAndEleven) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(4, {3, 1, 0, 0})}));
    EXPECT_EQ(rig.model.Indicator(0).Lookback, 2);
    EXPECT_EQ(rig.model.Indicator(0).ParamText, "3 / 1");
    rig.range(2);
    rig.prices.set(7, 103, {100, 110, 120, 130});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(), (V{12, 11}));
    EXPECT_EQ((*rig.model.Indicator(0).PublishedValues)[0], 12);  // header: max, min
    EXPECT_EQ((*rig.model.Indicator(0).PublishedValues)[1], 11);
}

TEST(TMACD, EqualPeriodsGiveZeroAndShortAboveLongIsKeptAtLong) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(4, {5, 5, 0, 0}), record(4, {5, 9, 0, 0})}));
    EXPECT_EQ(static_cast<TMACD&>(rig.model.Indicator(1)).Short, 5);
    rig.range(6);
    rig.prices.set(7, 103, {100, 130, 90, 170, 120, 110, 150, 100, 140, 180});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(0), V(6, 0));
    EXPECT_EQ(rig.values(1), V(6, 0));
}

TEST(TMACD, TwentySixTwelveWithSmoothingAndSignal) {
    Rig rig;
    IndicatorParams r = record(4, {26, 12, 3, 0});
    r.SignalOn = 1;
    r.SignalDays = 9;
    r.SignalMethod = 1;
    ASSERT_TRUE(rig.load({r}));
    const TIndicator& ind = rig.model.Indicator(0);
    EXPECT_EQ(ind.Lookback, 25 + 2 + 8);
    EXPECT_EQ(ind.ParamText, "26 / 12  GLD a 3  SIG e 9");
    rig.range(20);
    EXPECT_EQ(ind.WorkCount, 20 + 2 + 8);
    V closes;
    for (int i = 0; i < 55; ++i) closes.push_back(10000 + (i * 37) % 500);
    rig.prices.set(7, 103, closes);
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    // Reference: the same steps written out plainly.
    const V w(closes.end() - 55, closes.end());
    const double fL = static_cast<float>(2.0 / 27), fS = static_cast<float>(2.0 / 13);
    auto step = [](std::int32_t e, std::int32_t x, double f) {
        return static_cast<std::int32_t>(static_cast<double>(e) + static_cast<double>(x - e) * f);
    };
    std::int32_t eL = w[0], eS = w[0];
    for (int i = 1; i < 12; ++i) eL = step(eL, w[i], fL), eS = step(eS, w[i], fS);
    for (int i = 12; i < 26; ++i) eL = step(eL, w[i], fL);
    V raw{eL - eS};
    for (int k = 1; k < 30; ++k) {
        eL = step(eL, w[25 + k], fL);
        eS = step(eS, w[11 + k], fS);
        raw.push_back(eL - eS);
    }
    V smooth;
    for (int j = 0; j < 28; ++j) smooth.push_back((raw[j] + raw[j + 1] + raw[j + 2]) / 3);
    EXPECT_EQ(rig.values(), V(smooth.begin() + 8, smooth.end()));
}

// The exponential signal line and the exponential smoothing formed in the MACD's own loop against the
// two averages written out and the smoothing, signal line, turning line, headers and rules of the
// general routines.
TEST(TMACD, SeriesInTheLoopMatchTheGeneralRoutines) {
    std::mt19937 rng(3);
    for (const V& p : {V{26, 12}, V{3, 1}, V{5, 5}, V{1, 1}}) {
        for (const int smoothDays : {0, 3}) {
            for (const int signalDays : {0, 1, 2, 9}) {  // 0: no signal line
                for (const std::int32_t spread : {50, 1000000000}) {
                    IndicatorParams r = record(4, {p[0], p[1], smoothDays, 1});
                    r.SignalOn = signalDays > 0;
                    r.SignalDays = std::max(signalDays, 1);
                    r.SignalMethod = 1;
                    r.R2KOn = r.R2VOn = 1;
                    r.R2K = 3;
                    r.R2V = 2;
                    Rig rig;
                    ASSERT_TRUE(rig.load({r}));
                    const int days = 37;
                    rig.range(days);
                    const TIndicator& ind = rig.model.Indicator(0);
                    const int n = days + ind.Lookback;
                    V w(static_cast<std::size_t>(n));
                    for (auto& c : w)
                        c = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(spread)) + 1;
                    rig.prices.set(7, 103, w);
                    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
                    const int lg = p[0], sh = p[1];
                    const double fL = static_cast<float>(2.0 / (lg + 1)),
                                 fS = static_cast<float>(2.0 / (sh + 1));
                    auto step = [](std::int32_t e, std::int32_t x, double f) {
                        return static_cast<std::int32_t>(static_cast<double>(e) +
                                                         static_cast<double>(std::int64_t{x} - e) * f);
                    };
                    std::int32_t eL = w[0], eS = w[0];
                    for (int i = 1; i < sh; ++i) eL = step(eL, w[i], fL), eS = step(eS, w[i], fS);
                    for (int i = sh; i < lg; ++i) eL = step(eL, w[i], fL);
                    const int signalLag = signalDays > 0 ? signalDays - 1 : 0;
                    const int smoothLag = smoothDays >= 2 ? smoothDays - 1 : 0;
                    V raw{eL - eS};
                    for (int k = 1; k < days + signalLag + smoothLag; ++k) {
                        eL = step(eL, w[lg - 1 + k], fL);
                        eS = step(eS, w[sh - 1 + k], fS);
                        raw.push_back(eL - eS);
                    }
                    if (smoothDays >= 2) EmaInPlace<Family::Signed>(raw.data(), days + signalLag, smoothDays);
                    V values(days + 2), line(days + 2);
                    if (signalDays > 0) {
                        CopyWithRange<Family::Signed>(raw.data() + signalLag, values.data(), days);
                        EmaWithRange<Family::Signed>(raw.data(), line.data(), days, signalDays);
                    } else {
                        CopyWithTurningLine<Family::Signed>(raw.data(), values.data(), line.data(), days);
                        line[0] = (*ind.PublishedLine)[0];  // the turning line leaves its header alone
                        line[1] = (*ind.PublishedLine)[1];
                    }
                    S signals(days);
                    evaluateRules(ind.Rules(), values.data() + 2, line.data() + 2, signals.data(), days);
                    const std::string what = "MACD " + std::to_string(lg) + "/" + std::to_string(sh) +
                                             " smoothing " + std::to_string(smoothDays) + " signal " +
                                             std::to_string(signalDays) + " spread " + std::to_string(spread);
                    EXPECT_EQ(*ind.PublishedValues, values) << what;
                    EXPECT_EQ(*ind.PublishedLine, line) << what;
                    EXPECT_EQ(*ind.PublishedSignals, signals) << what;
                }
            }
        }
    }
}

TEST(TStochastik, WorkedExampleAndFlatRanges) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(6, {3, 2, 0, 0}), record(6, {1, 2, 0, 0})}));
    EXPECT_EQ(rig.model.Indicator(0).Lookback, 3);
    rig.range(2);
    rig.prices.set(7, 103, {10, 12, 11, 13, 9});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(0), (V{7500, 3333}));
    EXPECT_EQ(rig.values(1), (V{5000, 5000}));  // h = 1: every range is empty

    rig.prices.set(8, 103, {50, 50, 50, 50, 50});
    ASSERT_TRUE(rig.model.Analyse(8, 103, 0));
    EXPECT_EQ(rig.values(0), (V{5000, 5000}));
    rig.prices.set(9, 103, {10, 11, 12, 13, 14});
    ASSERT_TRUE(rig.model.Analyse(9, 103, 0));
    EXPECT_EQ(rig.values(0), (V{10000, 10000}));
}

// Every window written out: the low and high of h closes, sums over s days, the quotient in
// hundredths of a percent; with flat stretches (no range: 5000) and day counts that leave a remainder
// after blocks of four.
TEST(TStochastik, RunningLowHighEqualsPlainWindow) {
    struct Shape {
        int h, s, days;
    };
    for (const Shape& shape :
         {Shape{5, 3, 40}, Shape{14, 3, 41}, Shape{3, 1, 43}, Shape{1, 2, 10}, Shape{9, 5, 7}}) {
        for (const std::uint32_t base : {1000u, 0x7FFFFFC0u}) {  // closes compare unsigned, across 2^31 too
            Rig rig;
            ASSERT_TRUE(rig.load({record(6, {shape.h, shape.s, 0, 0})}));
            rig.range(shape.days);
            const int n = shape.days + shape.h + shape.s - 2;
            std::vector<std::uint32_t> closes;
            for (int i = 0; i < n; ++i)
                closes.push_back(base + (i % 17 < 6 ? 0u : static_cast<std::uint32_t>((i * 7919) % 113)));
            rig.prices.set(7, 103, V(closes.begin(), closes.end()));
            ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
            V expected;
            for (int k = 0; k < shape.days; ++k) {
                std::int64_t sn = 0, sd = 0;
                for (int t = k + shape.h - 1; t <= k + shape.h + shape.s - 2; ++t) {
                    const auto lo =
                        *std::min_element(closes.begin() + t - shape.h + 1, closes.begin() + t + 1);
                    const auto hi =
                        *std::max_element(closes.begin() + t - shape.h + 1, closes.begin() + t + 1);
                    sn += closes[static_cast<std::size_t>(t)] - lo;
                    sd += hi - lo;
                }
                expected.push_back(sd > 0 ? static_cast<std::int32_t>(sn * 10000 / sd) : 5000);
            }
            EXPECT_EQ(rig.values(), expected)
                << shape.h << "/" << shape.s << " over " << shape.days << " days from " << base;
        }
    }
}

// Wide ranges: the sums leave the range where single precision holds whole numbers, and the result
// must be that of the running float sums.
TEST(TStochastik, WideRangesFollowTheFloatSums) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(6, {4, 5, 0, 0})}));
    rig.range(60);
    V closes;
    for (int i = 0; i < 67; ++i)
        closes.push_back(1000000 + static_cast<std::int32_t>((i * 7919u) % 9000001u));
    rig.prices.set(7, 103, closes);
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    std::vector<float> num(67), den(67);
    for (int t = 3; t < 67; ++t) {
        const auto lo = *std::min_element(closes.begin() + t - 3, closes.begin() + t + 1);
        const auto hi = *std::max_element(closes.begin() + t - 3, closes.begin() + t + 1);
        num[t] = static_cast<float>(closes[t] - lo);
        den[t] = static_cast<float>(hi - lo);
    }
    float sn = 0, sd = 0;
    for (int t = 3; t < 8; ++t) sn = sn + num[t], sd = sd + den[t];
    V expected;
    for (int k = 0; k < 60; ++k) {
        if (k > 0) {
            sn = sn + num[k + 7];
            sn = sn - num[k + 2];
            sd = sd + den[k + 7];
            sd = sd - den[k + 2];
        }
        expected.push_back(sd > 0 ? static_cast<std::int32_t>(static_cast<double>(sn) * 10000.0 / sd) : 5000);
    }
    EXPECT_EQ(rig.values(), expected);
}

TEST(TMomentum, SimpleAndAveragedForms) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(5, {1, 1, 1}), record(5, {2, 2, 1})}));
    EXPECT_EQ(rig.model.Indicator(0).Lookback, 1);
    EXPECT_EQ(rig.model.Indicator(1).Lookback, 2);
    EXPECT_EQ(rig.model.Indicator(1).ParamText, "2 / 2 / 1");
    rig.range(2);
    rig.prices.set(7, 103, {10000, 10000, 10050, 10000});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(0), (V{10050, 9950}));
    // Averaged: newer (10000 + 10050) / 2 = 10025 over older 10000 -> 100 %; whole percents.
    EXPECT_EQ(rig.values(1), (V{10000, 10000}));
    rig.prices.set(8, 103, {0, 0, 0, 300});
    ASSERT_TRUE(rig.model.Analyse(8, 103, 0));
    EXPECT_EQ(rig.values(1), (V{10000, 10000}));  // an older average of 0
    EXPECT_EQ(rig.values(0), (V{10000, 10000}));  // no positive close to divide by
}

TEST(TMomentum, LargeClosesDoNotWrap) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(5, {1, 1, 1})}));
    rig.range(1);
    rig.prices.set(7, 103, {5000000, 5050000});  // 50,000.00 -> 50,500.00
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(), (V{10100}));
}

// The simple form against the plain 64-bit quotient and cap, day by day: ordinary closes, closes at
// or below 0 (no quotient: 10000), tiny closes below huge ones (capped at 2^32 - 1), closes across 2^31
// read as unsigned numbers, and day counts that leave a remainder after blocks of four.
TEST(TMomentum, SimpleFormMatchesThePlainQuotient) {
    std::mt19937 rng(21);
    const std::vector<std::uint32_t> pool{1u,          2u,          3u,          7u,      99u,
                                          10000u,      10001u,      429497u,     429496u, 2147483647u,
                                          2147483648u, 3000000000u, 4294967295u, 0u,      0x80000001u};
    for (const int d : {1, 3, 10}) {
        for (const int days : {1, 5, 8, 43}) {
            Rig rig;
            ASSERT_TRUE(rig.load({record(5, {1, 1, d})}));
            rig.range(days);
            std::vector<std::uint32_t> closes;
            for (int i = 0; i < days + d; ++i)
                closes.push_back(rng() % 3 == 0 ? pool[rng() % pool.size()] : 5000 + rng() % 100000);
            rig.prices.set(7, 103, V(closes.begin(), closes.end()));
            ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
            V expected;
            for (int i = 0; i < days; ++i) {
                const std::uint32_t older = closes[static_cast<std::size_t>(i)];
                const std::uint64_t newer = closes[static_cast<std::size_t>(i + d)];
                if (static_cast<std::int32_t>(older) <= 0) {
                    expected.push_back(10000);
                    continue;
                }
                const std::uint64_t q = newer * 10000 / older;
                expected.push_back(static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(q, 0xFFFFFFFFu))));
            }
            EXPECT_EQ(rig.values(), expected) << "d=" << d << " days=" << days;
        }
    }
}

TEST(TGLD, ValuesAreClosesAndLineTheirAverage) {
    Rig rig;
    IndicatorParams a = record(3, {3, 0});
    IndicatorParams e = record(3, {3, 1});
    IndicatorParams one = record(3, {1, 0});
    one.R2KOn = 1;
    one.R2K = 5;
    ASSERT_TRUE(rig.load({a, e, one}));
    EXPECT_EQ(rig.model.Indicator(0).ParamText, "3 Tage aritmetisch");
    EXPECT_EQ(rig.model.Indicator(1).ParamText, "3 Tage exponential");
    EXPECT_TRUE(rig.model.Indicator(0).SignalOn);
    EXPECT_TRUE(rig.model.Indicator(0).R2Percent);
    rig.range(3);
    rig.prices.set(7, 103, {10, 20, 30, 40, 50});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.values(0), (V{30, 40, 50}));
    EXPECT_EQ(rig.line(0), (V{20, 30, 40}));
    EXPECT_EQ(rig.line(1), (V{22, 31, 40}));  // started at the oldest of the three closes
    EXPECT_EQ(rig.line(2), rig.values(2));
    EXPECT_EQ(rig.signals(2), (S{0, 0, 0}));  // no percent rule can hold against itself
}

// Both methods against the general routines: the closes copied with their header, the line from
// SmaWithRange or EmaWithRange, the signals from the rules; day counts that leave a remainder after the
// blocks in which the exponential form evaluates its rules, closes across 2^31 (unsigned family).
TEST(TGLD, MatchesTheGeneralRoutines) {
    std::mt19937 rng(17);
    for (const int method : {0, 1}) {
        for (const int days : {1, 7, 8, 9, 50}) {
            for (const std::uint32_t base : {5000u, 0x7FFFF000u}) {
                IndicatorParams r = record(3, {4, method});
                r.R2KOn = r.R2VOn = 1;
                r.R2K = 2;
                r.R2V = 3;
                Rig rig;
                ASSERT_TRUE(rig.load({r}));
                rig.range(days);
                std::vector<std::uint32_t> closes;
                for (int i = 0; i < days + 3; ++i) closes.push_back(base + rng() % 9000);
                rig.prices.set(7, 103, V(closes.begin(), closes.end()));
                ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
                const V w(closes.begin(), closes.end());
                V values(static_cast<std::size_t>(days + 2)), line(static_cast<std::size_t>(days + 2));
                CopyWithRange<Family::Unsigned>(w.data() + 3, values.data(), days);
                if (method)
                    EmaWithRange<Family::Unsigned>(w.data(), line.data(), days, 4);
                else
                    SmaWithRange<Family::Unsigned>(w.data(), line.data(), days, 4);
                S signals(static_cast<std::size_t>(days));
                evaluateRules(rig.model.Indicator(0).Rules(), values.data() + 2, line.data() + 2,
                              signals.data(), days);
                const std::string what = "method " + std::to_string(method) + " days " + std::to_string(days);
                EXPECT_EQ(*rig.model.Indicator(0).PublishedValues, values) << what;
                EXPECT_EQ(*rig.model.Indicator(0).PublishedLine, line) << what;
                EXPECT_EQ(*rig.model.Indicator(0).PublishedSignals, signals) << what;
            }
        }
    }
}

// A damaged record's words far beyond the editor's bounds (Short values) are read as the nearest it
// stores: periods and day counts at most 32767, thresholds saturated, so look-backs and windows stay
// small and nothing overflows (the fuzzer found the thresholds' scaling wrapping).
TEST(Indicators, DamagedRecordsAreReadAsTheNearestStoredValue) {
    constexpr std::int32_t kMax = 32767, kBig = 2147483647;
    IndicatorParams stoch = record(6, {kBig, kBig, kBig, 1});
    stoch.SignalOn = 1;
    stoch.SignalDays = kBig;
    stoch.R1KOn = 1;
    stoch.R1K = kBig;  // x 100
    stoch.R1V = -kBig - 1;
    IndicatorParams momentum = record(5, {kBig, -5, kBig});
    momentum.R2Percent = 0;
    momentum.R2K = kBig;  // x 100
    Rig rig;
    ASSERT_TRUE(rig.load({stoch, momentum}));
    const TIndicator& s = rig.model.Indicator(0);
    EXPECT_EQ(s.Lookback, kMax + kMax - 2 + (kMax - 1) + (kMax - 1));
    EXPECT_EQ(s.R1K, kBig);
    EXPECT_EQ(s.R1V, -kBig - 1);
    const TIndicator& m = rig.model.Indicator(1);
    EXPECT_EQ(m.Lookback, kMax + kMax - 1);  // Newer + Diff - 1; Older is 1
    EXPECT_EQ(m.R2K, kBig);
    rig.range(5);
    EXPECT_LT(rig.model.WindowWords, 200000);
    rig.prices.set(7, 103, {100, 110, 120, 130, 140});
    // Such a window is longer than a series read can be: the closes count as unreadable.
    EXPECT_FALSE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(*rig.model.ModelSignals, S(6, 0));
}

TEST(Indicators, MissingClosesFillAndClearSignals) {
    Rig rig;
    IndicatorParams g = record(3, {2, 0});
    g.R2KOn = 1;
    ASSERT_TRUE(rig.load(
        {g, record(4, {3, 2, 0, 0}), record(5, {1, 1, 1}), record(6, {3, 2, 0, 0}), record(9, {0, 0, 0})}));
    rig.range(3);
    EXPECT_FALSE(rig.model.Analyse(99, 103, 0));
    const std::int32_t fills[] = {1, 0, 10000, 9000, 1};
    for (int i = 0; i < 5; ++i) {
        const auto& ind = rig.model.Indicator(i);
        EXPECT_EQ(*ind.PublishedValues, V(5, fills[i])) << i;
        EXPECT_EQ(*ind.PublishedLine, V(5, fills[i])) << i;
        EXPECT_EQ(*ind.PublishedSignals, S(3, 0)) << i;  // never a buy from missing prices
    }
    EXPECT_FALSE(rig.model.DataFlag);
    EXPECT_EQ(*rig.model.ModelSignals, S(4, 0));
}

// A range without trading days (end before start) gives empty results; no indicator reads closes
// beyond the window it asked for (a MACD used to read one close past it: an address-checking build
// of this test shows it).
TEST(Indicators, EmptyRangeReadsNothingBeyondTheWindow) {
    Rig rig;
    ASSERT_TRUE(rig.load(
        {record(4, {3, 1, 0, 0}), record(3, {3, 0}), record(5, {2, 3, 1}), record(6, {3, 2, 0, 0})}));
    rig.model.SetRange(rig.monday + 4, rig.monday, true);
    ASSERT_EQ(rig.model.DayCount, 0);
    rig.prices.set(7, 103, {100, 110, 120, 130, 140});
    EXPECT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.model.ModelSignals->size(), 1u);
    for (int i = 0; i < rig.model.IndicatorCount(); ++i) EXPECT_TRUE(rig.values(i).empty()) << i;
}

// ---- list-based types ----

struct ListRig : Rig {
    ListRig() {
        lists.lists[1] = {{1, 103, 0}, {2, 103, 0}, {3, 103, 0}};
        lists.lists[5] = {};
        lists.names[1] = "Demo";
    }
};

TEST(Breadth, CountsOfRisingAndFalling) {
    ListRig rig;
    ASSERT_TRUE(rig.load({record(2, {0, 0, 0}), record(1, {0, 0, 0})}));
    rig.range(4);  // window of 5 closes, four changes
    // Day changes: all rise; all unchanged; two rise one falls; one rises two fall.
    rig.prices.set(1, 103, {100, 110, 110, 120, 130});
    rig.prices.set(2, 103, {100, 101, 101, 102, 101});
    rig.prices.set(3, 103, {100, 105, 105, 104, 103});
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    EXPECT_EQ(rig.values(0), (V{300, 100, 200, 50}));
    EXPECT_EQ(rig.values(1), (V{10000, 5000, 6666, 3333}));
    EXPECT_EQ(rig.model.Indicator(0).ParamText, "Demo");
    EXPECT_EQ(rig.lists.filters.back(), "ID=1");
}

TEST(Breadth, EmptyListGivesNeutralValues) {
    ListRig rig;
    ASSERT_TRUE(rig.load({record(2, {5, 0, 0}), record(1, {5, 0, 0}), record(7, {5, 0, 0}),
                          record(8, {5, 0, 0}), record(9, {5, 0, 0})}));
    rig.range(3);
    rig.prices.set(1, 103, {100, 101, 102, 103});
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    EXPECT_EQ(rig.values(0), V(3, 100));
    EXPECT_EQ(rig.values(1), V(3, 5000));
    EXPECT_EQ(rig.values(2), V(3, 10000));
    EXPECT_EQ(rig.values(3), V(3, 0));
    // No market change: the security's own change remains.
    EXPECT_EQ(rig.values(4), (V{100, 99, 98}));
    EXPECT_EQ(rig.model.Indicator(0).ParamText, "");  // list 5 has no layout record
}

// A breadth indicator whose list resolves to 0 (automatic list, no comparison list, a model loaded
// without a list) computes the empty list instead of taking 0 for "already cached": it has published
// nothing yet, and the combination reads its signals.
TEST(Breadth, ListZeroComputesTheEmptyList) {
    for (std::int32_t type : {1, 2, 7, 8}) {
        Rig rig;
        ASSERT_TRUE(rig.load({record(type, {0, 0, 0})}, 0));
        rig.range(3, true);
        rig.prices.set(7, 103, {10, 11, 12, 13});
        rig.model.Analyse(7, 103, 0);
        ASSERT_TRUE(rig.model.Indicator(0).PublishedValues) << type;
        const std::int32_t neutral = type == 1 ? 5000 : type == 2 ? 100 : type == 7 ? 10000 : 0;
        EXPECT_EQ(rig.values(), V(3, neutral)) << type;
        EXPECT_EQ(rig.model.ModelSignals->size(), 4u) << type;
    }
}

TEST(Breadth, IndexGrowsOnePercentADay) {
    ListRig rig;
    rig.lists.lists[1] = {{1, 103, 0}};
    ASSERT_TRUE(rig.load({record(7, {0, 0, 0}), record(8, {0, 0, 0})}));
    rig.range(5);
    V closes{1000000};
    for (int i = 0; i < 5; ++i) closes.push_back(static_cast<std::int32_t>(closes.back() * 1.01 + 0.5));
    rig.prices.set(1, 103, closes);
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    // Each factor is 1.01 rounded to single precision (just below 1.01), and every product is truncated.
    V expected{10000};
    for (int i = 1; i < 5; ++i) {
        const double change = static_cast<float>(static_cast<double>(closes[i + 1]) / closes[i] - 1.0);
        const float factor = static_cast<float>(change / 1 + 1.0);
        expected.push_back(static_cast<std::int32_t>(expected.back() * static_cast<double>(factor)));
    }
    EXPECT_EQ(rig.values(0), expected);
    EXPECT_EQ(expected[1], 10099);
    EXPECT_EQ(rig.values(1), V(5, 99));  // 0.0099999... x 10000, truncated
}

TEST(Breadth, SecondSecurityOfTheSameListFetchesNothing) {
    ListRig rig;
    ASSERT_TRUE(rig.load({record(2, {0, 0, 0}), record(9, {0, 0, 0})}));
    rig.range(3);
    for (int w = 1; w <= 3; ++w) rig.prices.set(w, 103, {100, 100 + w, 100, 100 + 2 * w});
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    const auto firstValues = rig.model.Indicator(0).PublishedValues;
    const int readsAfterFirst = rig.prices.reads;
    EXPECT_EQ(readsAfterFirst, 3 + 3 + 1);  // two list walks and the security's own closes for TKursGMD
    ASSERT_TRUE(rig.model.Analyse(2, 103, 0));
    EXPECT_EQ(rig.prices.reads, readsAfterFirst + 1);  // only TKursGMD's own closes
    // In chart mode the cached result is the very same array for every row.
    EXPECT_EQ(rig.model.Indicator(0).PublishedValues, firstValues);
    // Another comparison list, or a new range, walks again.
    rig.lists.lists[4] = {{3, 103, 0}};
    ASSERT_TRUE(rig.model.Analyse(3, 103, 4));
    EXPECT_EQ(rig.lists.filters.back(), "ID=4");
    rig.range(3);
    const int before = rig.prices.reads;
    ASSERT_TRUE(rig.model.Analyse(2, 103, 0));
    EXPECT_EQ(rig.prices.reads, before + 3 + 3 + 1);
}

TEST(Breadth, AbortDuringTheListWalk) {
    ListRig rig;
    ASSERT_TRUE(rig.load({record(2, {0, 0, 0}), record(8, {0, 0, 0}), record(9, {0, 0, 0})}));
    rig.range(2);
    rig.prices.set(1, 103, {100, 200, 400});
    rig.prices.set(2, 103, {100, 200, 400});
    rig.prices.set(3, 103, {100, 200, 400});
    rig.lists.abortFlag = &rig.model.AbortRequested;
    rig.lists.abortAfterNext = 1;  // set while the first member has been read
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    auto& adr = static_cast<TBreadth&>(rig.model.Indicator(0));
    auto& gmpd = static_cast<TBreadth&>(rig.model.Indicator(1));
    EXPECT_EQ(adr.CachedList, 0);  // TADR stops at once and writes nothing
    EXPECT_EQ(rig.values(0), (V{0, 0}));
    EXPECT_EQ(gmpd.CachedList, 1);              // the others finish with what they collected
    EXPECT_EQ(rig.values(1), (V{3333, 3333}));  // one member's 100 % over m = 3
    auto& kgmd = static_cast<TKursGMD&>(rig.model.Indicator(2));
    EXPECT_EQ(kgmd.CachedList, 1);  // TKursGMD leaves the list's change at 0
    EXPECT_EQ(kgmd.MarketChange, (V{0, 0}));
    EXPECT_EQ(rig.values(2), (V{10000, 10000}));  // the security's own change, nothing taken off
}

// The list's change day by day against the sums written out: single-precision sums in list order,
// each change formed in double precision, closes of 0 (no change added) and negative closes among the
// members, day counts that leave a remainder after blocks of four.
TEST(TKursGMD, MarketChangeMatchesThePlainSums) {
    std::mt19937 rng(5);
    for (const int days : {3, 4, 9, 30}) {
        ListRig rig;
        ASSERT_TRUE(rig.load({record(9, {0, 0, 0})}));
        rig.range(days);
        std::vector<V> members(3);
        for (int m = 0; m < 3; ++m) {
            for (int i = 0; i <= days; ++i) {
                const std::uint32_t pick = rng() % 10;
                members[m].push_back(pick == 0   ? 0
                                     : pick == 1 ? -static_cast<std::int32_t>(rng() % 5000)
                                                 : static_cast<std::int32_t>(1 + rng() % 50000));
            }
            rig.prices.set(m + 1, 103, members[static_cast<std::size_t>(m)]);
        }
        ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
        V expected;
        for (int i = 0; i < days; ++i) {
            float sum = 0.0f;
            for (const V& w : members)
                if (w[static_cast<std::size_t>(i)] != 0)
                    sum = static_cast<float>(static_cast<double>(sum) +
                                             (static_cast<double>(w[static_cast<std::size_t>(i + 1)]) /
                                                  static_cast<double>(w[static_cast<std::size_t>(i)]) -
                                              1.0));
            const float mean = static_cast<float>(static_cast<double>(sum) / 3);
            expected.push_back(static_cast<std::int32_t>(static_cast<double>(mean) * 100.0 * 100.0));
        }
        EXPECT_EQ(static_cast<TKursGMD&>(rig.model.Indicator(0)).MarketChange, expected) << days << " days";
    }
}

TEST(TKursGMD, SecurityMovingWithTheListGivesZero) {
    ListRig rig;
    IndicatorParams r = record(9, {0, 0, 0});
    r.R1KOn = 1;
    r.R1K = 5;
    r.R1VOn = 1;
    r.R1V = -5;
    ASSERT_TRUE(rig.load({r}));
    const TIndicator& ind = rig.model.Indicator(0);
    EXPECT_EQ(ind.R1K, 50);
    EXPECT_EQ(ind.Level1, 50);
    EXPECT_EQ(ind.Level3, -50);
    EXPECT_EQ(ind.Lookback, 1);
    rig.range(3);
    for (int w = 1; w <= 3; ++w) rig.prices.set(w, 103, {1000, 1010, 1000, 1030});
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    // The list's change is truncated after averaging in single precision (0.01 -> 99.99.. -> 99).
    EXPECT_EQ(static_cast<TKursGMD&>(rig.model.Indicator(0)).MarketChange, (V{99, -99, 299}));
    EXPECT_EQ(rig.values(), (V{1, -1, 1}));
    // Inverted rule 1: above R1K buys, below R1V sells; closes above 2,147.48 do not wrap.
    rig.prices.set(9, 103, {500000, 510000, 495000, 515000});
    ASSERT_TRUE(rig.model.Analyse(9, 103, 0));
    EXPECT_EQ(rig.values(), (V{200 - 99, -295 + 99, 404 - 299}));
    EXPECT_EQ(rig.signals(), (S{1, -1, 1}));
    EXPECT_TRUE(rig.model.Analyse(99, 103, 0));  // missing closes: still true
    EXPECT_EQ(*rig.model.Indicator(0).PublishedValues, V(5, 1));
}

}  // namespace
}  // namespace tessaro::analysis::testing
