/*
 * A top-level Qt window that shows one chart list through a TChartPanel. The constructor builds
 * the tool bar, the menus and the status bar, then registers with TChartWindows for its position.
 * ShowList (or AttachPanel) adds the panel between the bars. ShowList reads the list's layout
 * record, resolves its model and opens the list in the panel, while paging_ tracks the page start
 * and chart count. Each tool button has a matching menu action, and handlers keep both checked
 * alike. A 250 ms timer polls the panel for status text. Closing waits through a second timer
 * until the panel's loading and computing threads are done. The destructor saves the layout and
 * unregisters.
 */
#include "charting/tfrm_multi_chart.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include "chart_icons.h"
#include "charting/list_layout_store.h"
#include "charting/quick_chart_rules.h"
#include "charting/tfrm_progress.h"
#include "controls/spin_button.h"
#include "gui/gui_callback.h"
#include "platform/message_box.h"

namespace tessaro::charting {

namespace {

// Minimum widths of the six status panels; the sixth entry is replaced by kMessagePanelMinWidth.
constexpr int kStatusWidths[6] = {30, 50, 30, 80, 80, 500};
constexpr int kMessagePanelMinWidth = 40;
// At this width or less the show/hide button for the symbol bar is hidden.
constexpr int kHideSymbolsWidth = 334;
constexpr int kShowHideHeight = 15;
const QSize kDesignedSize(820, 640);
const QPoint kDesignedPosition(20, 20);

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Black on white: every pixel that is not white becomes black.
QImage monochrome(const QImage& picture) {
    // Colour 1 is white and 0 is black. Only pure white (alpha ignored) maps to 1, so grey
    // anti-aliasing and coloured lines all print black.
    QImage out(picture.size(), QImage::Format_Mono);
    out.setColor(0, qRgb(0, 0, 0));
    out.setColor(1, qRgb(255, 255, 255));
    const QImage src = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) out.setPixel(x, y, (line[x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);
    }
    return out;
}

// A file name made of the list name (no directory parts).
QString pdfNameFor(const std::string& listName) {
    QString name = qs(listName).trimmed();
    // Path separators and drive colons become '-': "DAX/Tech" becomes "DAX-Tech.pdf" in the home
    // directory. A blank name falls back to "Charts", and simplified collapses inner runs of
    // whitespace.
    for (QChar bad : {QChar('/'), QChar('\\'), QChar(':')}) name.replace(bad, QChar('-'));
    if (name.isEmpty()) name = QStringLiteral("Charts");
    return QDir::home().filePath(name.simplified() + QStringLiteral(".pdf"));
}

}  // namespace

TfrmMultiChart::TfrmMultiChart(TChartWindows& windows)
    : QWidget(nullptr),
      windows_(windows),
      rowSource_(windows.Data().user, windows.Data().master, windows.Data().loPlatz),
      listLayout_(windows.Data().user),
      models_(windows.Data().user) {
    setObjectName(QStringLiteral("frmMultiChart"));
    // An accepted close deletes the window, and the destructor then saves the layout and
    // unregisters.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tessaro"));
    resize(kDesignedSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar();
    buildMenus();
    buildBottom();

    // The status timer is only created here. StatusTimerNeeded starts it and TimerTimer stops it.
    Timer_ = new QTimer(this);
    Timer_->setObjectName(QStringLiteral("Timer"));
    Timer_->setInterval(250);
    connect(Timer_, &QTimer::timeout, this, &TfrmMultiChart::TimerTimer);
    tiShutDown_ = new QTimer(this);
    tiShutDown_->setObjectName(QStringLiteral("tiShutDown"));
    tiShutDown_->setInterval(250);
    connect(tiShutDown_, &QTimer::timeout, this, &TfrmMultiChart::tiShutDownTimer);
    // Kept for its name; it never had anything to do.
    RefreshDisplayTimer_ = new QTimer(this);
    RefreshDisplayTimer_->setObjectName(QStringLiteral("RefreshDisplayTimer"));

    // Activating the application repaints the current window's panel.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && windows_.Current() == this && panel_) panel_->update();
    });

    (void)listLayout_.open("ListLayout.DB");
    (void)models_.open("Modells.DB");
    // The title height is measured on the current window, which is the previous one, since this
    // window registers only below. A frame of 670 over a client height of 640 gives 30.
    int titleHeight = 0;
    if (TfrmMultiChart* last = windows_.Current())
        titleHeight = last->frameGeometry().height() - last->height();
    move(windows_.Register(this, kDesignedPosition, titleHeight));
}

TfrmMultiChart::~TfrmMultiChart() {
    // The layout is saved while the list ID and the paging state are still valid.
    saveLayout();
    // The panel's threads end before the sources they were built on.
    delete panel_;
    panel_ = nullptr;
    // Unregister hands back the window that follows in the chain, if any, and it is brought to the
    // front.
    if (TfrmMultiChart* next = windows_.Unregister(this)) {
        next->raise();
        next->activateWindow();
    }
}

// ---- building ---------------------------------------------------------------------------------------------

QToolButton* TfrmMultiChart::toolButton(const char* name, const QString& hint, bool checkable) {
    // Every button is parented to the tool bar, and its icon is looked up by object name, so the
    // name passed in must match an icon name.
    auto* b = new QToolButton(toolBarCharts_);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(chartToolIcon(b->objectName()));
    b->setIconSize(QSize(20, 20));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    toolBarCharts_->addWidget(b);
    return b;
}

