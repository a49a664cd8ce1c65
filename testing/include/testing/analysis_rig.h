// A model wired to the fakes, with helpers to load records and set a range of trading days.
#pragma once

#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "platform/day_number.h"
#include "testing/analysis_fakes.h"

namespace tessaro::analysis::testing {

inline IndicatorParams record(std::int32_t type, std::vector<std::int32_t> p) {
    IndicatorParams r;
    r.TypeId = type;
    r.P = std::move(p);
    r.R2Percent = 0;
    return r;
}

// Buy while the close is below 1.00, sell while it is above 2.00 (a moving average of one day).
inline IndicatorParams closeRule() {
    IndicatorParams r = record(3, {1, 0});
    r.R1KOn = 1;
    r.R1K = 100;
    r.R1VOn = 1;
    r.R1V = 200;
    return r;
}

inline DayNumber addTradingDays(DayNumber d, int n) {
    for (int i = 0; i < n; ++i) d = nextTradingDay(d);
    return d;
}

struct Rig {
    static constexpr int kYear = 2026;
    FakePrices prices;
    FakeLists lists;
    FakeModels models;
    TModell model{prices, lists, models, &lists, kYear};
    DayNumber monday = dayFromDate(2026, 1, 5);

    [[nodiscard]] bool load(const std::vector<IndicatorParams>& indicators, std::int32_t defaultList = 1) {
        models.records = {{1, "Test", encodeModelData(indicators)}};
        return model.LoadModel(1, defaultList);
    }
    // A range of `days` trading days starting on a Monday.
    void range(int days, bool listMode = false) {
        model.SetRange(monday, addTradingDays(monday, days - 1), listMode);
    }

    std::vector<std::int32_t> values(int i = 0) const { return dayPart(*model.Indicator(i).PublishedValues); }
    std::vector<std::int32_t> line(int i = 0) const { return dayPart(*model.Indicator(i).PublishedLine); }
    std::vector<std::int16_t> signals(int i = 0) const { return *model.Indicator(i).PublishedSignals; }

    static std::vector<std::int32_t> dayPart(const std::vector<std::int32_t>& a) {
        return std::vector<std::int32_t>(a.begin() + 2, a.end());
    }
};

}  // namespace tessaro::analysis::testing
