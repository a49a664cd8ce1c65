/*
 * Builds the parameters a newly added indicator starts with from its definition record: shown in
 * the chart, signal line off, and as many periods copied as its type has (none for an unknown id).
 */
#include "analysis/ind_def.h"

namespace tessaro::analysis {

IndicatorParams defaultIndicatorParams(const IndDefRecord& def) {
    IndicatorParams p;
    p.ShowInChart = 1;
    p.TypeId = def.ID;
    const IndicatorTypeInfo* type = findIndicatorType(def.ID);
    const int n = type ? type->paramCount : 0;
    p.P.assign(def.P.begin(), def.P.begin() + n);
    p.SignalOn = 0;
    p.SignalDays = def.S;
    p.SignalMethod = 0;
    // Type 9 takes absolute rule-2 margins from R2Abs and every other type percent ones from
    // R2Proz; types 3 and 4 start with rule 1 off.
    const bool absoluteOnly = def.ID == 9;
    p.R2Percent = absoluteOnly ? 0 : 1;
    const bool ruleOneApplies = def.ID != 3 && def.ID != 4;
    p.R1KOn = p.R1VOn = ruleOneApplies ? 1 : 0;
    p.R1K = def.R1K;
    p.R1V = def.R1V;
    p.R2KOn = p.R2VOn = 1;
    p.R2K = p.R2V = absoluteOnly ? def.R2Abs : def.R2Proz;
    return p;
}

}  // namespace tessaro::analysis