void TfrmMultiChart::buildToolBar() {
    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 0, 2, 0);
    top->setSpacing(2);

    btnShowHideSymbole_ = new QToolButton(this);
    btnShowHideSymbole_->setObjectName(QStringLiteral("btnShowHideSymbole"));
    btnShowHideSymbole_->setToolTip(QStringLiteral("Symbolleiste anzeigen / nicht anzeigen "));
    btnShowHideSymbole_->setFixedSize(24, kShowHideHeight);
    btnShowHideSymbole_->setArrowType(Qt::DownArrow);
    btnShowHideSymbole_->setFocusPolicy(Qt::NoFocus);
    connect(btnShowHideSymbole_, &QToolButton::clicked, this, &TfrmMultiChart::toggleSymbolleiste);
    top->addWidget(btnShowHideSymbole_, 0, Qt::AlignTop);

    paSymbole_ = new QWidget(this);
    paSymbole_->setObjectName(QStringLiteral("paSymbole"));
    auto* symbols = new QHBoxLayout(paSymbole_);
    symbols->setContentsMargins(0, 0, 0, 0);
    toolBarCharts_ = new QToolBar(paSymbole_);
    toolBarCharts_->setObjectName(QStringLiteral("toolBarCharts"));
    toolBarCharts_->setIconSize(QSize(20, 20));
    symbols->addWidget(toolBarCharts_);
    paSymbole_->hide();
    top->addWidget(paSymbole_);

    tbShowCharts_ = toolButton("tbShowCharts", QStringLiteral("Nur Charts anzeigen "), true);
    tbShowChartsPlusInd_ =
        toolButton("tbShowChartsPlusInd", QStringLiteral("Charts + Indikatoren anzeigen "), true);
    // The QButtonGroup makes the two display modes exclusive; the chart types and scales below use
    // the same pattern.
    auto* modes = new QButtonGroup(this);
    modes->addButton(tbShowCharts_);
    modes->addButton(tbShowChartsPlusInd_);
    tbShowCharts_->setChecked(true);
    connect(tbShowCharts_, &QToolButton::clicked, this, &TfrmMultiChart::showChartsOnly);
    connect(tbShowChartsPlusInd_, &QToolButton::clicked, this, &TfrmMultiChart::showChartsPlusInd);
    toolBarCharts_->addSeparator();

    tbModellBearbeiten_ = toolButton("tbModellBearbeiten", QStringLiteral("Modell Entwurf "), false);
    // Without a model editor hook the button stays disabled; the menu entry does the same.
    tbModellBearbeiten_->setEnabled(windows_.Hooks().modelEditor != nullptr);
    connect(tbModellBearbeiten_, &QToolButton::clicked, this, &TfrmMultiChart::modelEditorClick);
    toolBarCharts_->addSeparator();

    const char* typeNames[4] = {"tbChartTypeLine", "tbChartTypeStufen", "tbChartTypeCandle",
                                "tbChartTypeBalken"};
    const QString typeHints[4] = {QStringLiteral("Linienchart "), QStringLiteral("Stufenchart "),
                                  QStringLiteral("Candlechart "), QStringLiteral("Balkenchart ")};
    auto* types = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        tbChartType_[i] = toolButton(typeNames[i], typeHints[i], true);
        types->addButton(tbChartType_[i]);
        // Buttons 0 to 3 stand for chart types 1 to 4, the range setChartType clamps to.
        connect(tbChartType_[i], &QToolButton::clicked, this, [this, i] { setChartType(i + 1); });
    }
    tbChartType_[0]->setChecked(true);
    toolBarCharts_->addSeparator();

    tbLinear_ = toolButton("tbLinear", QStringLiteral("Skalierung: Linear "), true);
    tbLoga_ = toolButton("tbLoga", QStringLiteral("Skalierung: Logaritmisch "), true);
    auto* scales = new QButtonGroup(this);
    scales->addButton(tbLinear_);
    scales->addButton(tbLoga_);
    tbLinear_->setChecked(true);
    // Scale 1 is linear and 2 is logarithmic.
    connect(tbLinear_, &QToolButton::clicked, this, [this] { setScale(1); });
    connect(tbLoga_, &QToolButton::clicked, this, [this] { setScale(2); });
    toolBarCharts_->addSeparator();

    tbShowGLD_ = toolButton("tbShowGLD", QStringLiteral("Gleitende Durchschnitte anzeigen "), true);
    tbShowGLD_->setEnabled(false);
    tbShowMarktvergleich_ =
        toolButton("tbShowMarktvergleich", QStringLiteral("Marktvergleich anzeigen "), true);
    connect(tbShowMarktvergleich_, &QToolButton::clicked, this, &TfrmMultiChart::toggleMarktvergleich);
    tbShowVolume_ = toolButton("tbShowVolume", QStringLiteral("Volumen anzeigen "), true);
    connect(tbShowVolume_, &QToolButton::clicked, this, &TfrmMultiChart::toggleVolume);
    tbShowKV_ = toolButton("tbShowKV", QStringLiteral("Kauf / Verkauf kennzeichnen"), true);
    connect(tbShowKV_, &QToolButton::clicked, this, &TfrmMultiChart::toggleBuySell);
    toolBarCharts_->addSeparator();

    tbMonatMinus_ =
        toolButton("tbMonatMinus", QStringLiteral("Anzeigezeitraum einen Monat verkleinern "), false);
    connect(tbMonatMinus_, &QToolButton::clicked, this, [this] { monthStep(-1); });
    tbMonatPlus_ =
        toolButton("tbMonatPlus", QStringLiteral("Anzeigezeitraum einen Monat vergrößern "), false);
    connect(tbMonatPlus_, &QToolButton::clicked, this, [this] { monthStep(1); });
    toolBarCharts_->addSeparator();

    tbLayout_ = toolButton("tbLayout", QStringLiteral("Layout bearbeiten ... "), false);
    tbLayout_->setEnabled(false);
    tbPrint_ = toolButton("tbPrint", QStringLiteral("Drucken "), false);
    connect(tbPrint_, &QToolButton::clicked, this, &TfrmMultiChart::Print);
    tbHelp_ = toolButton("tbHelp", QStringLiteral("Hilfe "), false);
    connect(tbHelp_, &QToolButton::clicked, this, [this] { showHelp(20000); });

    top->addStretch(1);
    // layout() is the QVBoxLayout set in the constructor, which makes the cast valid. This row
    // comes first, above the panel.
    static_cast<QVBoxLayout*>(layout())->addLayout(top);
}

