/*
 * Checks the averaging routines and FixedDivisor with GoogleTest, mostly by comparing them with
 * plain reference loops over every window. The WithRange forms and CopyWithTurningLine reserve two
 * leading slots, so the result for day j sits at index 2 + j. In the WithRange forms, slots 0 and
 * 1 hold the largest and smallest result, compared in the family's own signedness, while the
 * in-place forms write their results from index 0. Random data comes from fixed-seed generators,
 * so every run sees the same inputs.
 */
#include "analysis/averaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tessaro::analysis {
namespace {

using V = std::vector<std::int32_t>;

TEST(Averaging, TurningLineFollowsTheLastTurn) {
    const V src{5, 7, 6, 6, 8, 3};
    V dest(8), line(8, -99);
    CopyWithTurningLine<Family::Signed>(src.data(), dest.data(), line.data(), 6);
    EXPECT_EQ(dest, (V{8, 3, 5, 7, 6, 6, 8, 3}));
    // Trace: the level starts at 5; 7 rises, so it takes the previous 5; 6 falls after a rise, so
    // it takes 7; the tie 6 keeps 7; 8 rises, so it takes 6; 3 falls, so it takes 8.
    EXPECT_EQ(V(line.begin() + 2, line.end()), (V{5, 5, 7, 7, 6, 8}));
    EXPECT_EQ(line[0], -99);  // the line's header is not written
    EXPECT_EQ(line[1], -99);
}

// A constant series never rises or falls, so the line keeps its starting value src[0] on every
// day.
TEST(Averaging, ConstantSeriesNeverTurns) {
    const V src(5, 42);
    V dest(7), line(7);
    CopyWithTurningLine<Family::Unsigned>(src.data(), dest.data(), line.data(), 5);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(line[2 + j], 42);
}

// Values in -3..3 give many ties and turns. The loop below is the reference: the level holds until
// the direction flips, then takes the previous day's value.
TEST(Averaging, TurningLineMatchesTheStateMachine) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int32_t> dist(-3, 3);
    V src(500);
    for (auto& v : src) v = dist(rng);
    V dest(502), line(502);
    CopyWithTurningLine<Family::Signed>(src.data(), dest.data(), line.data(), 500);
    bool rising = false;
    std::int32_t level = src[0];
    for (int j = 0; j < 500; ++j) {
        if (j > 0 && !rising && src[j] > src[j - 1]) {
            level = src[j - 1];
            rising = true;
        } else if (j > 0 && rising && src[j] < src[j - 1]) {
            level = src[j - 1];
            rising = false;
        }
        ASSERT_EQ(line[2 + j], level) << j;
    }
}

// Period 3 uses factor 2/4. Warm-up: 10, then 10 + 2 x 10 / 4 = 15, then 15 + 2 x 15 / 4 = 22; the
// next day gives 22 + 2 x 18 / 4 = 31. The simple averages are 60 / 3 = 20 and 90 / 3 = 30.
TEST(Averaging, WorkedExampleTenToForty) {
    V sma{10, 20, 30, 40}, ema{10, 20, 30, 40};
    SmaInPlace<Family::Unsigned>(sma.data(), 2, 3);
    EmaInPlace<Family::Unsigned>(ema.data(), 2, 3);
    EXPECT_EQ(sma[0], 20);
    EXPECT_EQ(sma[1], 30);
    EXPECT_EQ(ema[0], 22);
    EXPECT_EQ(ema[1], 31);

    const V src{10, 20, 30, 40};
    V s(4), e(4);
    SmaWithRange<Family::Signed>(src.data(), s.data(), 2, 3);
    EmaWithRange<Family::Signed>(src.data(), e.data(), 2, 3);
    // Slots 0 and 1 hold the largest and smallest average, 30 and 20, and the averages follow from
    // slot 2.
    EXPECT_EQ(s, (V{30, 20, 20, 30}));
    EXPECT_EQ(e, (V{31, 22, 22, 31}));
}

