/*
 * Checks evaluateRules, which turns a run of values and their line values into one signal per day:
 * -1 sell, 1 buy, 0 when buy rules are set but fail, 2 for no opinion. A table of single days pins
 * each flag, margin and boundary. Then all 64 flag combinations are compared day by day with
 * referenceSignal, over spread values, the 32-bit extremes and margins that overflow. The caller
 * supplies the output array and the day count.
 */
#include "analysis/rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace tessaro::analysis {
namespace {

struct RuleCase {
    const char* what;
    RuleSet rules;
    std::int32_t value;
    std::int32_t line;
    std::int16_t expected;
};

RuleSet make(bool r1k, std::int32_t k1, bool r2k, std::int32_t k2, bool r1v, std::int32_t v1, bool r2v,
             std::int32_t v2, bool percent = false, bool inverted = false) {
    RuleSet r;
    r.r1kOn = r1k;
    r.r1k = k1;
    r.r2kOn = r2k;
    r.r2k = k2;
    r.r1vOn = r1v;
    r.r1v = v1;
    r.r2vOn = r2v;
    r.r2v = v2;
    r.r2Percent = percent;
    r.inverted = inverted;
    return r;
}

TEST(Rules, TableOfCases) {
    const RuleCase cases[] = {
        {"no rule at all gives no opinion", make(false, 0, false, 0, false, 0, false, 0), 5, 5, 2},
        {"rule-2 both, margins 0, value on the line", make(false, 0, true, 0, false, 0, true, 0), 100, 100,
         0},
        {"rule-2 absolute buy above line + margin", make(false, 0, true, 5, false, 0, false, 0), 106, 100, 1},
        {"rule-2 absolute buy exactly at margin fails", make(false, 0, true, 5, false, 0, false, 0), 105, 100,
         0},
        {"rule-2 absolute sell below line - margin", make(false, 0, false, 0, false, 0, true, 5), 94, 100,
         -1},
        {"rule-2 absolute sell only: else no opinion", make(false, 0, false, 0, false, 0, true, 5), 95, 100,
         2},
        {"percent buy above 1050", make(false, 0, true, 50, false, 0, false, 0, true), 1051, 1000, 1},
        {"percent buy at 1050 fails", make(false, 0, true, 50, false, 0, false, 0, true), 1050, 1000, 0},
        {"percent sell below 950", make(false, 0, false, 0, false, 0, true, 50, true), 949, 1000, -1},
        {"percent uses |r| for a negative line", make(false, 0, true, 100, false, 0, false, 0, true), -89,
         -100, 1},
        {"percent negative line, not far enough", make(false, 0, true, 100, false, 0, false, 0, true), -90,
         -100, 0},
        {"rule-1 buy below threshold", make(true, 30, false, 0, false, 0, false, 0), 29, 0, 1},
        {"rule-1 buy strict", make(true, 30, false, 0, false, 0, false, 0), 30, 0, 0},
        {"rule-1 sell above threshold", make(false, 0, false, 0, true, 70, false, 0), 71, 0, -1},
        {"inverted rule-1 buy above threshold", make(true, 50, false, 0, false, 0, false, 0, false, true), 51,
         0, 1},
        {"inverted rule-1 sell below threshold", make(false, 0, false, 0, true, -50, false, 0, false, true),
         -51, 0, -1},
        {"both sell rules: only one holds, no sell", make(false, 0, false, 0, true, 70, true, 5), 80, 78, 2},
        {"both sell rules hold", make(false, 0, false, 0, true, 70, true, 5), 80, 90, -1},
        {"both buy rules: one fails", make(true, 30, true, 5, false, 0, false, 0), 20, 18, 0},
        {"both buy rules hold", make(true, 30, true, 5, false, 0, false, 0), 20, 10, 1},
        {"sell wins over buy", make(true, 30, false, 0, true, 10, false, 0), 20, 0, -1},
        {"absolute test cannot wrap", make(false, 0, true, 10, false, 0, false, 0), INT32_MIN + 5, 0, 0},
    };
    for (const RuleCase& c : cases) {
        // Starting at 99 makes a case fail if evaluateRules leaves the day unwritten.
        std::int16_t out = 99;
        evaluateRules(c.rules, &c.value, &c.line, &out, 1);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tessaro::analysis

namespace tessaro::analysis {
namespace {

// The specialised evaluators against the rule as written, for all 64 combinations of the flags.
std::int16_t referenceSignal(const RuleSet& r, std::int32_t v, std::int32_t l) {
    // Rule-2 absolute sums are taken in 64 bits so value plus margin cannot wrap; in percent mode,
    // line -100 with margin 100 gives the buy bound -100 + 10 = -90, so -89 buys and -90 does not.
    const bool s1 = r.inverted ? v < r.r1v : v > r.r1v;
    const bool s2 =
        r.r2Percent ? v < l - std::fabs(static_cast<double>(l)) * r.r2v * 0.001 : std::int64_t{v} + r.r2v < l;
    const bool b1 = r.inverted ? v > r.r1k : v < r.r1k;
    const bool b2 =
        r.r2Percent ? v > l + std::fabs(static_cast<double>(l)) * r.r2k * 0.001 : std::int64_t{v} - r.r2k > l;
    // A sell needs at least one sell rule on and every enabled one holding; checking it first
    // makes sell win over buy. With no buy rule the answer is 2, otherwise every enabled buy rule
    // must hold for 1.
    if ((r.r1vOn || r.r2vOn) && (!r.r1vOn || s1) && (!r.r2vOn || s2)) return -1;
    if (!r.r1kOn && !r.r2kOn) return 2;
    return ((!r.r1kOn || b1) && (!r.r2kOn || b2)) ? 1 : 0;
}

TEST(Rules, EveryFlagCombinationMatchesTheRule) {
    std::vector<std::int32_t> values, line;
    for (int i = 0; i < 400; ++i) {
        // Multiplying by large primes modulo 401 and 397 spreads values over -200..200 and lines
        // over -198..198, the same on every run.
        values.push_back((i * 7919) % 401 - 200);
        line.push_back((i * 104729) % 397 - 198);
    }
    // The extremes of the words, where sums of a value and a margin leave 32 bits, and a count that
    // leaves a remainder after blocks of four days.
    const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1, 1};
    // All 49 pairs of extremes, so each value meets each line.
    for (std::int32_t a : extremes)
        for (std::int32_t b : extremes) {
            values.push_back(a);
            line.push_back(b);
        }
    // This day brings the count to 450, two past a multiple of four.
    values.push_back(7);
    line.push_back(-7);
    std::vector<std::int16_t> out(values.size());
    // The six low bits of index set the six flags, so 0..63 visits each combination once.
    for (int index = 0; index < 64; ++index) {
        RuleSet r;
        r.inverted = index & 32;
        r.r1kOn = index & 16;
        r.r2kOn = index & 8;
        r.r1vOn = index & 4;
        r.r2vOn = index & 2;
        r.r2Percent = index & 1;
        r.r1k = 20;
        r.r1v = -30;
        r.r2k = 15;
        // Margins at both word ends and a negative one test the sums; the buy margin follows the
        // sell margin except with 250, where it stays 15.
        for (const std::int32_t margin : {250, INT32_MAX, INT32_MIN, -3}) {
            r.r2v = margin;
            r.r2k = margin == 250 ? 15 : margin;
            evaluateRules(r, values.data(), line.data(), out.data(), static_cast<int>(values.size()));
            for (std::size_t j = 0; j < values.size(); ++j)
                ASSERT_EQ(out[j], referenceSignal(r, values[j], line[j]))
                    << "flags " << index << " margin " << margin << " day " << j;
        }
    }
}

}  // namespace
}  // namespace tessaro::analysis
