// The master table IndDef: one record per indicator type with the defaults, bounds, steps and decimals
// of its parameters. The indicators themselves need none of it; the model editor builds a new
// indicator from these defaults, and the bounds keep stored parameters in the range the indicators
// compute with (a MACD's short period at most its long one, periods of at least one day).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/model_data.h"

namespace tessaro::analysis {

struct IndDefRecord {
    std::int32_t ID = 0;  // the TypeId
    std::string Name;
    std::string Art;
    std::int32_t ArtID = 0;
    std::array<std::int32_t, 4> P{}, PMin{}, PMax{};  // P1..P4 with their bounds
    std::int32_t S = 0, SMin = 0, SMax = 0;
    std::int32_t R1K = 0, R1KMin = 0, R1KMax = 0, R1V = 0, R1VMin = 0, R1VMax = 0, R1Komma = 0, R1Step = 0;
    std::int32_t R2Abs = 0, R2AbsMin = 0, R2AbsMax = 0, R2AbsStep = 0, R2AbsKomma = 0;
    std::int32_t R2Proz = 0, R2ProzMin = 0, R2ProzMax = 0, R2ProzStep = 0, R2ProzKomma = 0;
};

// Reads IndDef records (the master data's "IndDef.DB").
class IndDefSource {
  public:
    virtual ~IndDefSource() = default;
    // False when the type has no record.
    [[nodiscard]] virtual bool find(std::int32_t typeId, IndDefRecord& out) = 0;
};

// A new indicator of the record's type as the model editor starts it: shown in the chart; P1..Pn and
// the rule-1 thresholds from the defaults; both rule-2 margins at the percent default ("Prozent"
// checked) or, for "Kurs zu GM" whose panel works in absolute values only, at the absolute default;
// every applicable rule switched on (rule 1 does not apply to "GLD" and "MACD"); the signal line at
// its default days but off, arithmetic. Empty P for a type outside 1..9.
[[nodiscard]] IndicatorParams defaultIndicatorParams(const IndDefRecord& def);

}  // namespace tessaro::analysis
