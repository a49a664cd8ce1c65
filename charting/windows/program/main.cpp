// tessaro-chartwindow: opens a list of the installation in a chart window, with the quick chart wired
// to it (a picked security goes to the quick list "QuickChart", shown in the current chart window),
// until the main program opens chart windows from its tree. With --png or --pdf it draws the window
// offscreen into a picture or prints it into a PDF file and ends. The price server is started when it
// does not run. --suche TEXT --png FILE draws the quick chart instead, as it shows after TEXT was typed.
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "app/tdm.h"
#include "charting/chart_windows.h"
#include "charting/tfrm_multi_chart.h"
#include "charting/tfrm_quick_chart.h"
#include "client/operations.h"
#include "client/price_server.h"
#include "gui/application.h"
#include "gui/render.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"

using namespace tessaro;

namespace {

// Exit code for every failure after the arguments were accepted. kExitBadArguments is returned
// only when parse rejects the command line, together with the usage text.
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
// The ID of the quick list's layout in tblListenDef. addToQuickList also filters WKNListen.DB by
// the literal "ID=1000", so the two must change together.
constexpr std::int32_t kQuickList = 1000;

const char* kUsage =
    "usage: tessaro-chartwindow LISTE [--png DATEI | --pdf DATEI] [--charttyp 1-4] [--log] [--volumen]\n"
    "                           [--kv] [--indikatoren] [--zeitraum 1-5] [--ende TT.MM.JJJJ]\n"
    "                           [--breite PIXEL] [--hoehe PIXEL] [--suche TEXT]\n"
    "  LISTE: ID, Kurzname oder Name der Liste. Ohne --png/--pdf bleibt das Fenster offen.\n"
    "  --kv: Kauf / Verkauf Anzeige an, die Seite beim ersten Wert mit Kaufsignal.\n"
    "  --suche TEXT (mit --png): das QuickChart-Fenster, nachdem TEXT getippt wurde.\n";

// An empty optional or string means the option was not given; width and height default to 1000 x
// 720 pixels.
struct Options {
    std::string list;
    std::string png, pdf, search;
    std::optional<int> chartType, period;
    bool logarithmic = false, volume = false, buySell = false, indicators = false;
    std::optional<DayNumber> end;
    int width = 1000, height = 720;
};

// Accepts one to nine decimal digits only, so std::stoi cannot overflow an int. "999999999"
// passes, while "1234567890", "", "-5" and "1e3" are rejected.
bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    // Checks that a next argument exists, is a number and lies in [lo, hi] before consuming it
    // with ++i. On failure i is unchanged and the error names the option: "--charttyp 7" gives
    // "--charttyp braucht eine Zahl von 1 bis 4".
    auto number = [&](std::size_t& i, int lo, int hi, int& out) {
        if (i + 1 >= args.size() || !isNumber(args[i + 1]) || std::stoi(args[i + 1]) < lo ||
            std::stoi(args[i + 1]) > hi) {
            error = args[i] + " braucht eine Zahl von " + std::to_string(lo) + " bis " + std::to_string(hi);
            return false;
        }
        out = std::stoi(args[++i]);
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        int n = 0;
        // Both --png and --pdf may be given; when one is repeated, the last file name wins.
        if (a == "--png" || a == "--pdf") {
            if (i + 1 >= args.size()) {
                error = a + " braucht einen Dateinamen";
                return false;
            }
            (a == "--png" ? o.png : o.pdf) = args[++i];
        } else if (a == "--suche") {
            // The first character must be one that opens the quick chart, because
            // typeIntoQuickChart hands it to OpenWithKey.
            if (i + 1 >= args.size() || args[i + 1].empty() ||
                !charting::opensQuickChart(static_cast<unsigned char>(args[i + 1][0]))) {
                error = "--suche braucht einen Text, der mit einer Ziffer oder einem Buchstaben beginnt";
                return false;
            }
            o.search = args[++i];
        } else if (a == "--charttyp") {
            if (!number(i, 1, 4, n)) return false;
            o.chartType = n;
        } else if (a == "--zeitraum") {
            if (!number(i, 1, 5, n)) return false;
            o.period = n;
        } else if (a == "--breite") {
            if (!number(i, 300, 4000, o.width)) return false;
        } else if (a == "--hoehe") {
            if (!number(i, 200, 4000, o.height)) return false;
        } else if (a == "--ende") {
            DayNumber d = 0;
            if (i + 1 >= args.size() || !parseDay(args[i + 1], d)) {
                error = "--ende braucht ein Datum TT.MM.JJJJ";
                return false;
            }
            o.end = d;
            ++i;
        } else if (a == "--log") {
            o.logarithmic = true;
        } else if (a == "--volumen") {
            o.volume = true;
        } else if (a == "--kv") {
            o.buySell = true;
        } else if (a == "--indikatoren") {
            o.indicators = true;
        } else if (a.starts_with("--") || !o.list.empty()) {
            error = "unbekanntes Argument: " + a;
            return false;
        } else {
            o.list = a;
        }
    }
    if (o.list.empty()) {
        error = "keine Liste angegeben";
        return false;
    }
    // The search result is only drawn into a picture, so --suche without --png would have nothing
    // to produce.
    if (!o.search.empty() && o.png.empty()) {
        error = "--suche braucht --png";
        return false;
    }
    return true;
}