QAction* TfrmMultiChart::menuItem(QMenu* menu, const char* name, const QString& text, bool checkable) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

void TfrmMultiChart::buildMenus() {
    pupChartEinstellung_ = new QMenu(this);
    pupChartEinstellung_->setObjectName(QStringLiteral("pupChartEinstellung"));
    QMenu* m = pupChartEinstellung_;
    auto* modes = new QActionGroup(this);
    menCharts_ = menuItem(m, "menCharts", QStringLiteral("Charts"), true);
    menChartPlusInd_ = menuItem(m, "menChartPlusInd", QStringLiteral("Chart + Indikatoren"), true);
    modes->addAction(menCharts_);
    modes->addAction(menChartPlusInd_);
    menCharts_->setChecked(true);
    connect(menCharts_, &QAction::triggered, this, &TfrmMultiChart::showChartsOnly);
    connect(menChartPlusInd_, &QAction::triggered, this, &TfrmMultiChart::showChartsPlusInd);
    m->addSeparator();
    menModellEntwurf_ = menuItem(m, "menModellEntwurf", QStringLiteral("Modell Entwurf ..."));
    menModellEntwurf_->setEnabled(windows_.Hooks().modelEditor != nullptr);
    connect(menModellEntwurf_, &QAction::triggered, this, &TfrmMultiChart::modelEditorClick);
    m->addSeparator();

    QMenu* types = m->addMenu(QStringLiteral("Charttyp"));
    types->setObjectName(QStringLiteral("menCharttyp"));
    auto* typeGroup = new QActionGroup(this);
    const char* typeNames[4] = {"menLinien", "menStufen", "menKerzen", "menBalken"};
    const QString typeTexts[4] = {QStringLiteral("Linien"), QStringLiteral("Stufen"),
                                  QStringLiteral("Kerzen"), QStringLiteral("Balken")};
    for (int i = 0; i < 4; ++i) {
        menChartType_[i] = menuItem(types, typeNames[i], typeTexts[i], true);
        typeGroup->addAction(menChartType_[i]);
        connect(menChartType_[i], &QAction::triggered, this, [this, i] { setChartType(i + 1); });
    }
    menChartType_[0]->setChecked(true);
    menuItem(types, "menPointFigure", QStringLiteral("Point Figure"))->setEnabled(false);

    QMenu* scales = m->addMenu(QStringLiteral("Skalierung"));
    scales->setObjectName(QStringLiteral("menSkalierung"));
    auto* scaleGroup = new QActionGroup(this);
    menLinear_ = menuItem(scales, "menLinear", QStringLiteral("Linear"), true);
    menLoga_ = menuItem(scales, "menLogaritmisch", QStringLiteral("Logaritmisch"), true);
    scaleGroup->addAction(menLinear_);
    scaleGroup->addAction(menLoga_);
    menLinear_->setChecked(true);
    connect(menLinear_, &QAction::triggered, this, [this] { setScale(1); });
    connect(menLoga_, &QAction::triggered, this, [this] { setScale(2); });

    QMenu* gdl = m->addMenu(QStringLiteral("GDL"));
    gdl->setObjectName(QStringLiteral("menGDL"));
    // These entries get no handlers, and the whole submenu is disabled.
    for (const char* t : {"30 Tage", "60 Tage", "200 Tage", "Alle Aus"}) gdl->addAction(QString::fromUtf8(t));
    gdl->menuAction()->setEnabled(false);
    menMarktvergleich_ = menuItem(m, "menMarktvergleich", QStringLiteral("Marktvergleich"), true);
    menMarktvergleich_->setEnabled(false);
    menVolumen_ = menuItem(m, "menVolumen", QStringLiteral("Volumen"), true);
    connect(menVolumen_, &QAction::triggered, this, &TfrmMultiChart::toggleVolume);
    menSymbolleiste_ = menuItem(m, "menSymbolleiste", QStringLiteral("Symboleiste"), true);
    connect(menSymbolleiste_, &QAction::triggered, this, &TfrmMultiChart::toggleSymbolleiste);
    menShowKV_ = menuItem(m, "menShowKV", QStringLiteral("Kauf / Verkauf Anzeige"), true);
    connect(menShowKV_, &QAction::triggered, this, &TfrmMultiChart::toggleBuySell);
    m->addSeparator();
    menuItem(m, "menLayout", QStringLiteral("Layout ..."))->setEnabled(false);
    connect(menuItem(m, "menDrucken", QStringLiteral("Drucken ...")), &QAction::triggered, this,
            &TfrmMultiChart::Print);
    connect(menuItem(m, "menDruckenPDF", QStringLiteral("Drucken in PDF-Datei ...")), &QAction::triggered,
            this, [this] {
                // Same PDF flow as Print without a printer: the askPdfFile hook replaces the file
                // dialog, and an empty path means the user cancelled.
                const auto& ask = windows_.Hooks().askPdfFile;
                const QString suggested = pdfNameFor(listName_);
                const QString path =
                    ask ? ask(this, suggested)
                        : QFileDialog::getSaveFileName(this, QStringLiteral("Drucken in PDF-Datei"),
                                                       suggested, QStringLiteral("PDF-Dateien (*.pdf)"));
                if (!path.isEmpty() && !PrintToPdf(path))
                    (void)messageBox("Tessaro",
                                     "Die Datei " + path.toStdString() + " kann nicht geschrieben werden.",
                                     MsgIcon::Warning);
            });
    m->addSeparator();
    connect(menuItem(m, "menHilfe", QStringLiteral("Hilfe")), &QAction::triggered, this,
            [this] { showHelp(21000); });

    pupZeitraum_ = new QMenu(this);
    pupZeitraum_->setObjectName(QStringLiteral("pupZeitraum"));
    auto* periods = new QActionGroup(this);
    // This entry shows the current period's caption. Being in the same exclusive group, checking
    // it for a custom range unchecks the fixed periods.
    menPeriodShown_ = menuItem(pupZeitraum_, "menAnzeige", qs(periodCaption(30)), true);
    periods->addAction(menPeriodShown_);
    pupZeitraum_->addSeparator();
    const char* periodNames[5] = {"menWoche", "menMonat", "men3Monate", "men6Monate", "men1Jahr"};
    const QString periodTexts[5] = {QStringLiteral("Woche"), QStringLiteral("Monat"),
                                    QStringLiteral("3 Monate"), QStringLiteral("6 Monate"),
                                    QStringLiteral("1 Jahr")};
    for (int i = 0; i < 5; ++i) {
        menPeriod_[i] = menuItem(pupZeitraum_, periodNames[i], periodTexts[i], true);
        // The data tag 1 to 5 is also the code passed to periodClick, and a code indexes
        // menPeriod_ at code - 1.
        menPeriod_[i]->setData(i + 1);  // the tag
        periods->addAction(menPeriod_[i]);
        connect(menPeriod_[i], &QAction::triggered, this, [this, i] { periodClick(i + 1); });
    }
    // Index 1 is "Monat" (tag 2), checked at the start.
    menPeriod_[1]->setChecked(true);
}

