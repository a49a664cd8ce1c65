// What the chart threads need from the rest of the suite, handed in by the window that owns the
// panel besides the price server (client::PriceServer): the securities of the list (a snapshot in the
// window's order) and a factory for the indicator thread's analysis model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/modell.h"
#include "client/price_server.h"

namespace tessaro::charting {

// One row of the window's list table ("WKNListen.DB" filtered by the list's ID, in the order of the
// window's index) with its two lookups.
struct ChartListRow {
    std::int32_t wkn = 0;
    std::int32_t platz = 0;
    std::int32_t wkngm = 0;
    std::string name;   // loName: empty when the security has no master record
    std::string place;  // loPlatz
};

// The rows are read on the user-interface thread and then only read by the threads; a new order or a
// new list is a new snapshot, handed over while the threads are stopped.
using ChartListRows = std::shared_ptr<const std::vector<ChartListRow>>;

inline constexpr const char* kNoMasterRecordTitle = "Kein Eintrag in WP-Stammdaten";

// The price row's title: place, two blanks, name; or kNoMasterRecordTitle without a master record.
[[nodiscard]] std::string rowTitle(const ChartListRow& row);

// Reads the list's rows in the order of an index name ("", "INAME", "IWKN"). Used on the
// user-interface thread only.
class ListRowSource {
  public:
    virtual ~ListRowSource() = default;
    [[nodiscard]] virtual std::vector<ChartListRow> rows(std::int32_t listId,
                                                         const std::string& indexName) = 0;
};

// The indicator thread's analysis model together with the sources it reads through. Created on the
// user-interface thread; afterwards used by one thread at a time (see chart_threads.h).
class ChartModel {
  public:
    virtual ~ChartModel() = default;
    [[nodiscard]] virtual analysis::TModell& model() = 0;
};

using ModelFactory = std::function<std::unique_ptr<ChartModel>()>;

}  // namespace tessaro::charting