TEST(Averaging, ExponentialPeriodOneAndTwo) {
    const V src{7, -3, 100, 55};
    V out(6);
    // Period 1 gives factor 2 / 2 = 1, so each value comes through unchanged.
    EmaWithRange<Family::Signed>(src.data(), out.data(), 4, 1);
    EXPECT_EQ(V(out.begin() + 2, out.end()), src);
    // Period 2: factor 2/3, the warm-up uses one value: 7 + 2 x (-10) / 3 = 7 - 6 = 1.
    EmaWithRange<Family::Signed>(src.data(), out.data(), 3, 2);
    EXPECT_EQ(out[2], 1);
    // 1 + 2 x (100 - 1) / 3 = 1 + 66 = 67.
    EXPECT_EQ(out[3], 1 + 2 * 99 / 3);
}

TEST(Averaging, SignedAndUnsignedFamiliesDiffer) {
    // Signed: -7 over 2 truncates toward zero.
    const V neg{-3, -4};
    V out(3);
    SmaWithRange<Family::Signed>(neg.data(), out.data(), 1, 2);
    EXPECT_EQ(out[2], -3);
    // Unsigned: values above 2^31 are large, not negative; the header compares unsigned.
    const V big{static_cast<std::int32_t>(0xF0000000u), 16, static_cast<std::int32_t>(0xE0000000u)};
    V u(5);
    CopyWithRange<Family::Unsigned>(big.data(), u.data(), 3);
    EXPECT_EQ(static_cast<std::uint32_t>(u[0]), 0xF0000000u);
    EXPECT_EQ(u[1], 16);
    V s(5);
    CopyWithRange<Family::Signed>(big.data(), s.data(), 3);
    // Read as signed, both large words are negative, so the signed header's largest value is 16.
    EXPECT_EQ(s[0], 16);
    V avg(3);
    SmaWithRange<Family::Unsigned>(big.data(), avg.data(), 1, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(avg[2]), (0xF0000000u + 16u) / 2u);
}

// The running sums must give exactly what a plain loop over every window gives.
TEST(Averaging, RunningSumsMatchPlainLoops) {
    std::mt19937 rng(7);
    // Periods from 1 to 200, on positive and mixed-sign data; the source holds exactly c + p - 1
    // values, enough for c windows.
    for (const int p : {1, 2, 3, 9, 20, 38, 200}) {
        for (const bool negative : {false, true}) {
            const int c = 300;
            V src(static_cast<std::size_t>(c + p - 1));
            std::uniform_int_distribution<std::int32_t> dist(negative ? -5000000 : 1, 5000000);
            for (auto& v : src) v = dist(rng);
            V sma(static_cast<std::size_t>(c + 2)), ema(static_cast<std::size_t>(c + 2));
            SmaWithRange<Family::Signed>(src.data(), sma.data(), c, p);
            EmaWithRange<Family::Signed>(src.data(), ema.data(), c, p);
            // Reference exponential average: a warm-up over the first p values starting at src[0],
            // then one step per day that adds src[j + p - 1], each quotient truncated toward zero
            // in 64 bits.
            std::int64_t e = src[0];
            for (int i = 1; i < p; ++i) e = e + (2 * (src[static_cast<std::size_t>(i)] - e)) / (p + 1);
            for (int j = 0; j < c; ++j) {
                std::int64_t sum = 0;
                for (int i = j; i < j + p; ++i) sum += src[static_cast<std::size_t>(i)];
                ASSERT_EQ(sma[static_cast<std::size_t>(2 + j)], sum / p) << "p=" << p << " j=" << j;
                if (j > 0) e = e + (2 * (src[static_cast<std::size_t>(j + p - 1)] - e)) / (p + 1);
                ASSERT_EQ(ema[static_cast<std::size_t>(2 + j)], e) << "p=" << p << " j=" << j;
            }
            V inPlace = src;
            SmaInPlace<Family::Signed>(inPlace.data(), c, p);
            EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + c, sma.begin() + 2));
        }
    }
}

