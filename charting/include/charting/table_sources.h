// The chart side's sources over the user and master tables: the rows of a list with their lookups,
// the layout record's fonts and colours, and the indicator thread's model over its own connection.
// Plain C++ (no Qt); the window (or a program) hands these to the panel.
#pragma once

#include <functional>
#include <string>

#include "analysis/modell.h"
#include "charting/chart_sources.h"
#include "charting/chart_style.h"
#include "db/database.h"
#include "db/mem_table.h"
#include "db/table.h"

namespace tessaro::charting {

// The rows of a list from "WKNListen.DB" ("ID=<list>", in the order of the index name) with loName
// and loPlatz. The databases and the place lookup must outlive it; user-interface thread only.
class TableListRows final : public ListRowSource {
  public:
    TableListRows(db::TDatabase& userDb, db::TDatabase& masterDb, const db::TMemTable& loPlatz)
        : user_(userDb), master_(masterDb), loPlatz_(loPlatz) {}
    [[nodiscard]] std::vector<ChartListRow> rows(std::int32_t listId, const std::string& indexName) override;

  private:
    db::TDatabase& user_;
    db::TDatabase& master_;
    const db::TMemTable& loPlatz_;
};

// The fonts, colours, model and chart type of the layout record the cursor stands on.
[[nodiscard]] ChartLayout readChartLayout(db::TTable& listLayout);
// The pens of the record the cursor stands on (the windows take them from the first record).
[[nodiscard]] SharedChartPens readSharedPens(db::TTable& listLayout);

// The indicator thread's model: its own connection to the user database of `userDir`, closes through
// `prices` (which must outlive the models). Messages of the model come on the thread that loads it (the
// user-interface thread); onTerminate when neither the model nor "Default Modell" exists.
struct TableModelSetup {
    std::string userDir;
    int currentYear = 0;
    std::function<void(const analysis::ModelMessage&)> onMessage;
    std::function<void()> onTerminate;
    client::PriceServer* prices = nullptr;
};
[[nodiscard]] ModelFactory tableModelFactory(TableModelSetup setup);

}  // namespace tessaro::charting
