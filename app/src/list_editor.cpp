/*
 * Edits the securities lists kept in the user database: the rows of each list, its layout record
 * with counters, start index and model, and the special limit and quick lists. Most methods first
 * call locateLayout, which moves the shared layout cursor onto the list's record, and then read or
 * edit that current record, so nothing may move that cursor in between. Rows are written through
 * appendRow, and AnzWP is brought in line after adds and removals. The shown row cursor is
 * filtered by ShowList, while the unindexed one is refiltered by allCursor.
 */
#include "app/list_editor.h"

#include <optional>
#include <tuple>
#include <vector>

#include "db/list_layout.h"
#include "db/schema.h"
#include "db/table.h"

namespace tessaro::app {

using db::DbStatus;
using db::TTable;
using db::Value;

namespace {

std::string idFilter(int listId) { return "ID=" + std::to_string(listId); }

}  // namespace

void TListEditor::ShowList(int listId) {
    TTable& t = dm_.T().tblListenWKN;
    (void)t.setFilter(idFilter(listId));
    (void)t.setFiltered(true);
    (void)t.first();
}

// Counts only what the shown cursor's current filter lets through, so it reflects the list last
// given to ShowList.
int TListEditor::ShownRowCount() { return dm_.T().tblListenWKN.recordCount(); }

bool TListEditor::locateLayout(int listId) { return dm_.T().tblListenDef.locate("ID", {listId}); }

bool TListEditor::HasLayout(int listId) { return locateLayout(listId); }

int TListEditor::AnzWP(int listId) {
    return locateLayout(listId) ? static_cast<int>(dm_.T().tblListenDef.value("AnzWP").asInt()) : 0;
}

std::string TListEditor::ShortName(int listId) {
    return locateLayout(listId) ? dm_.T().tblListenDef.value("ShortName").asString() : std::string();
}

std::int32_t TListEditor::sortOf(std::int32_t wkn) {
    // The lookup cursor, so that the all-securities grid's cursor and filter stay where they are.
    TTable& s = dm_.T().tblWKNLookUp;
    return s.locate("WKN", {wkn}) ? static_cast<std::int32_t>(s.value("Sort").asInt()) : 0;
}

// A failed setValue cancels the pending append, so no half-filled record stays in edit. The status
// returned is the first failure or that of post, and WKNGM is written as 0 for every new row.
DbStatus TListEditor::appendRow(TTable& t, int listId, std::int32_t wkn, int platz, std::int32_t sort) {
    if (DbStatus s = t.append(); !db::ok(s)) return s;
    const std::pair<const char*, Value> fields[] = {
        {"ID", listId}, {"WKN", wkn}, {"Platz", platz}, {"WKNGM", 0}, {"Sort", sort}};
    for (const auto& [name, v] : fields)
        if (DbStatus s = t.setValue(name, v); !db::ok(s)) {
            t.cancel();
            return s;
        }
    return t.post();
}

bool TListEditor::setCounts(int listId, int anzWP, std::optional<int> anzCharts) {
    TTable& l = dm_.T().tblListenDef;
    if (!locateLayout(listId) || !db::ok(l.edit())) return false;
    DbStatus s = l.setValue("AnzWP", anzWP);
    if (db::ok(s) && anzCharts) s = l.setValue("AnzCharts", *anzCharts);
    if (!db::ok(s)) {
        l.cancel();
        return false;
    }
    return db::ok(l.post());
}

bool TListEditor::addToCount(int listId, int added) {
    if (!locateLayout(listId)) return false;
    const int count = static_cast<int>(dm_.T().tblListenDef.value("AnzWP").asInt()) + added;
    // count equals added only when AnzWP was 0, so a list that was empty also gets AnzCharts 1.
    // AnzWP 0 plus 1 gives 1 and sets AnzCharts; AnzWP 5 plus 1 gives 6 and leaves AnzCharts as it
    // is.
    return setCounts(listId, count, count == added ? std::optional<int>(1) : std::nullopt);
}

bool TListEditor::AddWKN(int listId, std::int32_t wkn, int platz) {
    if (!locateLayout(listId)) return false;
    if (!db::ok(appendRow(dm_.T().tblListenWKN, listId, wkn, platz, sortOf(wkn)))) return false;
    return addToCount(listId, 1);
}

AddAllResult TListEditor::AddAll(int listId) {
    TTable& stamm = dm_.T().tblWKNStamm;
    // The size limit is checked before the layout, so an oversized master table gives TooMany even
    // for a list with no layout.
    if (stamm.recordCount() > kMaxAddAll) return {AddAllResult::Kind::TooMany, 0};
    if (!locateLayout(listId)) return {AddAllResult::Kind::NoLayout, 0};
    struct Row {
        std::int32_t wkn, sort;
    };
    std::vector<Row> rows;
    const int here = stamm.recNo();
    // All master rows are read into memory first, so the master cursor is free again before any
    // write. Its position is put back only when it had one.
    for ((void)stamm.first(); !stamm.eof(); (void)stamm.next())
        rows.push_back({static_cast<std::int32_t>(stamm.value("WKN").asInt()),
                        static_cast<std::int32_t>(stamm.value("Sort").asInt())});
    if (here > 0) (void)stamm.setRecNo(here);

    // One transaction: a thousand rows are written at once, and a failure leaves none of them.
    db::TDatabase& user = dm_.User();
    if (!db::ok(user.begin())) return {AddAllResult::Kind::Failed, 0};
    TTable& list = dm_.T().tblListenWKN;
    for (const Row& r : rows)
        if (!db::ok(appendRow(list, listId, r.wkn, db::kDefaultPlatz, r.sort))) {
            user.rollback();
            (void)list.refresh();
            return {AddAllResult::Kind::Failed, 0};
        }
    // AnzWP relocates the layout and reads the count before the new one is written. For example, 3
    // listed rows plus 120 added store 123 with AnzCharts 1. With no master rows the counts are
    // still written and Added 0 is returned.
    const int count = static_cast<int>(AnzWP(listId) + static_cast<int>(rows.size()));
    if (!setCounts(listId, count, 1)) {
        user.rollback();
        (void)list.refresh();
        (void)dm_.T().tblListenDef.refresh();
        return {AddAllResult::Kind::Failed, 0};
    }
    if (!db::ok(user.commit())) return {AddAllResult::Kind::Failed, 0};
    return {AddAllResult::Kind::Added, static_cast<int>(rows.size())};
}

int TListEditor::DeleteCurrent(int listId) {
    TTable& list = dm_.T().tblListenWKN;
    // Returns -1 with nothing removed when the shown cursor is empty or has no current record.
    if (list.isEmpty() || list.recNo() == 0) return -1;
    if (!db::ok(list.remove())) return -1;
    // The number of rows left in the shown cursor becomes the new AnzWP, and that write's result
    // is not checked.
    const int left = list.recordCount();
    (void)setCounts(listId, left, std::nullopt);
    return left;
}

bool TListEditor::DeleteAll(int listId) {
    TTable& all = allCursor(listId);
    bool ok = true;
    db::TDatabase& user = dm_.User();
    // If the transaction cannot begin, rows are still removed one by one without it.
    const bool tx = db::ok(user.begin());
    // remove moves the cursor on, so first is called once and removal repeats until the filtered
    // cursor is empty or a removal fails.
    for ((void)all.first(); ok && !all.isEmpty();) ok = db::ok(all.remove());
    if (tx) {
        if (ok)
            ok = db::ok(user.commit());
        else
            user.rollback();
    }
    (void)dm_.T().tblListenWKN.refresh();
    // AnzWP is set to 0 even when a removal failed, and the result is false if either step failed.
    return setCounts(listId, 0, std::nullopt) && ok;
}

int TListEditor::SetStartIndex(int listId) {
    TTable& list = dm_.T().tblListenWKN;
    // recNo counts from 1 and the stored index from 0, so record 3 gives start index 2 and record
    // number 0 gives -1.
    const int pos = list.recNo() - 1;
    if (pos < 0) return -1;
    TTable& l = dm_.T().tblListenDef;
    if (locateLayout(listId) && db::ok(l.edit())) {
        if (db::ok(l.setValue("StartIndex", pos)))
            (void)l.post();
        else
            l.cancel();
    }
    return pos;
}

// The all-rows cursor is shared, so every call replaces its filter, and a caller still holding it
// then sees the new list's rows.
TTable& TListEditor::allCursor(int listId) {
    TTable& all = dm_.T().tblListenWKNAll;
    (void)all.setFilter(idFilter(listId));
    (void)all.setFiltered(true);
    (void)all.setIndexName("");
    return all;
}

int TListEditor::RowCount(int listId) { return allCursor(listId).recordCount(); }

bool TListEditor::AddToQuickList(std::int32_t wkn, int platz) {
    if (!locateLayout(db::kQuickListId)) return false;
    TTable& q = allCursor(db::kQuickListId);
    // A security opened again moves to the front: its old row goes first.
    while (q.locate("WKN", {wkn}))
        if (!db::ok(q.remove())) return false;
    if (!db::ok(appendRow(q, db::kQuickListId, wkn, platz, sortOf(wkn)))) return false;
    // Brought to the front of the order of insertion: the N-1 rows before it are taken from the
    // front and appended again, with the same values.
    const int n = q.recordCount();
    // Worked through: rows A, B plus new C give n = 3. Step one moves A behind C (B, C, A), and
    // step two moves B (C, A, B), leaving C first.
    for (int i = 0; i + 1 < n; ++i) {
        if (!db::ok(q.first())) return false;
        const Value w = q.value("WKN"), p = q.value("Platz"), g = q.value("WKNGM"), s = q.value("Sort");
        if (!db::ok(q.remove())) return false;
        if (!db::ok(q.append())) return false;
        const std::pair<const char*, Value> fields[] = {
            {"ID", db::kQuickListId}, {"WKN", w}, {"Platz", p}, {"WKNGM", g}, {"Sort", s}};
        for (const auto& [name, v] : fields)
            if (!db::ok(q.setValue(name, v))) {
                q.cancel();
                return false;
            }
        if (!db::ok(q.post())) return false;
    }
    return setCounts(db::kQuickListId, q.recordCount(), std::nullopt);
}

bool TListEditor::AddToLimitList(std::int32_t wkn, int platz) {
    if (!locateLayout(db::kLimitListAll)) return false;
    if (!db::ok(appendRow(allCursor(db::kLimitListAll), db::kLimitListAll, wkn, platz, sortOf(wkn))))
        return false;
    return addToCount(db::kLimitListAll, 1);
}

// The default model and 0 are passed for every new layout. The layout cursor is refreshed so that
// a following locateLayout can find the new record, and the status is passed on unchanged.
DbStatus TListEditor::CreateListLayout(int id, const std::string& name, const std::string& shortName) {
    const DbStatus s = db::createListLayout(dm_.User(), id, name, shortName, DefaultModelId(), 0);
    (void)dm_.T().tblListenDef.refresh();
    return s;
}

int TListEditor::NewListId() { return db::smallestFreeListId(dm_.User()); }

bool TListEditor::RemoveList(int listId) {
    TTable& all = allCursor(listId);
    bool ok = true;
    for ((void)all.first(); ok && !all.isEmpty();) ok = db::ok(all.remove());
    (void)dm_.T().tblListenWKN.refresh();
    // The layout is removed even when a row removal failed, and the result is false if either
    // failed; no transaction covers these steps.
    if (locateLayout(listId)) ok = db::ok(dm_.T().tblListenDef.remove()) && ok;
    return ok;
}

bool TListEditor::ResetForDefaultTree() {
    Tdm::Tables& t = dm_.T();
    // All rows are emptied first. Then every layout but the template is removed, and the cursor is
    // advanced only past the template because remove already moves on.
    bool ok = db::ok(t.tblListenWKN.emptyTable());
    TTable& l = t.tblListenDef;
    for ((void)l.first(); ok && !l.eof();) {
        if (l.value("ID").asInt() == db::kTemplateListId)
            (void)l.next();
        else
            ok = db::ok(l.remove());
    }
    const std::tuple<int, const char*, const char*> lists[] = {
        {db::kLimitListAll, "Limit Liste", "Limit Liste"},
        {db::kLimitListRisen, "Limit überschritten", "Limit Über"},
        {db::kLimitListFallen, "Limit unterschritten", "Limit unter"},
        {db::kQuickListId, "QuickChart", "QuickChart"},
    };
    for (const auto& [id, name, shortName] : lists) {
        // Without a template nothing is created, as for every new list.
        const DbStatus s = CreateListLayout(id, name, shortName);
        // CreateListLayout runs for all four lists even after a failure, since it is called before
        // ok is tested; NoRecord counts as success.
        ok = ok && (db::ok(s) || s == DbStatus::NoRecord);
    }
    (void)t.tblListenWKN.refresh();
    (void)t.tblListenWKNAll.refresh();
    return ok;
}

int TListEditor::DefaultModelId() {
    TTable& m = dm_.T().tblModells;
    return m.locate("Name", {Value(std::string(db::kDefaultModelName))})
               ? static_cast<int>(m.value("ID").asInt())
               : 0;
}

int TListEditor::ResolveModel(int listId) {
    if (!locateLayout(listId)) return kNoModel;
    TTable& l = dm_.T().tblListenDef;
    const int model = static_cast<int>(l.value("Modell").asInt());
    TTable& m = dm_.T().tblModells;
    // A stored model that still exists is returned as is. Otherwise the default model replaces it
    // and is written back, and its ID is returned even when that write fails; kNoModel comes back
    // when neither model is found.
    if (m.locate("ID", {model})) return model;
    if (!m.locate("Name", {Value(std::string(db::kDefaultModelName))})) return kNoModel;
    const int def = static_cast<int>(m.value("ID").asInt());
    (void)StoreModel(listId, def);
    return def;
}

bool TListEditor::StoreModel(int listId, int modelId) {
    TTable& l = dm_.T().tblListenDef;
    if (!locateLayout(listId) || !db::ok(l.edit())) return false;
    if (!db::ok(l.setValue("Modell", modelId))) {
        l.cancel();
        return false;
    }
    return db::ok(l.post());
}

}  // namespace tessaro::app