void TfrmMultiChart::buildBottom() {
    paStatus_ = new QFrame(this);
    paStatus_->setObjectName(QStringLiteral("paStatus"));
    auto* bar = new QHBoxLayout(paStatus_);
    bar->setContentsMargins(0, 1, 0, 1);
    bar->setSpacing(2);
    for (int i = 0; i < 6; ++i) {
        auto* l = new QLabel(paStatus_);
        l->setObjectName(QStringLiteral("Panel%1").arg(i));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        // The message panel gives way when the jump buttons show, so that switching the buy/sell
        // display on never widens the window.
        l->setMinimumWidth(i == 5 ? kMessagePanelMinWidth : kStatusWidths[i]);
        // Panels 0 to 2 are centred, 3 and 4 right-aligned, and 5, the message panel,
        // left-aligned.
        l->setAlignment((i < 3   ? Qt::AlignHCenter
                         : i < 5 ? Qt::AlignRight
                                 : Qt::AlignLeft) |
                        Qt::AlignVCenter);
        // Only the message panel stretches, taking up the width the fixed panels leave.
        bar->addWidget(l, i == 5 ? 1 : 0);
        statusPanels_[i] = l;
    }
    // The up/down of the chart count sits over the first panel, at the bottom left.
    udAnzCharts_ = new controls::TMySpinButton(statusPanels_[0]);
    udAnzCharts_->setObjectName(QStringLiteral("udAnzCharts"));
    udAnzCharts_->setToolTip(QStringLiteral("Anzahl der Charts ändern"));
    auto* ud = new QHBoxLayout(statusPanels_[0]);
    ud->setContentsMargins(0, 0, 0, 0);
    ud->addWidget(udAnzCharts_, 0, Qt::AlignCenter);
    statusPanels_[0]->setMinimumHeight(udAnzCharts_->sizeHint().height());
    // Clicks go through udAnzChartsClick, which ignores them while no list is shown or indicators
    // are displayed.
    udAnzCharts_->OnUpClick = [this] { udAnzChartsClick(true); };
    udAnzCharts_->OnDownClick = [this] { udAnzChartsClick(false); };
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 2, 0);
    bottom->setSpacing(2);
    bottom->addWidget(paStatus_, 1);
    const std::pair<QPushButton**, const char*> jumps[] = {{&btnPriorKauf_, "btnPriorKauf"},
                                                           {&btnNextKauf_, "btnNextKauf"},
                                                           {&btnPriorSell_, "btnPriorSell"},
                                                           {&btnNextSell_, "btnNextSell"}};
    const QString jumpTexts[] = {QStringLiteral("Vorheriger Kauf "), QStringLiteral("Nächster Kauf "),
                                 QStringLiteral("Vorheriger Verkauf "), QStringLiteral("Nächster Verkauf ")};
    // The jump buttons stay hidden until the buy/sell display is switched on.
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = new QPushButton(jumpTexts[i], this);
        b->setObjectName(QString::fromLatin1(jumps[i].second));
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, b] { jumpClick(b); });
        bottom->addWidget(b, 0, Qt::AlignVCenter);
        *jumps[i].first = b;
    }
    // The bottom bar is the last item in the layout. AttachPanel relies on this to insert the
    // panel just before it.
    static_cast<QVBoxLayout*>(layout())->addLayout(bottom);
}

void TfrmMultiChart::AttachPanel(const std::string& indexName) {
    // The panel is built only once; later calls keep the existing one and its index name.
    if (panel_) return;
    TChartWindows& w = windows_;
    const auto onMessage = gui::guiCallback<analysis::ModelMessage>(
        this, [](const analysis::ModelMessage& m) { (void)messageBox(analysis::modelMessageBox(m)); });
    // w is a reference to TChartWindows, which deletes all its windows in its destructor, so it
    // outlives this callback's window. Without a quitRequested hook the whole application quits.
    const auto onTerminate = gui::guiCallback<>(this, [&w] {
        if (w.Hooks().quitRequested)
            w.Hooks().quitRequested();
        else
            QCoreApplication::quit();
    });
    ChartPanelSources sources{w.Prices(),
                              tableModelFactory({w.Data().userDir, w.GetClock().currentYear(), onMessage,
                                                 onTerminate, &w.Prices()}),
                              rowSource_,
                              w.GetClock(),
                              w.Pens(),
                              indexName};
    // The panel gets its sources and this window as the receiver of its requests (status, popups,
    // paging changes).
    panel_ = new TChartPanel(std::move(sources), *this, this);
    panel_->setObjectName(QStringLiteral("ChartPanel"));
    panel_->setFocusPolicy(Qt::StrongFocus);
    auto* v = static_cast<QVBoxLayout*>(layout());
    // count() - 1 is the bottom bar's position, so the panel lands between the tool bar and the
    // bottom bar with stretch 1.
    v->insertWidget(v->count() - 1, panel_, 1);
    // Focusing the window focuses the panel.
    setFocusProxy(panel_);
}

// ---- showing a list
// -------------------------------------------------------------------------------------------