// The unsigned family against plain unsigned division of every window: small prices, windows whose
// sums come up to just below 2^32 (the limit of the two-pass form) or beyond it, counts that leave a
// remainder after blocks of four, in place and with the header.
TEST(Averaging, UnsignedAveragesMatchPlainLoops) {
    std::mt19937 rng(9);
    for (const int p : {2, 3, 5, 20, 21, 97}) {
        // With the second top, a window's p values sum to at most 2^32 - 1; adding 2 lets a
        // window's sum pass that limit, and the last top uses the full unsigned range.
        for (const std::uint32_t top : {5000u, 0xFFFFFFFFu / static_cast<std::uint32_t>(p),
                                        0xFFFFFFFFu / static_cast<std::uint32_t>(p) + 2, 0xFFFFFFFFu}) {
            for (const int c : {1, 3, 4, 7, 258}) {
                V src(static_cast<std::size_t>(c + p - 1));
                std::uniform_int_distribution<std::uint32_t> dist(top / 2, top);
                for (auto& v : src) v = static_cast<std::int32_t>(dist(rng));
                V sma(static_cast<std::size_t>(c + 2)), copy(static_cast<std::size_t>(c + 2));
                SmaWithRange<Family::Unsigned>(src.data(), sma.data(), c, p);
                std::uint32_t hi = 0, lo = 0xFFFFFFFFu;
                for (int j = 0; j < c; ++j) {
                    std::uint64_t sum = 0;
                    for (int i = j; i < j + p; ++i)
                        sum += static_cast<std::uint32_t>(src[static_cast<std::size_t>(i)]);
                    const auto mean = static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(p));
                    ASSERT_EQ(static_cast<std::uint32_t>(sma[static_cast<std::size_t>(2 + j)]), mean)
                        << "p=" << p << " top=" << top << " c=" << c << " j=" << j;
                    hi = std::max(hi, mean);
                    lo = std::min(lo, mean);
                }
                // The header holds the largest and smallest mean, compared as unsigned numbers.
                EXPECT_EQ(static_cast<std::uint32_t>(sma[0]), hi);
                EXPECT_EQ(static_cast<std::uint32_t>(sma[1]), lo);
                V inPlace = src;
                SmaInPlace<Family::Unsigned>(inPlace.data(), c, p);
                EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + c, sma.begin() + 2));
                CopyWithRange<Family::Unsigned>(src.data(), copy.data(), c);
                EXPECT_EQ(static_cast<std::uint32_t>(copy[0]),
                          *std::max_element(reinterpret_cast<const std::uint32_t*>(src.data()),
                                            reinterpret_cast<const std::uint32_t*>(src.data()) + c));
                EXPECT_EQ(static_cast<std::uint32_t>(copy[1]),
                          *std::min_element(reinterpret_cast<const std::uint32_t*>(src.data()),
                                            reinterpret_cast<const std::uint32_t*>(src.data()) + c));
            }
        }
    }
}

TEST(FixedDivisor, MatchesPlainDivision) {
    std::mt19937_64 rng(11);
    std::vector<std::uint32_t> divisors{1,   2,     3,     7,       10,          21,         27,
                                        641, 65535, 65536, 1000003, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // The OR with 1 keeps each random divisor odd and never zero.
    for (int i = 0; i < 200; ++i) divisors.push_back(static_cast<std::uint32_t>(rng()) | 1u);
    std::vector<std::uint64_t> numbers{0, 1, 2, 0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFull, ~0ull >> 1};
    for (std::uint32_t d : divisors) {
        numbers.push_back(d);
        numbers.push_back(d - 1);
        numbers.push_back(std::uint64_t{d} + 1);
        // The largest multiple of d not above 2^32 - 1, and the number just below it, test
        // quotients at the edge of the 32-bit range.
        numbers.push_back(0xFFFFFFFFull / d * d);
        numbers.push_back(0xFFFFFFFFull / d * d - 1);
    }
    // A random shift from 0 to 63 spreads the numbers over all magnitudes.
    for (int i = 0; i < 2000; ++i) numbers.push_back(rng() >> (rng() % 64));
    for (std::uint32_t d : divisors) {
        const FixedDivisor div(d);
        for (std::uint64_t n : numbers) {
            ASSERT_EQ(div.divide(n), n / d) << n << " / " << d;
            // Halving keeps s inside the signed 64-bit range; the negated case checks that signed
            // division truncates toward zero, as C++ / does.
            const auto s = static_cast<std::int64_t>(n >> 1);
            ASSERT_EQ(div.divide(s), s / static_cast<std::int64_t>(d)) << s << " / " << d;
            ASSERT_EQ(div.divide(-s), -s / static_cast<std::int64_t>(d)) << -s << " / " << d;
            ASSERT_EQ(exactQuotient(n, d), n / d) << n << " / " << d;
        }
    }
}

}  // namespace
}  // namespace tessaro::analysis
