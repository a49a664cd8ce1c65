// tessaro-chart: draws a page of charts of a list (or one security with its indicators) of the
// installation into a PNG file, offscreen, with the chart panel of the chart windows. The price server
// is started when it does not run.
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/tdm.h"
#include "chart_options.h"
#include "charting/chart_panel.h"
#include "charting/table_sources.h"
#include "client/operations.h"
#include "client/price_server.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"

using namespace tessaro;

namespace {

// Exit status for failures after the arguments were accepted; bad arguments use 2, and the program
// tests check both.
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
// Height given to each chart; with the 60-pixel date bar below, three charts make a 570-pixel
// picture.
constexpr int kPixelsPerChart = 170;

int fail(const std::string& text) {
    std::cerr << "tessaro-chart: " << text << "\n";
    return kExitFailed;
}

// At most nine digits count, so stoi on the text cannot overflow an int; an empty or signed text
// is taken as a name.
bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Declared right after a successful SrvConnect, so every later return, failures included,
// disconnects.
struct Disconnect {
    ~Disconnect() { (void)client::SrvDisconnect(); }
};

// The rows of one security outside its list.
class OneRow final : public charting::ListRowSource {
  public:
    // Returns the same single row whatever list ID and order are asked for.
    explicit OneRow(charting::ChartListRow row) : row_(std::move(row)) {}
    std::vector<charting::ChartListRow> rows(std::int32_t, const std::string&) override { return {row_}; }

  private:
    charting::ChartListRow row_;
};

// Overrides nothing of ChartPanelHost.
class QuietHost final : public charting::ChartPanelHost {};

}  // namespace

