/*
 * Reads and writes the records that tie a chart list to its layout and its model. Each access
 * locates a record by its ID field first. editRecord wraps every write in locate, edit, fill and
 * post, and cancels on any failure, so a half-filled record is never posted. resolveListModel
 * falls back to the model with the default name and keeps asking for the model editor until that
 * model exists or the user gives up.
 */
#include "charting/list_layout_store.h"

#include "charting/table_sources.h"
#include "platform/message_box.h"

namespace tessaro::charting {

std::optional<ListLayoutRecord> readListLayout(db::TTable& t, std::int32_t listId) {
    if (!t.locate("ID", {db::Value(listId)})) return std::nullopt;
    ListLayoutRecord r;
    r.id = listId;
    r.name = t.value("Name").asString();
    r.modelId = static_cast<std::int32_t>(t.value("Modell").asInt());
    r.symbVisible = t.value("SymbVisible").asBool();
    r.anzWP = static_cast<int>(t.value("AnzWP").asInt());
    r.anzCharts = static_cast<int>(t.value("AnzCharts").asInt());
    r.chartType = static_cast<int>(t.value("ChartType").asInt());
    r.zeitraum = static_cast<int>(t.value("Zeitraum").asInt());
    r.look = readChartLayout(t);
    return r;
}

namespace {

// Returns false without touching the table when the ID is not found or edit fails. A fill that
// reports false, or a failed post, is undone with cancel.
template <class Fill>
bool editRecord(db::TTable& t, std::int32_t listId, Fill&& fill) {
    if (!t.locate("ID", {db::Value(listId)}) || !db::ok(t.edit())) return false;
    if (!fill()) {
        t.cancel();
        return false;
    }
    if (db::ok(t.post())) return true;
    t.cancel();
    return false;
}

}  // namespace

bool saveListLayout(db::TTable& t, std::int32_t listId, const LayoutToSave& v) {
    return editRecord(t, listId, [&] {
        // The && chain stops at the first failing setValue, and editRecord then cancels the whole
        // edit.
        return db::ok(t.setValue("AnzCharts", v.anzCharts)) && db::ok(t.setValue("ChartType", v.chartType)) &&
               db::ok(t.setValue("Zeitraum", v.zeitraum)) && db::ok(t.setValue("SymbVisible", v.symbVisible));
    });
}

bool storeListModel(db::TTable& t, std::int32_t listId, std::int32_t modelId) {
    return editRecord(t, listId, [&] { return db::ok(t.setValue("Modell", modelId)); });
}

std::optional<std::string> modelName(db::TTable& models, std::int32_t modelId) {
    if (!models.locate("ID", {db::Value(modelId)})) return std::nullopt;
    return models.value("Name").asString();
}

std::optional<std::int32_t> defaultModelId(db::TTable& models) {
    if (!models.locate("Name", {db::Value(kDefaultModelName)})) return std::nullopt;
    return static_cast<std::int32_t>(models.value("ID").asInt());
}

std::optional<ResolvedModel> resolveListModel(db::TTable& models, std::int32_t modelId,
                                              const std::function<bool()>& openEditor) {
    if (auto name = modelName(models, modelId)) return ResolvedModel{modelId, *name, false};
    (void)messageBox("Achtung", kMissingModelText);
    // The "missing model" notice shows once. Only the search for the default model repeats.
    std::optional<std::int32_t> id;
    // Each pass warns and opens the editor. The loop ends when a default model appears, or returns
    // nullopt when there is no editor callback or it returns false. A found default is marked
    // replaced so the caller can store its ID on the list.
    while (!(id = defaultModelId(models))) {
        (void)messageBox("Achtung", kNoDefaultModelText, MsgIcon::Warning);
        if (!openEditor || !openEditor()) return std::nullopt;
    }
    return ResolvedModel{*id, kDefaultModelName, true};
}

int countListRows(db::TDatabase& user, std::int32_t listId) {
    db::TTable t(user);
    // Any failure to open or filter the table counts as zero rows, so an unreadable table behaves
    // like an empty list.
    if (!db::ok(t.open("WKNListen.DB")) || !db::ok(t.setFilter("ID=" + std::to_string(listId))) ||
        !db::ok(t.setFiltered(true)))
        return 0;
    return t.recordCount();
}

}  // namespace tessaro::charting