bool TfrmMultiChart::ShowList(std::int32_t listId, TreeNode node) {
    if (!panel_) AttachPanel("INAME");
    // The previous list's layout is saved before listId_ is replaced below.
    saveLayout();
    std::optional<ListLayoutRecord> record = readListLayout(listLayout_, listId);
    // On a missing record, or an unresolved model below, the window keeps its previous list and
    // state.
    if (!record) return false;
    ChartModelEditor* editor = windows_.Hooks().modelEditor;
    const std::optional<ResolvedModel> model =
        resolveListModel(models_, record->modelId, [editor] { return editor && editor->ShowModal(); });
    if (!model) return false;
    // When the default model replaced a missing one, its ID is written back to the list record.
    if (model->replaced) (void)storeListModel(listLayout_, listId, model->id);

    listId_ = listId;
    node_ = node;
    listName_ = record->name;
    modelId_ = model->id;
    modelName_ = model->name;
    record->look.modelId = model->id;
    showSymbolleiste(record->symbVisible);
    setCaption();

    // The rows the list has (AnzWP may be behind them).
    const int securities = countListRows(windows_.Data().user, listId);
    // The page is sized by the real row count, with the chart count stored in the layout.
    paging_.Open(securities, record->anzCharts);
    // Stored chart types outside 1 to 4 are clamped: 0 becomes 1 and 7 becomes 4. The panel's look
    // gets the same value.
    chartType_ = std::clamp(record->chartType, 1, 4);
    record->look.chartType = chartType_;
    tbChartType_[chartType_ - 1]->setChecked(true);
    menChartType_[chartType_ - 1]->setChecked(true);
    tbShowCharts_->setChecked(true);
    menCharts_->setChecked(true);
    udAnzCharts_->setEnabled(true);
    updatePosition();

    // The stored period code picks the checked period entry, the caption and the panel's period in
    // days.
    const Period period = periodForCode(record->zeitraum);
    periodCode_ = period.code;
    periodMonths_ = period.months;
    menPeriod_[period.code - 1]->setChecked(true);
    showPeriod(period.days);
    panel_->SetPeriodDays(period.days);
    updateMonthButtons();

    // The window is shown before the panel opens the list.
    show();
    panel_->OpenList(listId, paging_.ChartCount(), 0, securities, record->look);
    if (buySellOn_) refreshJumpButtons();
    return true;
}

void TfrmMultiChart::setCaption() { setWindowTitle(qs(listName_ + "   " + modelName_)); }

void TfrmMultiChart::showPeriod(int days) { menPeriodShown_->setText(qs(periodCaption(days))); }

void TfrmMultiChart::updatePosition() { statusPanels_[1]->setText(qs(paging_.PositionText())); }

// Plus is enabled below kMaxPeriodMonths and minus above one month, matching monthStep's bounds.
void TfrmMultiChart::updateMonthButtons() {
    tbMonatPlus_->setEnabled(periodMonths_ < kMaxPeriodMonths);
    tbMonatMinus_->setEnabled(periodMonths_ > 1);
}

QString TfrmMultiChart::StatusText(int panel) const {
    // An index outside 0 to 5 gives an empty text.
    return panel >= 0 && panel < 6 ? statusPanels_[panel]->text() : QString();
}

void TfrmMultiChart::saveLayout() {
    // A negative listId_ means no list has been shown yet, so there is nothing to save.
    if (listId_ < 0) return;
    (void)saveListLayout(listLayout_, listId_,
                         {paging_.CountToSave(), chartType_, periodCode_, symbVisible_});
}

// ---- paging ----------------------------------------------------------------------------------------------

void TfrmMultiChart::scroll(int rows) {
    if (!panel_ || listId_ < 0) return;
    if (panel_->WaitingForData()) {
        // The first frame is still waiting for its data: the request is dropped after a pause.
        QThread::msleep(200);
        return;
    }
    // Scroll returns false when the page start does not change, such as at either end of the list,
    // and then the panel is left alone.
    if (!paging_.Scroll(rows)) return;
    panel_->ShowPage(paging_.PageStart());
    updatePosition();
}

void TfrmMultiChart::udAnzChartsClick(bool up) {
    // The chart count cannot change while indicators are shown.
    if (!panel_ || listId_ < 0 || paging_.Indicators()) return;
    if (up) {
        bool pageMoved = false;
        // Raising the count can move the page start, for example near the end of the list, so the
        // page is shown again before the frame count changes.
        if (!paging_.Up(pageMoved)) return;
        if (pageMoved) panel_->ShowPage(paging_.PageStart());
        panel_->SetFrameCount(paging_.ChartCount());
    } else {
        if (!paging_.Down()) return;
        panel_->SetFrameCount(paging_.ChartCount());
    }
    updatePosition();
}

void TfrmMultiChart::showChartsPlusInd() {
    // A refused or repeated click still toggles the button, so both checks are set back to the
    // real mode.
    if (!panel_ || listId_ < 0 || paging_.Indicators()) {
        menChartPlusInd_->setChecked(paging_.Indicators());
        tbShowChartsPlusInd_->setChecked(paging_.Indicators());
        return;
    }
    menChartPlusInd_->setChecked(true);
    tbShowChartsPlusInd_->setChecked(true);
    udAnzCharts_->setEnabled(false);
    panel_->SetShowMode(1);
    // The panel reports how many frames indicator mode uses, and paging adopts that count.
    const int n = panel_->ShowIndicators();
    paging_.ToIndicators(n);
    updatePosition();
}

void TfrmMultiChart::showChartsOnly() {
    if (!panel_ || listId_ < 0 || !paging_.Indicators()) {
        menCharts_->setChecked(!paging_.Indicators());
        tbShowCharts_->setChecked(!paging_.Indicators());
        return;
    }
    menCharts_->setChecked(true);
    tbShowCharts_->setChecked(true);
    udAnzCharts_->setEnabled(true);
    panel_->SetShowMode(0);
    // Paging goes back to its chart count before the panel redraws from the page start.
    paging_.ToCharts();
    updatePosition();
    panel_->ShowChartsOnly(paging_.PageStart(), paging_.ChartCount());
}