int main(int argc, char** argv) {
    setDefaultCaption("Tessaro");
    const std::vector<std::string> args(argv + 1, argv + argc);
    charttool::Options o;
    std::string error;
    // Bad arguments exit before Qt or the tables are touched, with the reason followed by the
    // usage text.
    if (!charttool::parseOptions(args, o, error)) {
        std::cerr << "tessaro-chart: " << error << "\n" << charttool::usage();
        return kExitBadArguments;
    }
    // A picture needs no screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    Settings settings;
    app::Tdm dm(settings);
    if (!dm.InitDatabase())
        return fail("Die Tabellen der Installation sind nicht lesbar (" + settings.path() + ")");
    app::Tdm::Tables& t = dm.T();

    // The list: by ID, short name or full name.
    const bool listFound = isNumber(o.list) ? t.tblListenDef.locate("ID", {db::Value(std::stoi(o.list))})
                                            : t.tblListenDef.locate("ShortName", {db::Value(o.list)}) ||
                                                  t.tblListenDef.locate("Name", {db::Value(o.list)});
    // A numeric text is looked up by ID only, and any other text by short name, then by full name.
    // On success the table stays on the found row, which the next reads use.
    if (!listFound) return fail("Liste nicht gefunden: " + o.list);
    const auto listId = static_cast<std::int32_t>(t.tblListenDef.value("ID").asInt());
    // The values taken from the found list's row are read here, before first() moves the table;
    // the shared pens are read after it.
    charting::ChartLayout layout = charting::readChartLayout(t.tblListenDef);
    const int listCharts = static_cast<int>(t.tblListenDef.value("AnzCharts").asInt());
    const int zeitraum = static_cast<int>(t.tblListenDef.value("Zeitraum").asInt());
    (void)t.tblListenDef.first();
    const charting::SharedChartPens pens = charting::readSharedPens(t.tblListenDef);

    // The model: as asked, else the list's, else the "Default Modell".
    auto locateModel = [&](const std::string& m) {
        return isNumber(m) ? t.tblModells.locate("ID", {db::Value(std::stoi(m))})
                           : t.tblModells.locate("Name", {db::Value(m)});
    };
    // A model named on the line must exist. Otherwise the list's own model is tried, then the one
    // called "Default Modell". In every case the located row then gives layout.modelId.
    if (o.model) {
        if (!locateModel(*o.model)) return fail("Modell nicht gefunden: " + *o.model);
    } else if (!t.tblModells.locate("ID", {db::Value(layout.modelId)}) && !locateModel("Default Modell")) {
        return fail("Die Liste hat kein Modell und es gibt kein \"Default Modell\"");
    }
    layout.modelId = static_cast<std::int32_t>(t.tblModells.value("ID").asInt());
    if (o.chartType) layout.chartType = *o.chartType;

    // Rows are ordered by INAME, the same key that goes into the panel's sources below.
    charting::TableListRows listRows(dm.User(), dm.Stamm(), dm.mdloPlatz);
    std::vector<charting::ChartListRow> rows = listRows.rows(listId, "INAME");
    std::unique_ptr<charting::ListRowSource> single;
    int start = o.start;
    // With --wkn, the first row with that security, and with that place when --platz is given,
    // becomes the page's first chart.
    if (o.wkn) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const charting::ChartListRow& r) {
            return r.wkn == *o.wkn && (!o.platz || r.platz == *o.platz);
        });
        if (it != rows.end()) {
            start = static_cast<int>(it - rows.begin());
        } else {
            // A security outside the list is drawn on its own, at the place asked for (103 else).
            charting::ChartListRow r{*o.wkn, o.platz.value_or(103), 0, "", ""};
            // Name and place name stay empty when the security or the place is not found in its
            // table.
            if (t.tblWKNStamm.locate("WKN", {db::Value(*o.wkn)}))
                r.name = t.tblWKNStamm.value("Name").asString();
            if (auto p = dm.mdloPlatz.locate("ID", {db::Value(r.platz)}))
                r.place = dm.mdloPlatz.value(*p, "Name").asString();
            // The panel then reads from single instead of the list's rows, and start 0 points at
            // this one row.
            single = std::make_unique<OneRow>(r);
            rows = {r};
            start = 0;
        }
    }
    if (rows.empty()) return fail("Die Liste enthält keine Wertpapiere");
    const int securities = static_cast<int>(rows.size());
    // For example, --start 99999 on a list of 24 securities becomes 23.
    start = std::clamp(start, 0, securities - 1);
    // --wkn always brings the indicator view.
    const bool indicators = o.indicators || o.wkn.has_value();
    // The list's AnzCharts, at least 1, is the default. The result is capped at 10 and at the
    // securities left from start: 24 securities, start 22 and AnzCharts 4 give 2 charts.
    const int charts =
        std::clamp(o.charts.value_or(std::max(listCharts, 1)), 1, std::min(10, securities - start));

    // Only a result of 1 counts as connected; anything else is reported with LastServerStatus.
    if (client::SrvConnect() != 1)
        return fail("Keine Verbindung zum Kurs-Server (Fehler " + std::to_string(client::LastServerStatus()) +
                    ")");
    Disconnect disconnect;
    client::ChannelPriceServer prices;

    // The window of days ends on the day asked for, or on the last complete day.
    SystemClock systemClock;
    FixedClock endClock(o.end.value_or(0), 20, 0);
    // With --ende the panel sees a clock fixed on that day, and without it the system clock; the
    // model factory below always gets the system clock's current year.
    const Clock& clock = o.end ? static_cast<const Clock&>(endClock) : systemClock;

    QuietHost host;
    charting::ChartPanelSources sources{
        prices,
        charting::tableModelFactory(
            {dm.UserDir,
             systemClock.currentYear(),
             [](const analysis::ModelMessage& m) { (void)messageBox(analysis::modelMessageBox(m)); },
             {},
             &prices}),
        single ? *single : static_cast<charting::ListRowSource&>(listRows),
        clock,
        pens,
        "INAME"};
    charting::TChartPanel panel(std::move(sources), host);
    // Shown on no screen, so that every resize reaches the panel at once.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    const int dateBar = 60;
    // Without --hoehe the height follows the chart count: 3 charts give 3*170+60 = 570.
    panel.resize(o.width, o.height ? o.height : charts * kPixelsPerChart + dateBar);
    const int periodByCode[] = {30, 7, 30, 92, 183, 365};
    // Without --zeitraum, the list's Zeitraum code 1..5 picks 7, 30, 92, 183 or 365 days; any
    // other code falls back to entry 0, which is 30 days.
    panel.SetPeriodDays(o.periodDays.value_or(periodByCode[zeitraum >= 1 && zeitraum <= 5 ? zeitraum : 0]));
    panel.SetShowVolume(o.volume);
    // Scale 2 is logarithmic and 1 linear.
    panel.SetScale(o.logarithmic ? 2 : 1);
    panel.OpenList(listId, charts, start, securities, layout);
    if (indicators) {
        const int n = panel.ShowIndicators();
        // ShowIndicators returns the number of indicator frames, and one more frame holds the
        // chart, so two indicators give 3*170+60 = 570 pixels unless --hoehe was given.
        if (!o.height) panel.resize(o.width, std::max(n + 1, 1) * kPixelsPerChart + dateBar);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Waits until loading and computing are done and every frame is drawn, handling Qt events
    // every 5 ms; after two minutes the program fails without writing a picture.
    while (!(panel.LoadingDone() && panel.ComputingDone() && panel.DrawProgress() >= panel.FrameCount())) {
        if (std::chrono::steady_clock::now() > deadline) return fail("Die Kursdaten kamen nicht rechtzeitig");
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Buy and sell marks are switched on only after the frames are drawn; ShowSignalMarks runs
    // either way.
    if (o.markSignals) {
        panel.SetMarkBuy(true);
        panel.SetMarkSell(true);
    }
    panel.ShowSignalMarks();
    if (!panel.Picture().save(QString::fromStdString(o.output), "PNG"))
        return fail("Kann nicht schreiben: " + o.output);
    // One summary line on stdout; the program tests look for its "N Charts" part.
    std::cout << o.output << ": " << panel.FrameCount() << " Charts, " << panel.SecurityCount() << " Werte, "
              << formatDay(panel.StartDay(), "dd.mm.yyyy") << " - " << formatDay(panel.EndDay(), "dd.mm.yyyy")
              << ", Kauf " << panel.BuyCount() << ", Verkauf " << panel.SellCount() << "\n";
    return 0;
}
