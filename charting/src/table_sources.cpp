/*
 * Reads chart settings and lists from database tables. rows returns one security list, filtered by
 * its id, with the name and place filled in through lookups. readChartLayout and readSharedPens
 * read fonts, colours and pens from the current record through fixed field prefixes.
 * tableModelFactory returns a callable that builds a fresh TableChartModel each time it is
 * invoked, and each model owns its own database and sources.
 */
#include "charting/table_sources.h"

#include "adapters/adapters.h"

namespace tessaro::charting {

std::vector<ChartListRow> TableListRows::rows(std::int32_t listId, const std::string& indexName) {
    std::vector<ChartListRow> out;
    db::TTable t(user_);
    // If opening, filtering or enabling the filter fails, the result is an empty list.
    if (!db::ok(t.open("WKNListen.DB")) || !db::ok(t.setFilter("ID=" + std::to_string(listId))) ||
        !db::ok(t.setFiltered(true)))
        return out;
    (void)t.setIndexName(indexName);
    // The lookups are added before iterating so that the loName and loPlatz fields can be read on
    // each row.
    t.addNameLookup(master_);
    t.addPlatzLookup(loPlatz_);
    for ((void)t.first(); !t.eof(); (void)t.next()) {
        ChartListRow r;
        r.wkn = static_cast<std::int32_t>(t.value("WKN").asInt());
        r.platz = static_cast<std::int32_t>(t.value("Platz").asInt());
        r.wkngm = static_cast<std::int32_t>(t.value("WKNGM").asInt());
        r.name = t.value("loName").asString();
        r.place = t.value("loPlatz").asString();
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// Each font is three fields sharing a prefix: "DL" reads DLFName, DLFSize and DLFCol.
FontSpec fontOf(db::TTable& t, const char* prefix) {
    const std::string p(prefix);
    return {t.value(p + "FName").asString(), static_cast<int>(t.value(p + "FSize").asInt()),
            static_cast<PlatformColour>(t.value(p + "FCol").asInt())};
}

PlatformColour colour(db::TTable& t, const char* field) {
    return static_cast<PlatformColour>(t.value(field).asInt());
}

}  // namespace

ChartLayout readChartLayout(db::TTable& t) {
    ChartLayout l;
    l.dateFont = fontOf(t, "DL");
    l.titleFont = fontOf(t, "TL");
    l.axisFont = fontOf(t, "WA");
    l.dataFont = fontOf(t, "DP");
    l.datePen = colour(t, "DLPenCol");
    l.dateBackground = colour(t, "DLBGCol");
    l.titleBackground = colour(t, "TLBGCol");
    l.axisPen = colour(t, "WAPenCol");
    l.axisBackground = colour(t, "WABGCol");
    l.plotBackground = colour(t, "GRBGCol");
    l.upTick = colour(t, "GRUpTick");
    l.downTick = colour(t, "GRDownTick");
    l.dataPen = colour(t, "DPPenCol");
    l.dataBackground = colour(t, "DPBGCol");
    l.modelId = static_cast<std::int32_t>(t.value("Modell").asInt());
    l.chartType = static_cast<int>(t.value("ChartType").asInt());
    return l;
}

SharedChartPens readSharedPens(db::TTable& t) {
    SharedChartPens p;
    p.selection = {colour(t, "PenSelCol"), static_cast<int>(t.value("PenSelStyle").asInt())};
    p.verticalGrid = {colour(t, "PenVLinesCol"), static_cast<int>(t.value("PenVLinesStyle").asInt())};
    p.levels = {colour(t, "PenHLinesCol"), static_cast<int>(t.value("PenHLinesStyle").asInt())};
    return p;
}

namespace {

class TableChartModel final : public ChartModel {
  public:
    // Members are initialised in declaration order, and user_ is declared first. That lets lists_,
    // names_ and models_ take it, and model_, which comes last, refer to all of them. setup.prices
    // is dereferenced, so it must not be null.
    explicit TableChartModel(const TableModelSetup& setup)
        : prices_(*setup.prices),
          lists_(user_),
          names_(user_),
          models_(user_),
          model_(prices_, lists_, models_, &names_, setup.currentYear) {
        // A database that does not open leaves the model without records: LoadModel then fails and
        // the indicator thread marks nothing.
        if (db::ok(user_.open(setup.userDir))) (void)lists_.open();
        model_.OnMessage = setup.onMessage;
        model_.OnTerminateRequest = setup.onTerminate;
    }
    analysis::TModell& model() override { return model_; }

  private:
    // This must stay the first member for the initialisation order above to hold.
    db::TDatabase user_;
    analysis::ClientPriceSource prices_;
    analysis::TableListSource lists_;
    analysis::TableListNames names_;
    analysis::TableModelStore models_;
    analysis::TModell model_;
};

}  // namespace

ModelFactory tableModelFactory(TableModelSetup setup) {
    // The setup is moved into the callable once, and each call builds a new model from that stored
    // setup.
    return [setup = std::move(setup)] { return std::make_unique<TableChartModel>(setup); };
}

}  // namespace tessaro::charting
