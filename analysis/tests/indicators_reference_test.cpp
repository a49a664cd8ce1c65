// Every indicator type against a plain reference: the indicators written out the slow, obvious way
// (whole sums per day, plain minimum and maximum, divisions as written), compared with the library on
// random closes and parameters. The library's running sums, reciprocal divisions, vector paths and
// specialised rule evaluators must give the same numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "testing/analysis_rig.h"

namespace tessaro::analysis::testing {
namespace {

using S = std::vector<std::int16_t>;
using V = std::vector<std::int32_t>;

namespace plain {

using I64 = long long;

// Orders two words the way the indicator's family does: signed families compare as int32, the
// others as uint32, so a close of 0x80000000 ranks above 1 only in the unsigned family.
bool greater(bool signedFamily, std::int32_t a, std::int32_t b) {
    return signedFamily ? a > b : static_cast<std::uint32_t>(a) > static_cast<std::uint32_t>(b);
}

// Fills the two header words from the c days stored from d[2]: d[0] gets the highest, d[1] the
// lowest, both by greater(); with no days both are 0.
void header(bool signedFamily, V& d, int c) {
    if (c <= 0) {
        d[0] = d[1] = 0;
        return;
    }
    std::int32_t hi = d[2], lo = d[2];
    for (int j = 1; j < c; ++j) {
        if (greater(signedFamily, d[2 + j], hi)) hi = d[2 + j];
        if (greater(signedFamily, lo, d[2 + j])) lo = d[2 + j];
    }
    d[0] = hi;
    d[1] = lo;
}

// Output j is the truncated mean of s[j] to s[j+p-1], so s must hold c+p-1 values. The unsigned
// family sums the words as uint32 in 64 bits; e.g. p=3 over 10, 20, 31 gives 61 / 3 = 20.
V sma(bool signedFamily, const std::int32_t* s, int c, int p) {
    V o(static_cast<std::size_t>(std::max(c, 0)));
    for (int j = 0; j < c; ++j) {
        if (signedFamily) {
            I64 sum = 0;
            for (int i = 0; i < p; ++i) sum += s[j + i];
            o[j] = static_cast<std::int32_t>(sum / p);
        } else {
            unsigned long long sum = 0;
            for (int i = 0; i < p; ++i) sum += static_cast<std::uint32_t>(s[j + i]);
            o[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum / static_cast<unsigned>(p)));
        }
    }
    return o;
}

// Seeded with s[0], then p-1 further steps before the first output, each adding 2*(x-e)/(p+1) with
// integer division toward zero. With p=3 over 10, 20, 30: e=10, then 10+20/4=15, then 15+30/4=22,
// the 22 the GLD test expects.
V ema(const std::int32_t* s, int c, int p) {
    V o(static_cast<std::size_t>(std::max(c, 0)));
    if (c <= 0) return o;
    I64 e = s[0];
    for (int i = 1; i <= p - 1; ++i) e = e + (2 * (I64{s[i]} - e)) / (p + 1);
    o[0] = static_cast<std::int32_t>(e);
    for (int j = 1; j < c; ++j) {
        e = e + (2 * (I64{s[j + p - 1]} - e)) / (p + 1);
        o[j] = static_cast<std::int32_t>(e);
    }
    return o;
}

// Thresholds here are already scaled into the raw series' units by the test's kScale table; smooth
// and smoothExp are filled in by raw() for types that carry a smoothing.
struct Setup {
    bool signedFamily = false, inverted = false;
    int smooth = 0, smoothExp = 0;
    bool signalOn = false;
    int signalDays = 1, signalExp = 0;
    bool percent = false;
    bool r1kOn = false, r2kOn = false, r1vOn = false, r2vOn = false;
    std::int32_t r1k = 0, r2k = 0, r1v = 0, r2v = 0;
};

// values and line each start with two header words (highest, lowest) followed by one word per day;
// signals has one entry per day.
struct Result {
    V values, line;
    S signals;
};

void rules(const Setup& d, int dayCount, Result& o) {
    o.signals.assign(static_cast<std::size_t>(dayCount), 0);
    for (int j = 0; j < dayCount; ++j) {
        const I64 v = o.values[2 + j], r = o.line[2 + j];
        const double rd = static_cast<double>(r);
        bool sell = d.r1vOn || d.r2vOn, buy = true;
        if (d.r1vOn) sell = sell && (d.inverted ? v < d.r1v : v > d.r1v);
        if (d.r2vOn)
            sell = sell &&
                   (d.percent ? static_cast<double>(v) < rd - std::fabs(rd) * d.r2v * 0.001 : v + d.r2v < r);
        if (d.r1kOn) buy = buy && (d.inverted ? v > d.r1k : v < d.r1k);
        if (d.r2kOn)
            buy = buy &&
                  (d.percent ? static_cast<double>(v) > rd + std::fabs(rd) * d.r2k * 0.001 : v - d.r2k > r);
        // Sell wins over everything; with no buy rule on the day is marked 2, otherwise 1 when
        // every buy rule that is on holds.
        o.signals[j] = sell ? -1 : !(d.r1kOn || d.r2kOn) ? 2 : buy ? 1 : 0;
    }
}

// Smoothing, the two lines and the rules from the raw series.
Result finish(const Setup& d, V work, int dayCount) {
    const int n = static_cast<int>(work.size());
    // A smoothing of 0 or 1 leaves the series as it is; otherwise the first n - smooth + 1 words
    // are replaced by their moving average.
    if (d.smooth >= 2) {
        const int c = n - d.smooth + 1;
        const V s =
            d.smoothExp ? ema(work.data(), c, d.smooth) : sma(d.signedFamily, work.data(), c, d.smooth);
        std::copy(s.begin(), s.end(), work.begin());
    }
    Result o;
    o.values.assign(static_cast<std::size_t>(dayCount + 2), 0);
    o.line.assign(static_cast<std::size_t>(dayCount + 2), 0);
    // With a signal line the values are shifted by signalDays - 1 so that each day's value lines
    // up with the last day its line averaged.
    if (d.signalOn) {
        for (int j = 0; j < dayCount; ++j) o.values[2 + j] = work[d.signalDays - 1 + j];
        const V l = d.signalExp ? ema(work.data(), dayCount, d.signalDays)
                                : sma(d.signedFamily, work.data(), dayCount, d.signalDays);
        std::copy(l.begin(), l.end(), o.line.begin() + 2);
        header(d.signedFamily, o.line, dayCount);
    } else {
        // Turning line: the level holds the last turning point. For 5, 7, 6 the rise on day 1 sets
        // the level to 5 and the fall on day 2 sets it to 7. Its header words are left at 0.
        bool rising = false;
        std::int32_t level = dayCount > 0 ? work[0] : 0;
        for (int j = 0; j < dayCount; ++j) {
            if (j > 0 && !rising && greater(d.signedFamily, work[j], work[j - 1])) {
                level = work[j - 1];
                rising = true;
            } else if (j > 0 && rising && greater(d.signedFamily, work[j - 1], work[j])) {
                level = work[j - 1];
                rising = false;
            }
            o.values[2 + j] = work[j];
            o.line[2 + j] = level;
        }
    }
    header(d.signedFamily, o.values, dayCount);
    rules(d, dayCount, o);
    return o;
}

// The list's mean daily change of day i, in single precision as the list types keep it.
std::vector<float> changeSums(const std::vector<V>& members, int n) {
    // For each day, adds every member's relative change w[i+1]/w[i] - 1, formed in double and
    // rounded to float after each addition, so the result depends on member order.
    std::vector<float> sums(static_cast<std::size_t>(n), 0.0f);
    for (const V& w : members)
        for (int i = 0; i < n; ++i)
            sums[i] = static_cast<float>(static_cast<double>(sums[i]) +
                                         (static_cast<double>(w[i + 1]) / w[i] - 1.0));
    return sums;
}

// The mean is rounded to float before scaling, so a change of 0.01 lands just below it and
// truncates to 99; an empty list gives 0.
std::int32_t hundredthsOfPercent(float sum, int m) {
    if (m == 0) return 0;
    return static_cast<std::int32_t>(
        std::trunc(static_cast<double>(static_cast<float>(static_cast<double>(sum) / m)) * 100 * 100));
}

// The raw series of a type over the own window w of the security (members: the list's windows).
V raw(int type, const V& p, Setup& d, const V& w, const std::vector<V>& members, int dayCount, int lookback) {
    V work;
    // The security's window holds the days plus the type's look-back, oldest first.
    const int window = dayCount + lookback;
    // MACD: long and short averages with float-rounded factors 2/(p+1), both seeded at w[0], the
    // difference taken once the long one has read lg closes. With 3/1 over 100, 110, 120, 130:
    // long 105, then 112 against short 100 gives 12, then 121 - 110 gives 11.
    if (type == 4) {
        const int lg = p[0], sh = p[1];
        d.smooth = p[2];
        d.smoothExp = p[3];
        const double fL = static_cast<float>(2.0 / (lg + 1)), fS = static_cast<float>(2.0 / (sh + 1));
        auto step = [](I64 e, I64 x, double f) {
            return static_cast<I64>(std::trunc(static_cast<double>(e) + static_cast<double>(x - e) * f));
        };
        I64 eL = w[0], eS = w[0];
        for (int i = 1; i <= sh - 1; ++i) eL = step(eL, w[i], fL), eS = step(eS, w[i], fS);
        for (int i = sh; i <= lg - 1; ++i) eL = step(eL, w[i], fL);
        work.push_back(static_cast<std::int32_t>(eL - eS));
        for (int k = 1; k < window - lg + 1; ++k) {
            eL = step(eL, w[lg - 1 + k], fL);
            eS = step(eS, w[sh - 1 + k], fS);
            work.push_back(static_cast<std::int32_t>(eL - eS));
        }
    } else if (type == 5) {
        const int a = p[0], b = p[1], dd = p[2];
        // Momentum has no smoothing; it yields the days plus the signal line's lag. The simple
        // form divides in 64 bits, and an older close of 0 or less yields 10000.
        for (int k = 0; k < dayCount + (d.signalOn ? d.signalDays - 1 : 0); ++k) {
            if (a == 1 && b == 1) {
                work.push_back(w[k] > 0
                                   ? static_cast<std::int32_t>(static_cast<unsigned long long>(w[k + dd]) *
                                                               10000 / static_cast<unsigned>(w[k]))
                                   : 10000);
                continue;
            }
            // Averaged form: both averages truncate, then the quotient is in whole percent times
            // 100, so 10025 over 10000 gives 10000; an older average of 0 counts as 100 %.
            unsigned long long newer = 0, older = 0;
            for (int i = 0; i < a; ++i) newer += static_cast<unsigned>(w[k + dd + i]);
            for (int i = 0; i < b; ++i) older += static_cast<unsigned>(w[k + i]);
            newer /= static_cast<unsigned>(a);
            older /= static_cast<unsigned>(b);
            work.push_back(static_cast<std::int32_t>((older == 0 ? 100 : newer * 100 / older) * 100));
        }
    } else if (type == 6) {
        const int h = p[0], s = p[1];
        d.smooth = p[2];
        d.smoothExp = p[3];
        V num(static_cast<std::size_t>(window)), den(static_cast<std::size_t>(window));
        for (int t = h - 1; t < window; ++t) {
            const auto [lo, hi] = std::minmax_element(w.begin() + t - h + 1, w.begin() + t + 1);
            num[t] = w[t] - *lo;
            den[t] = *hi - *lo;
        }
        float sn = 0, sd = 0;
        auto add = [](float& sum, double x) { sum = static_cast<float>(static_cast<double>(sum) + x); };
        // The s-day sums run in float: later days add the newest term and take off the oldest,
        // rounding after each step, as the library's running sums do; a sum range of 0 gives 5000.
        for (int t = h - 1; t <= h + s - 2; ++t) add(sn, num[t]), add(sd, den[t]);
        for (int k = 0; k < window - (h + s - 2); ++k) {
            if (k > 0) {
                add(sn, num[k + h + s - 2]);
                add(sn, -num[k + h - 2]);
                add(sd, den[k + h + s - 2]);
                add(sd, -den[k + h - 2]);
            }
            work.push_back(sd > 0
                               ? static_cast<std::int32_t>(std::trunc(static_cast<double>(sn) * 10000.0 / sd))
                               : 5000);
        }
    } else {
        d.smooth = p[1];
        d.smoothExp = p[2];
        // List types: n daily changes from window closes; smoothing comes from p[1] and p[2].
        const int n = window - 1, m = static_cast<int>(members.size());
        const std::vector<float> sums = changeSums(members, n);
        for (int i = 0; i < n; ++i) {
            int rising = 0, falling = 0;
            for (const V& mw : members) {
                if (mw[i] < mw[i + 1])
                    ++rising;
                else if (mw[i] > mw[i + 1])
                    ++falling;
                else if (type == 1)
                    ++rising, ++falling;
            }
            switch (type) {
                case 1:
                    // Share of rising in hundredths of a percent: two up and one down gives 6666;
                    // no movement at all gives 5000.
                    work.push_back(rising + falling > 0 ? rising * 10000 / (rising + falling) : 5000);
                    break;
                case 2:
                    // Rising per falling in percent; with none falling it is rising times 100, or
                    // 100 when nothing rose either.
                    work.push_back(falling > 0 ? rising * 100 / falling : rising > 0 ? rising * 100 : 100);
                    break;
                case 7: {
                    const float factor = m ? static_cast<float>(static_cast<double>(sums[i]) / m + 1) : 1.0f;
                    // The index starts at 10000 and each later day multiplies the previous value
                    // by the float-rounded 1 + mean change, truncating.
                    work.push_back(i == 0 ? 10000
                                          : static_cast<std::int32_t>(
                                                std::trunc(static_cast<double>(work[i - 1]) * factor)));
                    break;
                }
                case 8:
                    work.push_back(hundredthsOfPercent(sums[i], m));
                    break;
                case 9:
                    // The security's own change in hundredths of a percent minus the list's; the
                    // 64-bit product keeps large closes from wrapping.
                    work.push_back(static_cast<std::int32_t>(I64{w[i + 1]} * 10000 / w[i] - 10000 -
                                                             hundredthsOfPercent(sums[i], m)));
                    break;
            }
        }
    }
    return work;
}

}  // namespace plain

TEST(Indicators, EveryTypeMatchesAPlainReference) {
    // A fixed seed makes every failing round reproducible from the round number in the message.
    std::mt19937 gen(20261217);
    auto rnd = [&gen](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    for (int round = 0; round < 1500; ++round) {
        const int type = rnd(1, 9);
        const IndicatorTypeInfo& info = *findIndicatorType(type);
        V p;
        for (int k = 0; k < info.paramCount; ++k) p.push_back(rnd(1, 12));
        const bool listType = type == 1 || type == 2 || type == 7 || type == 8 || type == 9;
        // List types get a first parameter of 0 and a random averaging method in p[2].
        if (listType) p[0] = 0, p[2] = rnd(0, 1);
        if (type == 3) p[1] = rnd(0, 1);
        // The MACD's short period never exceeds its long one.
        if (type == 4) p[1] = rnd(1, p[0]), p[3] = rnd(0, 1);
        // About one momentum round in three uses the simple form.
        if (type == 5 && rnd(0, 2) == 0) p[0] = p[1] = 1;
        if (type == 6) p[3] = rnd(0, 1);
        IndicatorParams r = record(type, p);
        r.SignalOn = rnd(0, 1);
        r.SignalDays = rnd(1, 6);
        r.SignalMethod = rnd(0, 1);
        r.R2Percent = rnd(0, 1);
        r.R1KOn = rnd(0, 1), r.R1K = rnd(-60, 120), r.R2KOn = rnd(0, 1), r.R2K = rnd(0, 30);
        r.R1VOn = rnd(0, 1), r.R1V = rnd(-60, 120), r.R2VOn = rnd(0, 1), r.R2V = rnd(0, 30);

        Rig rig;
        // Zero members is included, so the empty list's neutral values are checked as well.
        const int memberCount = rnd(0, 4);
        for (int m = 0; m < memberCount; ++m) rig.lists.lists[1].push_back({10 + m, 103, 0});
        ASSERT_TRUE(rig.load({r}, 1));
        rig.range(rnd(1, 30), rnd(0, 1) == 1);
        const int dayCount = rig.model.DayCount, lookback = rig.model.Indicator(0).Lookback;
        // Closes of 1.00 to 500,000.00 that wander, with unchanged days among them.
        const int top = rnd(0, 1) ? 100000 : 50000000;
        auto series = [&] {
            V c;
            int v = rnd(100, top);
            for (int k = 0; k < dayCount + lookback; ++k) {
                // Each change stays within about 5 % plus one, about one day in nine is unchanged,
                // and the floor of 1 keeps every close positive.
                if (k == 0 || rnd(0, 8) > 0) v = std::max(1, v + rnd(-v / 20 - 1, v / 20 + 1));
                c.push_back(v);
            }
            return c;
        };
        std::vector<V> members;
        for (int m = 0; m < memberCount; ++m) rig.prices.set(10 + m, 103, members.emplace_back(series()));
        const V w = series();
        rig.prices.set(7, 103, w);
        (void)rig.model.Analyse(7, 103, 0);

        plain::Setup d;
        d.signedFamily = info.signedFamily;
        d.inverted = info.inverted;
        // Type 3 always has a signal line, whose days and method are its own parameters, and
        // always uses percent margins.
        d.signalOn = r.SignalOn != 0 || type == 3;
        d.signalDays = type == 3 ? p[0] : r.SignalDays;
        d.signalExp = type == 3 ? p[1] : r.SignalMethod;
        d.percent = r.R2Percent != 0 || type == 3;
        d.r1kOn = r.R1KOn, d.r2kOn = r.R2KOn, d.r1vOn = r.R1VOn, d.r2vOn = r.R2VOn;
        // Rule-1 factor, rule-2 factor in percent mode, rule-2 factor in absolute mode, per type 1..9.
        static const int kScale[10][3] = {{0, 0, 0},   {10, 10, 1},    {1, 10, 1},     {1, 1, 1},
                                          {1, 10, 10}, {100, 10, 100}, {100, 10, 100}, {100, 1, 10},
                                          {100, 1, 1}, {10, 1, 10}};
        const int r2 = kScale[type][d.percent ? 1 : 2];
        d.r1k = r.R1K * kScale[type][0], d.r1v = r.R1V * kScale[type][0], d.r2k = r.R2K * r2,
        d.r2v = r.R2V * r2;

        plain::Result want;
        // The values are the closes shifted by p[0] - 1 days, the line their average in the
        // unsigned family.
        if (type == 3) {
            // The closes against their average: the average is the line, no raw series.
            want.values.assign(static_cast<std::size_t>(dayCount + 2), 0);
            want.line = want.values;
            const V l =
                p[1] ? plain::ema(w.data(), dayCount, p[0]) : plain::sma(false, w.data(), dayCount, p[0]);
            for (int j = 0; j < dayCount; ++j) want.line[2 + j] = l[j], want.values[2 + j] = w[p[0] - 1 + j];
            plain::header(false, want.line, dayCount);
            plain::header(false, want.values, dayCount);
            plain::rules(d, dayCount, want);
        } else {
            want = plain::finish(d, plain::raw(type, p, d, w, members, dayCount, lookback), dayCount);
        }
        V got = *rig.model.Indicator(0).PublishedValues, gotLine = *rig.model.Indicator(0).PublishedLine;
        // The library leaves a turning line's header words as they were, so they are cleared to
        // match the reference's zeros.
        if (!d.signalOn) gotLine[0] = gotLine[1] = 0;  // a turning line has no header words
        // ASSERT stops at the first mismatch, and the message names the round and type.
        ASSERT_EQ(got, want.values) << "round " << round << " type " << type;
        ASSERT_EQ(gotLine, want.line) << "round " << round << " type " << type;
        ASSERT_EQ(*rig.model.Indicator(0).PublishedSignals, want.signals)
            << "round " << round << " type " << type;
    }
}

}  // namespace
}  // namespace tessaro::analysis::testing