int fail(const std::string& text) {
    std::cerr << "tessaro-chartwindow: " << text << "\n";
    return kExitFailed;
}

// Disconnects from the price server when main returns. It is created only after SrvConnect
// succeeded, so a failed connect is never followed by a disconnect.
struct Disconnect {
    ~Disconnect() { (void)client::SrvDisconnect(); }
};

// The quick list as the main window keeps it: the security once, in front of the others, and the
// layout's count of rows.
void addToQuickList(app::Tdm& dm, std::int32_t wkn, int platz) {
    db::TTable& layouts = dm.T().tblListenDef;
    // Without the quick list's layout nothing is stored, but the receiver still opens the list in
    // the current window.
    if (!layouts.locate("ID", {db::Value(kQuickList)})) return;
    db::TTable rows(dm.User());
    if (!db::ok(rows.open("WKNListen.DB")) || !db::ok(rows.setFilter("ID=1000")) ||
        !db::ok(rows.setFiltered(true)))
        return;
    // Removing an existing row for the security first keeps it in the list only once.
    if (rows.locate("WKN", {db::Value(wkn)})) (void)rows.remove();
    struct Row {
        std::int64_t wkn, platz, sort, wkngm;
    };
    // The rows are rebuilt rather than inserted at the front. The remaining rows are copied in
    // their current order, all are deleted, then the new row is appended first and the copies
    // after it. For rows A, B and C and a pick of B, the list becomes B, A, C.
    std::vector<Row> others;
    for ((void)rows.first(); !rows.eof(); (void)rows.next())
        others.push_back({rows.value("WKN").asInt(), rows.value("Platz").asInt(), rows.value("Sort").asInt(),
                          rows.value("WKNGM").asInt()});
    while (!rows.isEmpty()) {
        (void)rows.first();
        // Stops at the first failed delete; otherwise it would try the same first row again
        // forever.
        if (!db::ok(rows.remove())) return;
    }
    // The new row takes the Sort value of the security's master record, or 0 when there is none.
    const std::int64_t sort =
        dm.T().tblWKNStamm.locate("WKN", {db::Value(wkn)}) ? dm.T().tblWKNStamm.value("Sort").asInt() : 0;
    auto append = [&](const Row& r) {
        return db::ok(rows.append()) && db::ok(rows.setValue("ID", kQuickList)) &&
               db::ok(rows.setValue("WKN", r.wkn)) && db::ok(rows.setValue("Platz", r.platz)) &&
               db::ok(rows.setValue("Sort", r.sort)) && db::ok(rows.setValue("WKNGM", r.wkngm)) &&
               db::ok(rows.post());
    };
    (void)append({wkn, platz, sort, 0});
    for (const Row& r : others) (void)append(r);
    // AnzWP is set to the rebuilt count. A failed post is cancelled so the layout table is not
    // left in edit state.
    if (db::ok(layouts.edit())) {
        (void)layouts.setValue("AnzWP", rows.recordCount());
        if (!db::ok(layouts.post())) layouts.cancel();
    }
}

