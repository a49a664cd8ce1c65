// TListEditor: what the main window does to the list tables ("WKNListen", "ListLayout", "Modells")
// when the user edits lists, plain C++ over the data module's cursors. The window decides when; this
// class keeps the rows and the layout's counters (AnzWP, AnzCharts) consistent.
//
// Cursors used: tblListenWKN (the list shown in the main window; its filter is the window's choice,
// and the operations on "the current row" work on it), tblListenWKNAll (work on another list while
// the shown one stays put; its filter is set here before every use), tblListenDef, tblModells,
// tblWKNStamm (the security's Sort; its filter is the all-securities grid's and is respected by
// AddAll).
//
// Failures of the tables are returned as false or as a DbStatus; nothing shows a message box.
// Main thread only, like the data module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/tdm.h"
#include "db/status.h"

namespace tessaro::app {

// The model a list falls back to when its own is gone and there is no "Default Modell".
inline constexpr int kNoModel = 9999;
// The most securities "Alle zur Liste" adds at once.
inline constexpr int kMaxAddAll = 1000;

struct AddAllResult {
    enum class Kind { Added, TooMany, NoLayout, Failed } kind = Kind::Added;
    int added = 0;
};

class TListEditor {
  public:
    explicit TListEditor(Tdm& dm) : dm_(dm) {}

    // ---- the list shown in the main window (tblListenWKN) ----
    // Filters the list cursor to one list ("ID=" + id; 0 shows no rows) with filtering on.
    void ShowList(int listId);
    [[nodiscard]] int ShownRowCount();

    // AddWKNToList: appends (listId, wkn, platz, WKNGM 0, the security's Sort) and counts it in the
    // layout (AnzWP + 1, AnzCharts 1 when it becomes 1). False when the list has no layout record
    // (nothing is added) or a table refuses.
    bool AddWKN(int listId, std::int32_t wkn, int platz);
    // "Alle zur Liste": every security of tblWKNStamm's view in its order with place 103, unless more
    // than kMaxAddAll pass (then nothing). AnzWP grows by the number added, AnzCharts becomes 1.
    AddAllResult AddAll(int listId);
    // DelWKNFromList's table part: deletes the list cursor's current row and sets AnzWP to the rows
    // left. The number of rows left, or -1 when there was no row to delete.
    int DeleteCurrent(int listId);
    // "Alle entfernen": every row of the list, AnzWP 0.
    bool DeleteAll(int listId);
    // SetStartIndex: the current row's position (from 0) stored as the layout's StartIndex; -1 when
    // the list shows no row.
    int SetStartIndex(int listId);

    // ---- other lists (tblListenWKNAll) ----
    // AddWKNToQuickList's table part: the security's row of list 1000 goes (when there is one), a new
    // row is appended and brought to the front of the default order; AnzWP = the rows of the quick
    // list. False when there is no layout record 1000.
    bool AddToQuickList(std::int32_t wkn, int platz);
    // AddWKNToLimitList's table part: a row of list 2000, AnzWP + 1 (AnzCharts 1 when it becomes 1).
    bool AddToLimitList(std::int32_t wkn, int platz);
    [[nodiscard]] int RowCount(int listId);

    // ---- layouts and lists ----
    [[nodiscard]] bool HasLayout(int listId);
    [[nodiscard]] int AnzWP(int listId);
    [[nodiscard]] std::string ShortName(int listId);
    // CreateListLayout: a record copied from the template (ID 0) with the model "Default Modell";
    // nothing when the record exists or the template is missing.
    db::DbStatus CreateListLayout(int id, const std::string& name, const std::string& shortName);
    // The smallest positive list ID without a layout record; 0 when all 999 are taken.
    [[nodiscard]] int NewListId();
    // Removes a list: every row, then its layout record.
    bool RemoveList(int listId);
    // The tables of the default tree: WKNListen emptied, every layout but the template deleted, the
    // layouts of 2000, 2001, 2002 and 1000 created.
    bool ResetForDefaultTree();

    // ---- models ----
    // The model of the list: its layout's Modell when that model exists; else "Default Modell" (then
    // stored as the list's Modell); else kNoModel. kNoModel also when the list has no layout.
    int ResolveModel(int listId);
    // cbloModellCloseUp: the chosen model stored as the list's Modell.
    bool StoreModel(int listId, int modelId);
    [[nodiscard]] int DefaultModelId();

  private:
    bool locateLayout(int listId);
    [[nodiscard]] std::int32_t sortOf(std::int32_t wkn);
    db::DbStatus appendRow(db::TTable& t, int listId, std::int32_t wkn, int platz, std::int32_t sort);
    bool addToCount(int listId, int added);
    bool setCounts(int listId, int anzWP, std::optional<int> anzCharts);
    db::TTable& allCursor(int listId);

    Tdm& dm_;
};

}  // namespace tessaro::app
