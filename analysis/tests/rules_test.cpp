#include "analysis/rules.h"

#include <gtest/gtest.h>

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
        {"rule-2 both, margins 0, value on the line", make(false, 0, true, 0, false, 0, true, 0), 100, 100, 0},
        {"rule-2 absolute buy above line + margin", make(false, 0, true, 5, false, 0, false, 0), 106, 100, 1},
        {"rule-2 absolute buy exactly at margin fails", make(false, 0, true, 5, false, 0, false, 0), 105, 100, 0},
        {"rule-2 absolute sell below line - margin", make(false, 0, false, 0, false, 0, true, 5), 94, 100, -1},
        {"rule-2 absolute sell only: else no opinion", make(false, 0, false, 0, false, 0, true, 5), 95, 100, 2},
        {"percent buy above 1050", make(false, 0, true, 50, false, 0, false, 0, true), 1051, 1000, 1},
        {"percent buy at 1050 fails", make(false, 0, true, 50, false, 0, false, 0, true), 1050, 1000, 0},
        {"percent sell below 950", make(false, 0, false, 0, false, 0, true, 50, true), 949, 1000, -1},
        {"percent uses |r| for a negative line", make(false, 0, true, 100, false, 0, false, 0, true), -89, -100, 1},
        {"percent negative line, not far enough", make(false, 0, true, 100, false, 0, false, 0, true), -90, -100, 0},
        {"rule-1 buy below threshold", make(true, 30, false, 0, false, 0, false, 0), 29, 0, 1},
        {"rule-1 buy strict", make(true, 30, false, 0, false, 0, false, 0), 30, 0, 0},
        {"rule-1 sell above threshold", make(false, 0, false, 0, true, 70, false, 0), 71, 0, -1},
        {"inverted rule-1 buy above threshold", make(true, 50, false, 0, false, 0, false, 0, false, true), 51, 0, 1},
        {"inverted rule-1 sell below threshold", make(false, 0, false, 0, true, -50, false, 0, false, true), -51, 0, -1},
        {"both sell rules: only one holds, no sell", make(false, 0, false, 0, true, 70, true, 5), 80, 78, 2},
        {"both sell rules hold", make(false, 0, false, 0, true, 70, true, 5), 80, 90, -1},
        {"both buy rules: one fails", make(true, 30, true, 5, false, 0, false, 0), 20, 18, 0},
        {"both buy rules hold", make(true, 30, true, 5, false, 0, false, 0), 20, 10, 1},
        {"sell wins over buy", make(true, 30, false, 0, true, 10, false, 0), 20, 0, -1},
        {"absolute test cannot wrap", make(false, 0, true, 10, false, 0, false, 0), INT32_MIN + 5, 0, 0},
    };
    for (const RuleCase& c : cases) {
        std::int16_t out = 99;
        evaluateRules(c.rules, &c.value, &c.line, &out, 1);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tessaro::analysis