// ---- how the charts look ----------------------------------------------------------------------------------

void TfrmMultiChart::setChartType(int type) {
    // Out-of-range types are clamped, and the button, the menu entry and the panel are kept in
    // step.
    chartType_ = std::clamp(type, 1, 4);
    tbChartType_[chartType_ - 1]->setChecked(true);
    menChartType_[chartType_ - 1]->setChecked(true);
    if (panel_) panel_->SetChartType(chartType_);
}

void TfrmMultiChart::setScale(int scale) {
    (scale == 2 ? tbLoga_ : tbLinear_)->setChecked(true);
    (scale == 2 ? menLoga_ : menLinear_)->setChecked(true);
    // Any value other than 2 checks the linear controls, but the panel gets the value as passed.
    if (panel_) panel_->SetScale(scale);
}

void TfrmMultiChart::toggleVolume() {
    showVolume_ = !showVolume_;
    tbShowVolume_->setChecked(showVolume_);
    menVolumen_->setChecked(showVolume_);
    if (panel_) panel_->SetShowVolume(showVolume_);
}

// Only the flag and the checks change; nothing is passed to the panel.
void TfrmMultiChart::toggleMarktvergleich() {
    marktvergleich_ = !marktvergleich_;
    tbShowMarktvergleich_->setChecked(marktvergleich_);
    menMarktvergleich_->setChecked(marktvergleich_);
}

void TfrmMultiChart::toggleSymbolleiste() { showSymbolleiste(!symbVisible_); }

void TfrmMultiChart::showSymbolleiste(bool on) {
    symbVisible_ = on;
    paSymbole_->setVisible(on);
    menSymbolleiste_->setChecked(on);
    btnShowHideSymbole_->setArrowType(on ? Qt::UpArrow : Qt::DownArrow);
}

// ---- period -----------------------------------------------------------------------------------------------

void TfrmMultiChart::periodClick(int tag) {
    const Period p = periodForCode(tag);
    periodCode_ = p.code;
    periodMonths_ = p.months;
    menPeriod_[p.code - 1]->setChecked(true);
    showPeriod(p.days);
    updateMonthButtons();
    // A fixed period reaches the panel through SetLastDays. ShowList uses SetPeriodDays instead.
    if (panel_) panel_->SetLastDays(p.days);
}

void TfrmMultiChart::monthStep(int delta) {
    if (!panel_ || listId_ < 0) return;
    // Steps past kMaxPeriodMonths or below one month are ignored.
    if (delta > 0 ? periodMonths_ >= kMaxPeriodMonths : periodMonths_ <= 1) return;
    periodMonths_ += delta;
    const DayNumber end = panel_->EndDay();
    // The end day stays and the start moves, so the period grows or shrinks at its start. The days
    // between them become the new period and caption.
    const DayNumber start = monthStepStart(end, periodMonths_);
    panel_->SetPeriodDays(end - start);
    panel_->SetStartDay(start);
    panel_->SetDateRange();
    showPeriod(end - start);
    // A month-stepped range matches no fixed period, so the "current" entry is checked.
    menPeriodShown_->setChecked(true);
    updateMonthButtons();
}

void TfrmMultiChart::DateRangeSelected(int days) {
    showPeriod(days);
    menPeriodShown_->setChecked(true);
    if (buySellOn_) refreshJumpButtons();
}

// ---- buy/sell display -----------------------------------------------------------------------------------

void TfrmMultiChart::toggleBuySell() {
    // A second click, or no panel, switches the display off.
    if (buySellOn_ || !panel_) {
        setBuySell(false);
        return;
    }
    DayNumber lastUpdate = 0;
    // The price server's last update date is needed for the decision. Any status other than OK
    // shows a warning with the status number and leaves the display off.
    const protocol::Status status = windows_.Prices().lastUpdateDate(lastUpdate);
    if (status != protocol::kStatusOk) {
        (void)messageBox("Tessaro",
                         "Kein Zugriff auf Kursdatenbank möglich (Fehler " + std::to_string(status) + ").",
                         MsgIcon::Warning);
        setBuySell(false);
        return;
    }
    const BuySellDecision d = decideBuySell(lastUpdate, panel_->EndDay(), windows_.GetClock().today());
    if (!d.message.empty()) (void)messageBox("Tessaro", d.message, MsgIcon::Warning);
    // decideBuySell may warn and still allow the display; only a Refused outcome keeps it off.
    setBuySell(d.outcome != BuySellOutcome::Refused);
}

void TfrmMultiChart::setBuySell(bool on) {
    buySellOn_ = on;
    tbShowKV_->setChecked(on);
    menShowKV_->setChecked(on);
    if (panel_) {
        panel_->SetMarkBuy(on);
        panel_->SetMarkSell(on);
    }
    if (on) {
        refreshJumpButtons();
    } else {
        for (QPushButton* b : {btnNextKauf_, btnPriorKauf_, btnNextSell_, btnPriorSell_}) b->hide();
    }
}

void TfrmMultiChart::refreshJumpButtons() {
    if (!panel_) return;
    // Each pair of jump buttons shows only when the panel has signals of that kind.
    const bool buys = panel_->BuyCount() > 0, sells = panel_->SellCount() > 0;
    btnNextKauf_->setVisible(buys);
    btnPriorKauf_->setVisible(buys);
    btnNextSell_->setVisible(sells);
    btnPriorSell_->setVisible(sells);
    if (buys) {
        // refreshJumpButtons and jumpClick both use the true form to set which directions are
        // enabled; jumpClick uses the false form for the clicked button.
        btnNextKauf_->setEnabled(panel_->NextBuy(true));
        btnPriorKauf_->setEnabled(panel_->PriorBuy(true));
    }
    if (sells) {
        btnNextSell_->setEnabled(panel_->NextSell(true));
        btnPriorSell_->setEnabled(panel_->PriorSell(true));
    }
}

