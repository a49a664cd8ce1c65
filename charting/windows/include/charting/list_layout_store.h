// What a chart window reads from and writes to the user tables: the list's layout record
// ("ListLayout.DB"), the model of the list ("Modells.DB"), and the number of the list's rows
// ("WKNListen.DB"). Plain C++ over the table cursors; the cursors belong to the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "charting/chart_style.h"
#include "db/database.h"
#include "db/table.h"

namespace tessaro::charting {

inline constexpr const char* kDefaultModelName = "Default Modell";
inline constexpr const char* kMissingModelText =
    "Das Modell zur Analyse dieser Liste ist nicht mehr vorhanden.\n Es wird das Default-Modell verwendet.";
inline constexpr const char* kNoDefaultModelText =
    "Es existiert kein Default Modell.\n\nBevor Sie weiterarbeiten können,\nmüssen Sie ein Modell mit dem "
    "Namen  'Default Modell' erstellen.";

// The fields of a layout record the window reads.
struct ListLayoutRecord {
    std::int32_t id = 0;
    std::string name;  // Name: rubric path and list name
    std::int32_t modelId = 0;
    bool symbVisible = false;
    int anzWP = 0;
    int anzCharts = 1;
    int chartType = 1;
    int zeitraum = 2;
    ChartLayout look;  // fonts, colours, Modell and ChartType as the panel takes them
};

// Locates the list's record (the cursor stays on it); nothing when there is none.
[[nodiscard]] std::optional<ListLayoutRecord> readListLayout(db::TTable& listLayout, std::int32_t listId);

// What the window writes back when it closes or shows another list.
struct LayoutToSave {
    int anzCharts = 1;
    int chartType = 1;
    int zeitraum = 2;
    bool symbVisible = false;
};
// False when the record is gone or cannot be written.
bool saveListLayout(db::TTable& listLayout, std::int32_t listId, const LayoutToSave& values);
// Stores the list's model (Modell).
bool storeListModel(db::TTable& listLayout, std::int32_t listId, std::int32_t modelId);

// The name of a model, or nothing when no model has that ID.
[[nodiscard]] std::optional<std::string> modelName(db::TTable& models, std::int32_t modelId);
// The ID of the model named "Default Modell".
[[nodiscard]] std::optional<std::int32_t> defaultModelId(db::TTable& models);

struct ResolvedModel {
    std::int32_t id = 0;
    std::string name;
    bool replaced = false;  // the default model stands in for a missing one
};

// The model of a list. A missing model is replaced by "Default Modell" after kMissingModelText; while
// there is no default model kNoDefaultModelText is shown and the model editor opened modally
// (openEditor returns false when there is no editor to open: then nothing is resolved, as there is no
// way to make one).
[[nodiscard]] std::optional<ResolvedModel> resolveListModel(db::TTable& models, std::int32_t modelId,
                                                            const std::function<bool()>& openEditor);

// The number of rows of a list in "WKNListen.DB" (0 when the table does not open).
[[nodiscard]] int countListRows(db::TDatabase& user, std::int32_t listId);

}  // namespace tessaro::charting
