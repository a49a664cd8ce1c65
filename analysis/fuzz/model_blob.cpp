// The Data blob of a Modells record as a damaged table or another program may leave it. A blob that
// reads must be written back as words that read the same, and a model loaded from it must compute
// over a range of days (chart and list mode, breadth types over a small list) without reading or
// writing outside its arrays, whatever periods and rules the records hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "analysis/model_data.h"
#include "analysis/modell.h"
#include "platform/day_number.h"
#include "testing/analysis_fakes.h"

using namespace tessaro;
using namespace tessaro::analysis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ModelDefinition def;
    if (decodeModelData(bytes, def) != ModelDataStatus::Ok) return 0;
    ModelDefinition again;
    if (decodeModelWords(encodeModelWords(def.indicators), again) != ModelDataStatus::Ok ||
        again.indicators != def.indicators)
        std::abort();

    testing::FakePrices prices;
    testing::FakeLists lists;
    testing::FakeModels models;
    // Closes that rise, fall, stand still and jump (a few beyond 2^31 as unsigned prices).
    for (std::int32_t wkn = 1; wkn <= 3; ++wkn) {
        std::vector<std::int32_t> closes;
        for (int i = 0; i < 400; ++i)
            closes.push_back(
                i % 97 == 0 ? -5 : 1000 + wkn * 37 + (i * 131 + wkn * 7) % 900 - (i % 50 == 0 ? 800 : 0));
        prices.set(wkn, 103, closes);
    }
    lists.lists[1] = {{1, 103, 0}, {2, 103, 0}, {3, 103, 0}, {9, 103, 0}};  // 9 has no prices
    lists.names[1] = "Liste";
    models.records = {{1, "Fuzz", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
    TModell model(prices, lists, models, &lists, 2026);
    if (!model.LoadModel(1, 1)) return 0;
    const DayNumber monday = dayFromDate(2026, 3, 2);
    for (const bool listMode : {false, true}) {
        model.SetRange(monday, monday + 60, listMode);
        (void)model.Analyse(1, 103, 0);
        (void)model.Analyse(9, 103, 0);
    }
    return 0;
}