// Runs the event loop until the window's threads are done and its page is drawn.
bool waitForPage(charting::TfrmMultiChart& w) {
    // Gives up after two minutes, so a batch run with a stalled server fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    charting::TChartPanel& p = *w.Panel();
    while (!(p.LoadingDone() && p.ComputingDone() && p.DrawProgress() >= p.FrameCount())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Processing events lets the panel take its threads' results and draw; the 5 ms sleep
        // keeps the loop from spinning.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two ticks of the status timer: the counts and the marks.
    for (int i = 0; i < 60; ++i) {
        // Sixty passes of 10 ms keep the event loop running for about 0.6 s more.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Types the text into the quick chart as the user would: the first character opens it, the others are
// keys pressed in its edit.
void typeIntoQuickChart(charting::TfrmQuickChart& quick, const QString& text) {
    // The first character shows the window and fills the edit. When no edit of that object name is
    // found, only this character is typed.
    quick.OpenWithKey(text[0]);
    auto* edit = quick.findChild<QWidget*>(QStringLiteral("edtWKN"));
    for (qsizetype i = 1; edit && i < text.size(); ++i) {
        const QChar c = text[i];
        // Letters map to Qt key codes, which are those of the upper-case letter, and digits map to
        // Key_0 to Key_9; other characters use their Unicode value. The character itself also goes
        // in the event text, which is what the edit inserts.
        const int key = c.isLetter()  ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                        : c.isDigit() ? Qt::Key_0 + c.digitValue()
                                      : c.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
}

void click(QWidget& window, const char* name) {
    // A button missing under that object name is skipped silently.
    if (auto* b = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) b->click();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options o;
    std::string error;
    if (!parse(args, o, error)) {
        std::cerr << "tessaro-chartwindow: " << error << "\n" << kUsage;
        return kExitBadArguments;
    }
    // The offscreen platform must be set before QApplication is constructed, because the platform
    // plugin is chosen then.
    const bool batch = !o.png.empty() || !o.pdf.empty();
    // A picture or a PDF needs no screen.
    if (batch) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!gui::displayAvailable()) return fail("kein Bildschirm (DISPLAY) vorhanden");
    QApplication application(argc, argv);
    gui::startApplication(application, QStringLiteral("Tessaro"));

    Settings settings;
    app::Tdm dm(settings);
    if (!dm.InitDatabase())
        return fail("Die Tabellen der Installation sind nicht lesbar (" + settings.path() + ")");
    db::TTable& layouts = dm.T().tblListenDef;
    // A number is looked up as the list ID only; other text is tried as the short name first, then
    // as the name. A successful locate leaves the layout on that record, from which listId is
    // read.
    const bool listFound = isNumber(o.list) ? layouts.locate("ID", {db::Value(std::stoi(o.list))})
                                            : layouts.locate("ShortName", {db::Value(o.list)}) ||
                                                  layouts.locate("Name", {db::Value(o.list)});
    if (!listFound) return fail("Liste nicht gefunden: " + o.list);
    const auto listId = static_cast<std::int32_t>(layouts.value("ID").asInt());

    // Anything other than 1 from SrvConnect ends the program before a window opens.
    if (client::SrvConnect() != 1)
        return fail("Kurs-Server kann nicht gestartet werden!\n\nKein Zugriff auf Kursdatenbank möglich");
    Disconnect disconnect;

    // The window's day ends on the day asked for (after 19:50, so that day is complete).
    FixedClock endClock(o.end.value_or(0), 20, 0);
    // With --ende the program runs on a fixed clock at 20:00 of that day. Without it the system
    // clock is used, and endClock (built with day 0) stays unused.
    const Clock& clock = o.end ? static_cast<const Clock&>(endClock) : SystemClock::instance();
    client::ChannelPriceServer prices(clock);

    charting::TChartWindows* windowsPtr = nullptr;
    // The quick chart's receiver needs the chart windows, and their hook needs the quick chart, so
    // the quick chart is built first. It reaches the windows through windowsPtr, which is null
    // until set below. Receiver 1 is left empty; only the quick list is wired.
    charting::TfrmQuickChart quick({dm.Stamm(), dm.mdloPlatz, dm.mdloLand, dm.mdloIndex, dm.mdloBranche},
                                   prices,
                                   {{}, [&](std::int32_t wkn, int platz) {
                                        addToQuickList(dm, wkn, platz);
                                        if (windowsPtr)
                                            (void)windowsPtr->OpenInCurrentWindow(kQuickList, nullptr);
                                    }});
    charting::ChartWindowHooks hooks;
    hooks.openQuickChart = [&quick](QChar c) { quick.OpenWithKey(c); };
    charting::TChartWindows windows(prices, {dm.User(), dm.Stamm(), dm.mdloPlatz, dm.UserDir}, clock, hooks);
    windowsPtr = &windows;

    // Search mode returns before any chart window is opened, so only the quick chart is drawn.
    if (!o.search.empty()) {
        typeIntoQuickChart(quick, QString::fromStdString(o.search));
        if (!gui::renderToPng(quick, QString::fromStdString(o.png)))
            return fail("Kann nicht schreiben: " + o.png);
        std::cout << "QuickChart: " << quick.windowTitle().toStdString() << "\n";
        return 0;
    }

    charting::TfrmMultiChart* w = windows.OpenInNewWindow(listId, nullptr);
    if (!w) return fail("Die Liste kann nicht angezeigt werden: " + o.list);
    w->resize(o.width, o.height);
    if (o.period) {
        // --zeitraum picks one of these menu actions by index, so 3 triggers men3Monate.
        const std::array names{"menWoche", "menMonat", "men3Monate", "men6Monate", "men1Jahr"};
        if (auto* item =
                w->findChild<QAction*>(QString::fromLatin1(names[static_cast<std::size_t>(*o.period - 1)])))
            item->trigger();
    }
    if (!batch) {
        // The quick chart comes and goes; the program ends with its chart window.
        application.setQuitOnLastWindowClosed(false);
        // The program quits when this window is destroyed and no chart window is left.
        QObject::connect(w, &QObject::destroyed, &application, [&windows] {
            if (windows.Count() == 0) QCoreApplication::quit();
        });
        return application.exec();
    }

    // Buttons are clicked only after the first page is complete, so each toggle acts on a loaded
    // page.
    if (!waitForPage(*w)) return fail("Die Kursdaten kamen nicht rechtzeitig");
    // The values 1 to 4 click the line, step, candle or bar button, in that order.
    if (o.chartType)
        click(*w, std::array{"tbChartTypeLine", "tbChartTypeStufen", "tbChartTypeCandle",
                             "tbChartTypeBalken"}[*o.chartType - 1]);
    if (o.logarithmic) click(*w, "tbLoga");
    if (o.volume) click(*w, "tbShowVolume");
    if (o.indicators) {
        click(*w, "tbShowChartsPlusInd");
        // Indicators add frames whose data must be computed, so the page is waited for again.
        if (!waitForPage(*w)) return fail("Die Indikatoren kamen nicht rechtzeitig");
    }
    if (o.buySell) {
        // On, and to the first security with a buy signal when there is one.
        click(*w, "tbShowKV");
        if (auto* next = w->findChild<QPushButton*>(QStringLiteral("btnNextKauf")); next && next->isEnabled())
            next->click();
        (void)waitForPage(*w);
    }
    // The PDF is written before the picture; a failure in either ends with kExitFailed.
    if (!o.pdf.empty() && !w->PrintToPdf(QString::fromStdString(o.pdf)))
        return fail("Kann nicht schreiben: " + o.pdf);
    if (!o.png.empty() && !gui::renderToPng(*w, QString::fromStdString(o.png)))
        return fail("Kann nicht schreiben: " + o.png);
    // Prints the window title, the counts of charts and securities, and status bar fields 3 and 4.
    std::cout << w->windowTitle().toStdString() << ": " << w->Paging().ChartCount() << " Charts, "
              << w->Paging().SecurityCount() << " Werte, " << w->StatusText(3).trimmed().toStdString() << ", "
              << w->StatusText(4).trimmed().toStdString() << "\n";
    return 0;
}