void TfrmMultiChart::jumpClick(QPushButton* button) {
    if (!panel_) return;
    bool further = false;
    // The final else also covers btnPriorSell_.
    if (button == btnNextKauf_)
        further = panel_->NextBuy(false);
    else if (button == btnPriorKauf_)
        further = panel_->PriorBuy(false);
    else if (button == btnNextSell_)
        further = panel_->NextSell(false);
    else
        further = panel_->PriorSell(false);
    button->setEnabled(further);
    // The other three buttons are checked again after the move.
    if (button != btnNextKauf_) btnNextKauf_->setEnabled(panel_->NextBuy(true));
    if (button != btnPriorKauf_) btnPriorKauf_->setEnabled(panel_->PriorBuy(true));
    if (button != btnNextSell_) btnNextSell_->setEnabled(panel_->NextSell(true));
    if (button != btnPriorSell_) btnPriorSell_->setEnabled(panel_->PriorSell(true));
    // Focus goes back to the panel so keys reach it after a click.
    panel_->setFocus();
}

// ---- status ---------------------------------------------------------------------------------------------

void TfrmMultiChart::TimerTimer() {
    // Without a panel there is nothing to poll.
    if (!panel_) {
        Timer_->stop();
        return;
    }
    const StatusInput in{panel_->LoadingDone(), panel_->ComputingDone(), panel_->IndicatorsReady(),
                         panel_->LoadedCount(), paging_.SecurityCount(), panel_->BuyCount(),
                         panel_->SellCount()};
    // statusTick turns the panel's progress and signal counts into the four texts and the flags
    // for this tick.
    const StatusTick t = statusTick(in, buySellOn_, statusCycle_);
    statusPanels_[2]->setText(qs(t.loaded));
    statusPanels_[3]->setText(qs(t.buy));
    statusPanels_[4]->setText(qs(t.sell));
    statusPanels_[5]->setText(qs(t.message));
    if (t.showSignalMarks) panel_->ShowSignalMarks();
    if (t.refreshJumpButtons) refreshJumpButtons();
    // The timer stops when statusTick reports nothing left to update; StatusTimerNeeded starts it
    // again.
    if (t.stopTimer) Timer_->stop();
}

void TfrmMultiChart::SetStatusText(const QString& text) { statusPanels_[5]->setText(text); }

void TfrmMultiChart::StatusTimerNeeded() {
    // Starting only an inactive timer keeps repeated requests from restarting its interval.
    if (!Timer_->isActive()) Timer_->start();
}

// ---- the panel's other requests ----------------------------------------------------------------------

void TfrmMultiChart::ShowPopup(PanelPopup popup, const QPoint& globalPos) {
    (popup == PanelPopup::ChartMenu ? pupChartEinstellung_ : pupZeitraum_)->popup(globalPos);
}

void TfrmMultiChart::SecurityDoubleClicked(std::int32_t wkn) {
    if (windows_.Hooks().showSecurityInfo) windows_.Hooks().showSecurityInfo(listId_, wkn);
}

bool TfrmMultiChart::TakeDeactivated() {
    // Reads and clears the flag set in changeEvent, so each deactivation is reported once.
    const bool was = deactivated_;
    deactivated_ = false;
    return was;
}

void TfrmMultiChart::DateWindowChanged() {
    ChartModelEditor* editor = windows_.Hooks().modelEditor;
    // Only the current window passes date changes to an open editor.
    if (editor && editor->IsOpen() && windows_.Current() == this) editor->DateWindowChanged();
}

void TfrmMultiChart::ListModelChanged(std::int32_t listId, std::int32_t modelId) {
    (void)storeListModel(listLayout_, listId, modelId);
    modelId_ = modelId;
    // A model ID not in the table gives an empty name in the title.
    modelName_ = modelName(models_, modelId).value_or("");
    setCaption();
}

void TfrmMultiChart::FrameCountChanged(int frameCount, int pageStart) {
    paging_.FramesChanged(frameCount, pageStart);
    updatePosition();
}

int TfrmMultiChart::LimitPageStart(int pageStart) {
    // Paging may limit the value, and the limited start is what the panel gets back.
    paging_.SetPageStart(pageStart);
    updatePosition();
    return paging_.PageStart();
}

// Moves the window up by the given pixels, but never above y = 0.
void TfrmMultiChart::MoveWindowUp(int pixels) { move(x(), std::max(0, y() - pixels)); }

void TfrmMultiChart::modelEditorClick() {
    ChartModelEditor* editor = windows_.Hooks().modelEditor;
    if (!editor) return;
    // The button and the menu entry toggle the editor.
    if (editor->IsOpen())
        editor->Close();
    else
        editor->Open(*this);
}

void TfrmMultiChart::showHelp(int context) {
    if (windows_.Hooks().showHelp) windows_.Hooks().showHelp(context);
}

// ---- keys, wheel, window events -------------------------------------------------------------------------

void TfrmMultiChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_PageUp:
            // Page keys scroll by one page: with 6 charts shown, PageUp scrolls -6.
            scroll(-paging_.ChartCount());
            return;
        case Qt::Key_PageDown:
            scroll(paging_.ChartCount());
            return;
        case Qt::Key_Left:
            if (panel_) panel_->MoveCursor(-1);
            return;
        case Qt::Key_Right:
            if (panel_) panel_->MoveCursor(1);
            return;
        default:
            break;
    }
    const QString text = event->text();
    // A single letter or digit typed on the window opens the quick chart through the hook, passing
    // that character.
    if (text.size() == 1 && opensQuickChart(text[0].unicode()) && windows_.Hooks().openQuickChart) {
        windows_.Hooks().openQuickChart(text[0]);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMultiChart::wheelEvent(QWheelEvent* event) {
    // wheelRest_ keeps the remainder between events, 120 units per notch. Three touchpad events of
    // 40 make one scroll, and one of 240 makes two.
    wheelRest_ += event->angleDelta().y();
    // Forward (away from the user) goes towards the start of the list.
    for (; wheelRest_ >= 120; wheelRest_ -= 120) scroll(-paging_.WheelRows());
    for (; wheelRest_ <= -120; wheelRest_ += 120) scroll(paging_.WheelRows());
    event->accept();
}

void TfrmMultiChart::closeEvent(QCloseEvent* event) {
    // Aborts go out on every close attempt, including the repeats from tiShutDownTimer.
    if (panel_) panel_->AbortAll();
    if (!panel_ || (panel_->LoadingDone() && panel_->ComputingDone())) {
        tiShutDown_->stop();
        Timer_->stop();
        if (progress_) progress_->hide();
        // closing_ makes the chartWindowClosed hook fire only once, however often close is
        // accepted.
        if (!closing_ && windows_.Hooks().chartWindowClosed) windows_.Hooks().chartWindowClosed(node_);
        closing_ = true;
        event->accept();
        return;
    }
    // The threads stop between two securities; the window closes once both have.
    event->ignore();
    // The progress window is created once and reused for later attempts.
    if (!progress_) progress_ = new TfrmProgress(this);
    if (!progress_->isVisible()) progress_->ShowCentred();
    tiShutDown_->start();
}

void TfrmMultiChart::tiShutDownTimer() {
    // While either thread is still running the timer keeps polling. Once both are done, close runs
    // again and closeEvent now accepts it.
    if (panel_ && !(panel_->LoadingDone() && panel_->ComputingDone())) return;
    tiShutDown_->stop();
    close();
}

void TfrmMultiChart::activated() {
    // The first activation, right after the window opens, does not select the tree node; later
    // ones do.
    if (activatedOnce_ && windows_.Hooks().selectNodeForChart) windows_.Hooks().selectNodeForChart(node_);
    activatedOnce_ = true;
    windows_.MakeCurrent(this);
    deactivated_ = false;
    ChartModelEditor* editor = windows_.Hooks().modelEditor;
    if (editor && editor->IsOpen()) editor->WindowActivated(modelId_);
    if (panel_) panel_->update();
}

void TfrmMultiChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            activated();
        else
            deactivated_ = true;
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto* e = static_cast<QWindowStateChangeEvent*>(event);
        // The height before minimising is kept. The restore resize is posted so it runs after Qt
        // has restored the window.
        if (isMinimized()) {
            restoredHeight_ = height();
        } else if ((e->oldState() & Qt::WindowMinimized) && restoredHeight_ > 0) {
            // The height from before the window was minimised.
            QTimer::singleShot(0, this, [this] { resize(width(), restoredHeight_); });
        }
    }
    QWidget::changeEvent(event);
}

void TfrmMultiChart::resizeEvent(QResizeEvent* event) {
    // At kHideSymbolsWidth (334) or less the show/hide button is hidden.
    btnShowHideSymbole_->setVisible(width() > kHideSymbolsWidth);
    QWidget::resizeEvent(event);
}

// ---- printing -----------------------------------------------------------------------------------------

void TfrmMultiChart::Print() {
    const auto& hooks = windows_.Hooks();
    // The hook, when set, replaces the check for a default printer.
    const bool printer =
        hooks.hasDefaultPrinter ? hooks.hasDefaultPrinter() : !QPrinterInfo::defaultPrinter().isNull();
    if (!printer) {
        // Nothing to print on: the page goes into a PDF file.
        const QString suggested = pdfNameFor(listName_);
        const QString path =
            hooks.askPdfFile ? hooks.askPdfFile(this, suggested)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Drucken in PDF-Datei"),
                                                            suggested, QStringLiteral("PDF-Dateien (*.pdf)"));
        if (!path.isEmpty() && !PrintToPdf(path))
            (void)messageBox("Tessaro", "Die Datei " + path.toStdString() + " kann nicht geschrieben werden.",
                             MsgIcon::Warning);
        return;
    }
    // With a printer present, the page goes to the default printer at high resolution, with no
    // dialog.
    QPrinter p(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printOn(p);
}

bool TfrmMultiChart::PrintToPdf(const QString& path) {
    QPrinter p(QPrinter::HighResolution);
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(path);
    printOn(p);
    const QFileInfo info(path);
    // printOn reports nothing, so success means a non-empty file at the path.
    return info.exists() && info.size() > 0;
}

void TfrmMultiChart::printOn(QPrinter& printer) {
    if (!panel_) return;
    printer.setResolution(kPrintDpi);
    // Orientation follows the number of charts shown.
    printer.setPageOrientation(printLandscape(paging_.ChartCount()) ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait);
    printer.setDocName(windowTitle());
    const int pageWidth = printer.width(), pageHeight = printer.height();

    // The window without its bars is the panel alone: the panel is drawn at the page's size, black on
    // white, without the cursor lines, and then given back its place.
    const QRect place = panel_->geometry();
    // The panel is drawn at a size derived from the page, not at its on-screen size.
    const PrintSize size = printWindowSize(pageWidth, pageHeight);
    panel_->SetPrintLook(true);
    // Print look and the temporary size apply only while the picture is taken. The old geometry is
    // restored before anything is painted.
    panel_->setGeometry(QRect(place.topLeft(), QSize(size.width, size.height)));
    const QImage picture = monochrome(panel_->Picture());
    panel_->SetPrintLook(false);
    panel_->setGeometry(place);

    QPainter painter;
    // If the painter cannot start, nothing is printed; for a PDF, PrintToPdf then finds no file.
    if (!painter.begin(&printer)) return;
    const PrintSize area = printedPictureSize(pageWidth, pageHeight);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPointSize(10);
    painter.setFont(title);
    painter.setPen(Qt::black);
    // The title sits in the band above the picture, bottom-aligned, ending 40 units above where
    // the picture starts.
    painter.drawText(QRect(kPrintOffset, 0, area.width, kPrintOffset - 40), Qt::AlignLeft | Qt::AlignBottom,
                     windowTitle());
    painter.drawImage(QRect(kPrintOffset, kPrintOffset, area.width, area.height), picture);
    painter.end();
}

}  // namespace tessaro::charting
