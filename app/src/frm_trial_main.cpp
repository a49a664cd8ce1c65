// TfrmTrialMain: construction, start-up, close, the widths and the menu commands. The tree is in
// frm_trial_main_tree.cpp, the grids, search and filter in frm_trial_main_lists.cpp.
#include "app/frm_trial_main.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_icons.h"
#include "app/frm_ag_info.h"
#include "app/frm_edit_list_name.h"
#include "app/grid_model.h"
#include "app/tree_widget.h"
#include "db/schema.h"
#include "db/tree_file.h"
#include "platform/message_box.h"
#include "platform/window_message.h"

namespace tessaro::app {

namespace {

// Builds an auto-raised 20-pixel icon button with a tooltip, owned by parent.
QToolButton* toolButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// Builds a flat button that drops its menu open on the first click, so a row of these acts as a
// menu bar.
QToolButton* menuButton(QWidget* parent, const char* name, const QString& text, QMenu* menu) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setAutoRaise(true);
    // Hides the drop-down arrow that InstantPopup would otherwise draw beside the text.
    b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    return b;
}

// The hint is set only when not empty. AutoDefault is off so Enter in a field does not press the
// button.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {}) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!hint.isEmpty()) b->setToolTip(hint);
    return b;
}

// The returned action is owned by the menu, and its object name lets it be found by name.
QAction* action(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Builds a read-only grid that selects whole rows one at a time, with the row header hidden. The
// column widths come from the model's column list.
QTableView* gridView(QWidget* parent, const char* name, TGridModel* model) {
    auto* v = new QTableView(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(18);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setMinimumSectionSize(20);
    v->setWordWrap(false);
    v->setAlternatingRowColors(true);
    // The designed widths, widened where the screen's font needs more room for the digits.
    const int digits = v->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12;
    for (std::size_t i = 0; i < model->columns().size(); ++i) {
        const GridColumn& c = model->columns()[i];
        v->setColumnWidth(static_cast<int>(i),
                          std::string_view(c.field) == "WKN" ? std::max(c.width, digits) : c.width);
    }
    v->horizontalHeader()->setStretchLastSection(true);
    return v;
}

// A sunken panel with centred, wrapped text. It is added to no layout, so the caller decides where
// it shows and when it hides.
QFrame* coverPanel(QWidget* parent, const char* name, const QString& text) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(f);
    auto* label = new QLabel(text, f);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    l->addWidget(label);
    return f;
}

}  // namespace

// The start-up runs as soon as the event loop turns. The window stays hidden until the start-up shows
// it, so waiting first (the old 100 ms) only made every start slower.
constexpr int kStartUpDelayMs = 0;

// The panels are all created before the first setFixedWindowWidth and layoutBody, because
// layoutBody places each of them. The database work waits for TimerStartUpTimer.
TfrmTrialMain::TfrmTrialMain(Tdm& dm, Services services, QWidget* parent)
    : QWidget(parent), dm_(dm), services_(std::move(services)), editor_(dm) {
    setObjectName(QStringLiteral("frmTrialMain"));
    setWindowTitle(QStringLiteral("Tessaro"));
    setAttribute(Qt::WA_QuitOnClose, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Must run before addWidget, which needs toolBarMenu to exist.
    buildMenuBar();
    outer->addWidget(toolBarMenu);
    body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    // body is the parent of all four panels; they are placed by hand in layoutBody, not by a
    // layout.
    body->installEventFilter(this);
    outer->addWidget(body, 1);
    buildTreePanel();
    paSpacer = new QWidget(body);
    paSpacer->setObjectName(QStringLiteral("paSpacer"));
    buildMiddlePanel();
    buildRightPanel();

    // The tree-only layout at the right edge of the screen, until the start-up reads the position.
    setFixedWindowWidth(kWidthTreeOnly);
    setMinimumHeight(200);
    resize(kWidthTreeOnly, 620);
    // The top is 0 and the left comes from initialLeft and the screen's usable width; without a
    // primary screen the window is not moved.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(initialLeft(s->availableGeometry().width()), 0);

    TimerStartUp = new QTimer(this);
    TimerStartUp->setObjectName(QStringLiteral("TimerStartUp"));
    TimerStartUp->setSingleShot(true);
    connect(TimerStartUp, &QTimer::timeout, this, &TfrmTrialMain::TimerStartUpTimer);
    // A zero-delay single shot: TimerStartUpTimer runs on the first turn of the event loop, after
    // the constructor returns.
    TimerStartUp->start(kStartUpDelayMs);
    TimerFocus = new QTimer(this);
    TimerFocus->setObjectName(QStringLiteral("TimerFocus"));
    TimerFocus->setSingleShot(true);
    // validNode guards against a focus node that was removed since the timer was started; with no
    // valid node or no chart window nothing is raised.
    connect(TimerFocus, &QTimer::timeout, this, [this] {
        if (ChartWindow* w = windowOf(validNode(focusNode_))) w->BringToFront();
    });

    // Letters and digits typed anywhere in the window open the quick chart's search (key preview).
    qApp->installEventFilter(this);
    // Marks construction done; the widgets above exist from here on.
    built_ = true;
    layoutBody();
}

TfrmTrialMain::~TfrmTrialMain() {
    // Undoes the application-wide filter installed in the constructor.
    qApp->removeEventFilter(this);
    // FormDestroy: top to TWx, left to TWy.
    if (startedUp_ && dm_.TablesOpen()) (void)dm_.SaveMainWindowTopLeft(y(), x());
}

// The menus are QMenus behind flat buttons in a plain widget strip, with Datei, Ansicht and Extras
// on the left and help, tree and collapse buttons pushed to the right.
void TfrmTrialMain::buildMenuBar() {
    toolBarMenu = new QWidget(this);
    toolBarMenu->setObjectName(QStringLiteral("toolBarMenu"));
    auto* l = new QHBoxLayout(toolBarMenu);
    l->setContentsMargins(2, 1, 2, 1);
    l->setSpacing(0);

    auto* datei = new QMenu(this);
    datei->setObjectName(QStringLiteral("menDatei"));
    menDesktopSpeichern = action(datei, "menDesktopSpeichern", QStringLiteral("Desktop speichern ..."));
    datei->addSeparator();
    menImport = action(datei, "menImport", QStringLiteral("Import ..."));
    menEinstellungen = action(datei, "menEinstellungen", QStringLiteral("Einstellungen ..."));
    datei->addSeparator();
    menBeenden = action(datei, "menBeenden", QStringLiteral("Beenden"));

    auto* ansicht = new QMenu(this);
    ansicht->setObjectName(QStringLiteral("menAnsicht"));
    // The view entries are all disabled; only the standard one is shown as checked.
    QAction* standard = action(ansicht, "menStandardAnsicht", QStringLiteral("Standard-Ansicht"));
    standard->setCheckable(true);
    standard->setChecked(true);
    standard->setEnabled(false);
    // Adds "Ansicht 1" to "Ansicht 3" with object names menAnsicht1 to menAnsicht3, all disabled
    // and not stored in members.
    for (int i = 1; i <= 3; ++i)
        action(ansicht, ("menAnsicht" + std::to_string(i)).c_str(), QStringLiteral("Ansicht %1").arg(i))
            ->setEnabled(false);

    auto* extras = new QMenu(this);
    extras->setObjectName(QStringLiteral("menExtras"));
    menModellTesten = action(extras, "menModellTesten", QStringLiteral("Modell testen ..."));
    extras->addSeparator();
    // Four disabled entries whose actions are kept only by the menu.
    for (auto [name, text] :
         {std::pair{"menBenutzerAnmelden", "Benutzer anmelden"}, std::pair{"menBenutzer", "Benutzer..."},
          std::pair{"menDepot", "Depot"}, std::pair{"menObjekte", "Objekte"}})
        action(extras, name, QString::fromLatin1(text))->setEnabled(false);

    menuHilfe = new QMenu(this);
    menuHilfe->setObjectName(QStringLiteral("menuHilfe"));
    menHilfe = action(menuHilfe, "menHilfe", QStringLiteral("Hilfe"));
    menGlossar = action(menuHilfe, "menGlossar", QStringLiteral("Glossar"));
    menuHilfe->addSeparator();
    menBulletin = action(menuHilfe, "menBulletin", QStringLiteral("Neuigkeuten / Kontakt"));
    menKursabo = action(menuHilfe, "menKursabo", QStringLiteral("Kostenloses Kursabo"));
    menuHilfe->addSeparator();
    menInfoDatenbank = action(menuHilfe, "menInfoDatenbank", QStringLiteral("Info Datenbank"));

    btnMenuDatei = menuButton(toolBarMenu, "btnMenuDatei", QStringLiteral("Datei"), datei);
    btnMenuAnsicht = menuButton(toolBarMenu, "btnMenuAnsicht", QStringLiteral("Ansicht"), ansicht);
    btnMenuExtras = menuButton(toolBarMenu, "btnMenuExtras", QStringLiteral("Extras"), extras);
    btnHelpMenu = toolButton(toolBarMenu, "btnHelpMenu", appIcon(AppIcon::Help), QStringLiteral("Hilfe"));
    tbShowTree = toolButton(toolBarMenu, "tbShowTree", appIcon(AppIcon::TreeHide),
                            QStringLiteral("Nur Inhalt anzeigen"));
    tbShowHide = toolButton(toolBarMenu, "tbShowHide", appIcon(AppIcon::Collapse),
                            QStringLiteral("Fenster einklappen"));
    for (QToolButton* b : {btnMenuDatei, btnMenuAnsicht, btnMenuExtras}) l->addWidget(b);
    l->addStretch(1);
    for (QToolButton* b : {btnHelpMenu, tbShowTree, tbShowHide}) {
        b->setIconSize(QSize(16, 16));
        l->addWidget(b);
    }
    // Enabled and disabled again by btnListShowClick and tbShowHideClick as the window changes
    // width.
    tbShowTree->setEnabled(false);

    // Opens the desktop help page, then lowers the window so the help is not hidden behind it.
    connect(menDesktopSpeichern, &QAction::triggered, this, [this] {
        help(help::kDesktop);
        lower();
    });
    connect(menImport, &QAction::triggered, this, &TfrmTrialMain::menImportClick);
    connect(menEinstellungen, &QAction::triggered, this, [this] {
        if (services_.showSettings) services_.showSettings();
    });
    connect(menBeenden, &QAction::triggered, this, &TfrmTrialMain::Terminate);
    connect(menModellTesten, &QAction::triggered, this, &TfrmTrialMain::menModellTestenClick);
    connect(menHilfe, &QAction::triggered, this, [this] { help(help::kHelp); });
    connect(menGlossar, &QAction::triggered, this, [this] { help(help::kGlossary); });
    connect(menKursabo, &QAction::triggered, this, [this] { help(help::kFreeSubscription); });
    // The bulletin file lies in NetImpDir; whether the program could be started is ignored.
    connect(menBulletin, &QAction::triggered, this, [this] {
        (void)startProgram(services_.findProgram, "Bulletin", {dm_.NetImpDir + "bulletin.rtf"});
    });
    connect(menInfoDatenbank, &QAction::triggered, this, &TfrmTrialMain::menInfoDatenbankClick);
    connect(btnHelpMenu, &QToolButton::clicked, this, &TfrmTrialMain::showHelpMenu);
    connect(tbShowHide, &QToolButton::clicked, this, &TfrmTrialMain::tbShowHideClick);
    connect(tbShowTree, &QToolButton::clicked, this, &TfrmTrialMain::tbShowTreeClick);
}

// The left panel holds the list tree, a strip with list and window-mode buttons, a floating edit
// strip, a context menu and the start-up cover.
void TfrmTrialMain::buildTreePanel() {
    paLeft = new QWidget(body);
    paLeft->setObjectName(QStringLiteral("paLeft"));
    paLeft->installEventFilter(this);
    auto* v = new QVBoxLayout(paLeft);
    v->setContentsMargins(2, 2, 0, 2);
    v->setSpacing(2);
    WKNListTree = new QTreeWidget(paLeft);
    WKNListTree->setObjectName(QStringLiteral("WKNListTree"));
    setUpTreeWidget(*WKNListTree);
    WKNListTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Like the pick window, presses on the tree are caught on its viewport.
    WKNListTree->viewport()->installEventFilter(this);
    v->addWidget(WKNListTree, 1);

    auto* strip = new QWidget(paLeft);
    strip->setObjectName(QStringLiteral("paTreeButtons"));
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    btnListShow =
        toolButton(strip, "btnListShow", appIcon(AppIcon::ListShow), QStringLiteral("Liste anzeigen"));
    btnListEdit =
        toolButton(strip, "btnListEdit", appIcon(AppIcon::ListEdit), QStringLiteral("Liste bearbeiten"));
    btnListEdit->setCheckable(true);
    btnListEdit->setEnabled(false);
    btnEinFenster = toolButton(strip, "btnEinFenster", appIcon(AppIcon::OneWindow),
                               QStringLiteral("Charts in aktuellem Fenster anzeigen"));
    btnManyFenster = toolButton(strip, "btnManyFenster", appIcon(AppIcon::ManyWindows),
                                QStringLiteral("Charts in neuem Fenster anzeigen"));
    // The group makes the one-window and many-windows modes exclusive, with one window as the
    // default.
    auto* modes = new QButtonGroup(this);
    for (QToolButton* b : {btnEinFenster, btnManyFenster}) {
        b->setCheckable(true);
        modes->addButton(b);
    }
    btnEinFenster->setChecked(true);
    h->addWidget(btnListShow);
    h->addWidget(btnListEdit);
    h->addStretch(1);
    h->addWidget(btnEinFenster);
    h->addWidget(btnManyFenster);
    v->addWidget(strip);

    // The tool strip floats over the tree's right edge.
    toolBarTreeEdit = new QFrame(paLeft);
    toolBarTreeEdit->setObjectName(QStringLiteral("toolBarTreeEdit"));
    auto* tv = new QVBoxLayout(toolBarTreeEdit);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    btnNeuRubric = toolButton(toolBarTreeEdit, "btnNeuRubric", appIcon(AppIcon::NewRubric),
                              QStringLiteral("Neue Rubrik"));
    btnNeuWPList = toolButton(toolBarTreeEdit, "btnNeuWPList", appIcon(AppIcon::NewList),
                              QStringLiteral("Neue Wertpapierliste"));
    btnDelRubric = toolButton(toolBarTreeEdit, "btnDelRubric", appIcon(AppIcon::DelRubric),
                              QStringLiteral("Rubrik entfernen"));
    btnDelWPList = toolButton(toolBarTreeEdit, "btnDelWPList", appIcon(AppIcon::DelList),
                              QStringLiteral("Wertpapierliste entfernen"));
    btnHelpTree = toolButton(toolBarTreeEdit, "btnHelpTree", appIcon(AppIcon::Help), QStringLiteral("Hilfe"));
    for (QToolButton* b : {btnNeuRubric, btnNeuWPList, btnDelRubric, btnDelWPList, btnHelpTree})
        tv->addWidget(b);
    // The edit buttons start disabled; the matching context-menu entries are disabled below in the
    // same way.
    for (QToolButton* b : {btnNeuRubric, btnNeuWPList, btnDelRubric, btnDelWPList}) b->setEnabled(false);
    toolBarTreeEdit->adjustSize();

    popUpTreeEdit = new QMenu(this);
    popUpTreeEdit->setObjectName(QStringLiteral("popUpTreeEdit"));
    menNeuRubric = action(popUpTreeEdit, "menNeuRubric", QStringLiteral("Neue Rubrik"));
    menNeuWertpapierliste =
        action(popUpTreeEdit, "menNeuWertpapierliste", QStringLiteral("Neue Wertpapierliste"));
    popUpTreeEdit->addSeparator();
    menDelRubric = action(popUpTreeEdit, "menDelRubric", QStringLiteral("Rubrik entfernen"));
    menDelWertpapierliste =
        action(popUpTreeEdit, "menDelWertpapierliste", QStringLiteral("Wertpapierliste entfernen"));
    popUpTreeEdit->addSeparator();
    menBaumBearbeiten = action(popUpTreeEdit, "menBaumBearbeiten", QStringLiteral("Baum bearbeiten"));
    menBaumBearbeiten->setEnabled(false);
    popUpTreeEdit->addSeparator();
    menHelpPopUpEditTree = action(popUpTreeEdit, "menHelpPopUpEditTree", QStringLiteral("Hilfe"));
    for (QAction* a : {menNeuRubric, menNeuWertpapierliste, menDelRubric, menDelWertpapierliste})
        a->setEnabled(false);

    // Covers the tree until TimerStartUpTimer hides it after the server connection attempt.
    paInitMessage = coverPanel(paLeft, "paInitMessage", QStringLiteral("Initiere Server ..."));

    connect(btnNeuRubric, &QToolButton::clicked, this, &TfrmTrialMain::cmdNeuRubric);
    connect(menNeuRubric, &QAction::triggered, this, &TfrmTrialMain::cmdNeuRubric);
    connect(btnNeuWPList, &QToolButton::clicked, this, &TfrmTrialMain::cmdNeuAGListe);
    connect(menNeuWertpapierliste, &QAction::triggered, this, &TfrmTrialMain::cmdNeuAGListe);
    connect(btnDelRubric, &QToolButton::clicked, this, &TfrmTrialMain::cmdDelRubrik);
    connect(menDelRubric, &QAction::triggered, this, &TfrmTrialMain::cmdDelRubrik);
    connect(btnDelWPList, &QToolButton::clicked, this, &TfrmTrialMain::cmdDelAGList);
    connect(menDelWertpapierliste, &QAction::triggered, this, &TfrmTrialMain::cmdDelAGList);
    connect(btnHelpTree, &QToolButton::clicked, this, [this] { help(help::kTree); });
    connect(menHelpPopUpEditTree, &QAction::triggered, this, [this] { help(help::kTree); });
    connect(WKNListTree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popUpTreeEdit->popup(WKNListTree->viewport()->mapToGlobal(p)); });
    connect(WKNListTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
        // Copies the widget's expand state into the TreeItem, so the tree model and the widget
        // stay in step.
        if (TreeItem* n = nodeOf(i)) n->expanded = true;
    });
    connect(WKNListTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) {
        if (TreeItem* n = nodeOf(i)) n->expanded = false;
    });
    // Keys that move the selection handle the node like a click, after the tree's change delay.
    connect(WKNListTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Mouse selection is handled through the viewport filter, so a change only counts when the
        // tree has focus and no mouse button is held.
        if (!item || !WKNListTree->hasFocus() || QApplication::mouseButtons() != Qt::NoButton) return;
        QTimer::singleShot(50, this, [this, item] {
            // Acts only if the item is still current after 50 ms: quick arrow presses select just
            // the last node reached. The captured pointer is only compared, then resolved again
            // through nodeOf.
            if (WKNListTree->currentItem() == item) SelectNode(nodeOf(item));
        });
    });
    connect(btnListShow, &QToolButton::clicked, this, &TfrmTrialMain::btnListShowClick);
    connect(btnListEdit, &QToolButton::clicked, this, &TfrmTrialMain::btnListEditClick);
}

// The middle panel holds the model choice, the edit-button row, the grid of the current list, a
// cover shown when no list is chosen, and the row context menu.
void TfrmTrialMain::buildMiddlePanel() {
    paMiddle = new QWidget(body);
    paMiddle->setObjectName(QStringLiteral("paMiddle"));
    paMiddle->installEventFilter(this);
    auto* v = new QVBoxLayout(paMiddle);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(3);

    cbloModell = new QComboBox(paMiddle);
    cbloModell->setObjectName(QStringLiteral("cbloModell"));
    cbloModell->setToolTip(
        QStringLiteral("Wählen Sie das Modell, das zur Analyse der Liste benutzt werden soll"));
    cbloModell->setMaxVisibleItems(10);
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(QStringLiteral("Modell"), paMiddle));
    modelRow->addWidget(cbloModell, 1);
    v->addLayout(modelRow);

    paEditWKNListe = new QWidget(paMiddle);
    paEditWKNListe->setObjectName(QStringLiteral("paEditWKNListe"));
    auto* e = new QHBoxLayout(paEditWKNListe);
    e->setContentsMargins(0, 0, 0, 0);
    e->setSpacing(2);
    btnShowWKNSelectionList = pushButton(paEditWKNListe, "btnShowWKNSelectionList", QStringLiteral(" Neu"),
                                         QStringLiteral("Neues Wertpapier für Liste suchen"));
    btnDelFromList = pushButton(paEditWKNListe, "btnDelFromList", QStringLiteral(" Entfernen  "),
                                QStringLiteral("Markiertes Wertpapier aus Liste entfernen"));
    btnDeleteAll = pushButton(paEditWKNListe, "btnDeleteAll", QStringLiteral("Alle entfernen"));
    btnExpand = pushButton(paEditWKNListe, "btnExpand", QStringLiteral(">>"),
                           QStringLiteral("Liste aller Wertpapiere anzeigen"));
    btnExpand->setFixedWidth(30);
    for (QPushButton* b : {btnShowWKNSelectionList, btnDelFromList, btnDeleteAll}) e->addWidget(b);
    e->addStretch(1);
    e->addWidget(btnExpand);
    btnDelFromList->setEnabled(false);
    // Shown only in edit mode, by btnListEditClick, and hidden again by endEditMode.
    paEditWKNListe->hide();
    v->addWidget(paEditWKNListe);

    // Each column gives field, title, designed width and optionally alignment; gridView may widen
    // the WKN column.
    listModel_ = new TGridModel({{"WKN", QStringLiteral("WKN"), 50, Qt::AlignCenter},
                                 {"loName", QStringLiteral("Name"), 146},
                                 {"loPlatz", QStringLiteral("Platz"), 35}},
                                this);
    grdWKNListe = gridView(paMiddle, "grdWKNListe", listModel_);
    grdWKNListe->setContextMenuPolicy(Qt::CustomContextMenu);
    grdWKNListe->installEventFilter(this);
    v->addWidget(grdWKNListe, 1);

    paMiddle_Blank = coverPanel(paMiddle, "paMiddle_Blank",
                                QStringLiteral("Bitte wählen Sie eine \n Wertpapierliste aus."));

    popupWKNContext = new QMenu(this);
    popupWKNContext->setObjectName(QStringLiteral("popupWKNContext"));
    menLimitUeberwachen = action(popupWKNContext, "menLimitUeberwachen", QStringLiteral("Limit überwachen"));
    menInfoWertpapier = action(popupWKNContext, "menInfoWertpapier", QStringLiteral("Info Wertpapier"));
    popupWKNContext->addSeparator();
    menHilfeWKN = action(popupWKNContext, "menHilfeWKN", QStringLiteral("Hilfe"));
    pupPlatz = new QMenu(this);
    pupPlatz->setObjectName(QStringLiteral("pupPlatz"));

    // activated fires only on a user choice, so setting the index in code does not call
    // cbloModellCloseUp.
    connect(cbloModell, qOverload<int>(&QComboBox::activated), this, &TfrmTrialMain::cbloModellCloseUp);
    connect(btnShowWKNSelectionList, &QPushButton::clicked, this, &TfrmTrialMain::openSecuritySearch);
    connect(btnDelFromList, &QPushButton::clicked, this, &TfrmTrialMain::DelWKNFromList);
    connect(btnDeleteAll, &QPushButton::clicked, this, &TfrmTrialMain::btnDeleteAllClick);
    connect(btnExpand, &QPushButton::clicked, this, &TfrmTrialMain::btnExpandClick);
    connect(grdWKNListe, &QTableView::clicked, this,
            [this](const QModelIndex& i) { listGridRowChosen(i.row()); });
    connect(grdWKNListe->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmTrialMain::listGridTitleClick);
    connect(grdWKNListe, &QTableView::customContextMenuRequested, this, &TfrmTrialMain::listContextMenu);
    // Limits are watched by the limits window, which this program does not have yet.
    menLimitUeberwachen->setEnabled(false);
    connect(menInfoWertpapier, &QAction::triggered, this, [this] {
        // agInfo_ exists only after start-up, and a list id of 0 means no list is shown; the
        // current table row is the one shown.
        if (!agInfo_ || currentListId_ == 0 || dm_.T().tblListenWKN.isEmpty()) return;
        showSecurityInfoOfRow();
    });
}

// Hands the info window the list table's current row, so callers must position that table first:
// the grid's row-change handler and the locate in ShowSecurityInfo do this.
void TfrmTrialMain::showSecurityInfoOfRow() {
    agInfo_->SetListCursor(&dm_.T().tblListenWKN);
    agInfo_->show();
    agInfo_->activateWindow();
}

// Works only for the list shown right now. The locate moves the table to the security; if it is
// not in the list, nothing is shown.
void TfrmTrialMain::ShowSecurityInfo(std::int32_t listId, std::int32_t wkn) {
    if (!agInfo_ || listId == 0 || listId != currentListId_) return;
    if (!dm_.T().tblListenWKN.locate("WKN", {wkn})) return;
    showSecurityInfoOfRow();
}

// The right panel holds the grid of all securities, the add buttons, the WKN and name search, the
// filter and the collapse button. It is visible only at the widest window width.
void TfrmTrialMain::buildRightPanel() {
    paRight_WKN = new QWidget(body);
    paRight_WKN->setObjectName(QStringLiteral("paRight_WKN"));
    auto* h = new QHBoxLayout(paRight_WKN);
    h->setContentsMargins(6, 2, 4, 2);
    h->setSpacing(6);

    allModel_ = new TGridModel(
        {{"WKN", QStringLiteral("WKN"), 55, Qt::AlignCenter}, {"Name", QStringLiteral("Name"), 112}}, this);
    grdAllWKN = gridView(paRight_WKN, "grdAllWKN", allModel_);
    // Fixed to both columns plus a scrollbar and 4 pixels of frame: with WKN at 55, Name at 112
    // and a 16-pixel scrollbar, 187.
    grdAllWKN->setFixedWidth(grdAllWKN->columnWidth(0) + grdAllWKN->columnWidth(1) +
                             grdAllWKN->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    h->addWidget(grdAllWKN);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    btnSelToList = pushButton(paRight_WKN, "btnSelToList", QStringLiteral("<  Zur Liste"),
                              QStringLiteral("Ausgewähltes Wertpapier zur Liste"));
    btnAllToList = pushButton(paRight_WKN, "btnAllToList", QStringLiteral("<<  Alle zur Liste"),
                              QStringLiteral("Alle zur Liste"));
    right->addWidget(btnSelToList);
    right->addWidget(btnAllToList);

    auto* search = new QGroupBox(QStringLiteral("Suchen"), paRight_WKN);
    auto* sg = new QGridLayout(search);
    sg->setContentsMargins(6, 4, 6, 6);
    edtWKN = new QLineEdit(search);
    edtWKN->setObjectName(QStringLiteral("edtWKN"));
    edtWKN->setToolTip(QStringLiteral("Geben Sie eine gültige WKN ein"));
    edtWKN->setMaxLength(kMaxWknChars);
    edtName = new QLineEdit(search);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setToolTip(QStringLiteral("Geben Sie einen Firmennamenein"));
    sg->addWidget(new QLabel(QStringLiteral("WKN"), search), 0, 0);
    sg->addWidget(edtWKN, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("Name"), search), 1, 0);
    sg->addWidget(edtName, 1, 1);
    right->addWidget(search);

    auto* filter = new QGroupBox(QStringLiteral("Filter"), paRight_WKN);
    auto* fv = new QVBoxLayout(filter);
    fv->setContentsMargins(6, 4, 6, 6);
    auto* onOff = new QHBoxLayout;
    rbFilterEIN = new QRadioButton(QStringLiteral("EIN"), filter);
    rbFilterEIN->setObjectName(QStringLiteral("rbFilterEIN"));
    rbFilterAUS = new QRadioButton(QStringLiteral("AUS"), filter);
    rbFilterAUS->setObjectName(QStringLiteral("rbFilterAUS"));
    rbFilterAUS->setChecked(true);
    onOff->addWidget(rbFilterEIN);
    onOff->addWidget(rbFilterAUS);
    onOff->addStretch(1);
    fv->addLayout(onOff);
    cbSelectFiltArt = new QComboBox(filter);
    cbSelectFiltArt->setObjectName(QStringLiteral("cbSelectFiltArt"));
    // The combo order Index, Branche, Land is the index that filterKindChanged receives; start-up
    // calls it with 0.
    for (FilterKind k : {FilterKind::Index, FilterKind::Branche, FilterKind::Land})
        cbSelectFiltArt->addItem(QString::fromLatin1(filterKindItem(k)));
    fv->addWidget(cbSelectFiltArt);
    kennzModel_ = new TGridModel({{"Name", QStringLiteral("Name"), 120}}, this);
    grdKennz = gridView(filter, "grdKennz", kennzModel_);
    grdKennz->installEventFilter(this);
    fv->addWidget(grdKennz, 1);
    // Both stay hidden while the filter is off.
    cbSelectFiltArt->hide();
    grdKennz->hide();
    right->addWidget(filter, 1);

    auto* bottom = new QHBoxLayout;
    btnCollaps = pushButton(paRight_WKN, "btnCollaps", QStringLiteral("<<"),
                            QStringLiteral("Liste aller Wertpapiere nicht anzeigen"));
    btnCollaps->setFixedWidth(30);
    bottom->addStretch(1);
    bottom->addWidget(btnCollaps);
    right->addLayout(bottom);
    h->addLayout(right, 1);

    edtWKN->installEventFilter(this);
    edtName->installEventFilter(this);
    connect(btnSelToList, &QPushButton::clicked, this, &TfrmTrialMain::addSelectedSecurity);
    connect(grdAllWKN, &QTableView::doubleClicked, this, &TfrmTrialMain::addSelectedSecurity);
    connect(btnAllToList, &QPushButton::clicked, this, &TfrmTrialMain::btnAllToListxClick);
    connect(btnCollaps, &QPushButton::clicked, this, &TfrmTrialMain::btnCollapsClick);
    connect(edtWKN, &QLineEdit::textChanged, this, &TfrmTrialMain::edtWKNChange);
    connect(edtName, &QLineEdit::textChanged, this, &TfrmTrialMain::edtNameChange);
    connect(rbFilterEIN, &QRadioButton::clicked, this, [this] { filterOn(true); });
    connect(rbFilterAUS, &QRadioButton::clicked, this, [this] { filterOn(false); });
    connect(cbSelectFiltArt, qOverload<int>(&QComboBox::activated), this, &TfrmTrialMain::filterKindChanged);
    connect(grdKennz, &QTableView::clicked, this, &TfrmTrialMain::grdKennzChosen);
    connect(grdAllWKN->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmTrialMain::allGridTitleClick);
    // Keeps the table cursor on the selected grid row. Record numbers start at 1, so row 0 is
    // record 1.
    connect(grdAllWKN->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && dm_.TablesOpen())
                    (void)dm_.T().tblWKNStamm.setRecNo(current.row() + 1);
            });
    connect(grdWKNListe->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && dm_.TablesOpen())
                    (void)dm_.T().tblListenWKN.setRecNo(current.row() + 1);
            });
}

// Places the panels side by side from the left: tree, spacer, middle, right. The fixed window
// width decides how many are visible; panels past the right edge are simply outside the window. A
// tree width of 0 hides the tree, and the rest move left.
void TfrmTrialMain::layoutBody() {
    const int h = body->height();
    int x = 0;
    paLeft->setGeometry(x, 0, treeWidth_, h);
    paLeft->setVisible(treeWidth_ > 0);
    x += treeWidth_;
    paSpacer->setGeometry(x, 0, spacerWidth_, h);
    x += spacerWidth_;
    paMiddle->setGeometry(x, 0, kMiddleWidth, h);
    x += kMiddleWidth;
    paRight_WKN->setGeometry(x, 0, kWidthWithAll - kWidthWithList, h);
}

void TfrmTrialMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBody();
}

// Equal minimum and maximum fix the width while the height stays free.
void TfrmTrialMain::setFixedWindowWidth(int width) {
    setMinimumWidth(width);
    setMaximumWidth(width);
    resize(width, height());
}

// ---------------------------------------------------------------------------------------------------
// Start-up

void TfrmTrialMain::TimerStartUpTimer() {
    // Stops the single-shot timer so it does not run a second time.
    TimerStartUp->stop();
    // Without a connectServer service the program counts as not connected.
    connected_ = services_.connectServer ? services_.connectServer() : false;
    paInitMessage->hide();
    if (!dm_.InitDatabase()) return;  // the program has been stopped

    // The pair holds top first, then left, so the window moves to (left, top).
    if (auto pos = dm_.MainWindowTopLeft()) move(pos->second, pos->first);
    show();
    if (services_.closeSplash) services_.closeSplash();

    // The steps depend on each other: list 0 is shown before the tree is read, special nodes are
    // looked up in the restored tree, and the filter and grids are filled after that.
    TListEditor& ed = editor_;
    ed.ShowList(0);
    restoreTree();
    special_ = tree_.findSpecialNodes();
    filterKindChanged(0);
    reloadAllGrid();
    fillModels();

    // The windows that live until the end. The limits window comes with the limit monitoring.
    if (services_.makeQuickSearch) quick_ = services_.makeQuickSearch(*this);
    editListName_ = new TfrmEditListName(this);
    // The info window asks back for the current tree through the callback and uses the same help
    // service.
    agInfo_ = new TfrmAGInfo(dm_, {[this] { return CurrentTree(); }, services_.showHelp}, this);

    // Set only here. If InitDatabase failed, closeEvent accepts at once and the destructor saves
    // no position.
    startedUp_ = true;
    if (connected_) {
        // Without a connection the user gets the no-server message instead of the limit check.
        LimitCheck();
    } else {
        (void)messageBox("", kNoServerText, MsgIcon::None);
    }
}

void TfrmTrialMain::LimitCheck() {
    // The limits window (limit monitoring) is not part of this program yet, so there are no limits to
    // check: this call does nothing until that window exists and takes it over.
}

// There are three cases. A readable file replaces the tree and sets treeChanged_, so it is saved
// again at close. An unreadable file is set aside and the default tree takes its place. No file,
// or an error while checking for it, builds the default tree. In every case the widget is then
// filled and the top node is selected.
void TfrmTrialMain::restoreTree() {
    const std::string path = dm_.UserDir + std::string(db::kTreeFileName);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        db::TreeFile file;
        std::string error;
        if (db::ok(db::readTreeFile(path, file, error))) {
            tree_.assign(file);
            treeChanged_ = true;
        } else {
            // A damaged file is kept beside the new default tree, and the lists stay in the tables:
            // nothing the user made is thrown away because a file could not be read.
            const std::string kept = path + ".defekt";
            // The error goes into ec, so a failed rename does not throw and the message below is
            // still shown.
            std::filesystem::rename(path, kept, ec);
            (void)messageBox("",
                             "Die Datei " + path + " ist beschädigt und wurde als\n" + kept +
                                 " aufbewahrt.\n\nDer Listenbaum wird neu angelegt.",
                             MsgIcon::Warning);
            tree_.assign(db::defaultTree());
            // The four special list ids get an empty layout where they have none, so the default
            // tree finds them.
            for (int id : {db::kLimitListAll, db::kLimitListRisen, db::kLimitListFallen, db::kQuickListId})
                if (!editor_.HasLayout(id)) (void)editor_.CreateListLayout(id, "", "");
            saveTree();
        }
    } else {
        buildDefaultTree();
    }
    fillTreeWidget(*WKNListTree, tree_);
    if (TreeItem* top = tree_.top()) {
        selectInTree(top);
        SelectNode(top);
    }
}

void TfrmTrialMain::buildDefaultTree() {
    (void)editor_.ResetForDefaultTree();
    tree_.assign(db::defaultTree());
    saveTree();
}

void TfrmTrialMain::saveTree() {
    const std::string path = dm_.UserDir + std::string(db::kTreeFileName);
    // A failed write only warns; the tree stays in memory.
    if (!db::ok(db::writeTreeFile(path, tree_.toFile())))
        (void)messageBox("", "Die Datei " + path + " kann nicht geschrieben werden.", MsgIcon::Warning);
}

// ---------------------------------------------------------------------------------------------------
// Close

int TfrmTrialMain::OpenChartWindows() const {
    // A node with non-null data has a chart window open, so the count is the number of open chart
    // windows.
    int n = 0;
    tree_.forEach([&](TreeItem& i) { n += i.data != nullptr ? 1 : 0; });
    return n;
}

bool TfrmTrialMain::closeChartWindows() {
    // The nodes are collected first, because closing a window can change the tree's nodes while it
    // is walked.
    std::vector<TreeItem*> open;
    tree_.forEach([&](TreeItem& i) {
        if (i.data) open.push_back(&i);
    });
    for (TreeItem* n : open) {
        if (!n->data) continue;  // closed meanwhile
        // The image shows the chart as closed before the window closes.
        setImage(n, images::chartClosed(n->image, true));
        static_cast<ChartWindow*>(n->data)->CloseWindow();
    }
    // True means at least one chart window was told to close.
    return !open.empty();
}

// Before saving, each list node gets the image for its number of securities, or the missing-layout
// image when the editor has no layout for it. The limits node is saved collapsed if it is still in
// the tree.
void TfrmTrialMain::settleTreeForClose() {
    tree_.forEach([&](TreeItem& n) {
        if (!n.isList()) return;
        if (editor_.HasLayout(n.state))
            n.image = images::atProgramClose(n.image, editor_.AnzWP(n.state));
        else
            n.image = db::kImageMissingLayout;
    });
    if (special_.limits && tree_.contains(special_.limits)) special_.limits->expanded = false;
}

void TfrmTrialMain::closeEvent(QCloseEvent* event) {
    if (!startedUp_) {
        event->accept();
        return;
    }
    // Open chart windows go first; the main window stays open this time.
    if (closeChartWindows()) {
        // Ignoring keeps the main window open while its chart windows close.
        event->ignore();
        return;
    }
    // The tree is written only when it changed and the tables are open, after the list images are
    // settled.
    if (treeChanged_ && dm_.TablesOpen()) {
        settleTreeForClose();
        saveTree();
    }
    if (services_.disconnectServer) services_.disconnectServer();
    connected_ = false;
    // The info window is only closed here; it stays a child of this window.
    if (agInfo_) agInfo_->close();
    event->accept();
}

void TfrmTrialMain::Terminate() {
    terminating_ = true;
    // close() returns true once the close was accepted. terminating_ stays set so the closing
    // chart windows can finish the shutdown.
    if (close()) return;
    // Chart windows are closing; the last one's ChartWindowClosed closes the main window.
}

// ---------------------------------------------------------------------------------------------------
// Widths and modes

void TfrmTrialMain::btnListShowClick() {
    // Falls back to 1280 pixels when the window has no screen.
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 1280;
    // The width decides the direction. At or below kListShownAbove the window widens to show the
    // list and remembers its left edge; above it, it ends edit mode, returns to that left edge and
    // shrinks to the tree.
    if (width() <= kListShownAbove) {
        rememberedLeft_ = x();
        setFixedWindowWidth(kWidthWithList);
        grdWKNListe->setFocus();
        tbShowTree->setEnabled(false);
        btnListShow->setToolTip(QStringLiteral("Inhalt nicht anzeigen"));
        // leftForListWidth picks a left edge for the wider window from the old left and the screen
        // width.
        move(leftForListWidth(x(), kWidthWithList, screenWidth), y());
    } else {
        endEditMode();
        move(rememberedLeft_, y());
        paEditWKNListe->hide();
        setFixedWindowWidth(kWidthTreeOnly);
        btnListShow->setToolTip(QStringLiteral("Liste Inhalt anzeigen"));
        btnListEdit->setChecked(false);
        tbShowTree->setEnabled(true);
    }
}

void TfrmTrialMain::btnListEditClick() {
    // A second press ends edit mode; if the full list of all securities is open, the window falls
    // back to list width and its remembered left edge.
    if (editMode_) {
        endEditMode();
        if (width() > kWidthWithList) {
            btnExpand->setEnabled(true);
            move(rememberedLeft_, y());
            setFixedWindowWidth(kWidthWithList);
        }
        return;
    }
    editMode_ = true;
    btnListEdit->setToolTip(QStringLiteral("Liste bearbeiten ausschalten"));
    btnListEdit->setChecked(true);
    // The list must be shown before it can be edited, so a narrow window is widened first.
    if (width() < kListShownAbove) btnListShowClick();
    paEditWKNListe->show();
    btnSelToList->show();
    btnAllToList->show();
    btnExpand->setEnabled(true);
}

void TfrmTrialMain::endEditMode() {
    // Returns early outside edit mode, so it can be called from any width change.
    if (!editMode_) return;
    editMode_ = false;
    btnListEdit->setToolTip(QStringLiteral("Liste bearbeiten"));
    btnListEdit->setChecked(false);
    paEditWKNListe->hide();
    btnSelToList->hide();
    btnAllToList->hide();
}

void TfrmTrialMain::btnExpandClick() {
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 1280;
    // The left edge is remembered before widening, so btnCollapsClick can return there; it
    // overwrites the value stored by btnListShowClick.
    rememberedLeft_ = x();
    btnExpand->setEnabled(false);
    setFixedWindowWidth(kWidthWithAll);
    move(leftForAllWidth(x(), screenWidth), y());
}

void TfrmTrialMain::btnCollapsClick() {
    btnExpand->setEnabled(true);
    setFixedWindowWidth(kWidthWithList);
    move(rememberedLeft_, y());
}

void TfrmTrialMain::tbShowHideClick() {
    // client is the current window height; the collapse happens only above kCollapsedAbove and
    // when not already collapsed.
    const int client = height();
    if (client > kCollapsedAbove && !collapsed_) {
        rememberedClientHeight_ = client;
        rememberedWidth_ = width();
        collapsed_ = true;
        // Collapsing fixes the height to the menu strip and the width to tree-only, after saving
        // both, so unfolding can restore them.
        setFixedHeight(toolBarMenu->sizeHint().height());
        setFixedWindowWidth(kWidthTreeOnly);
        tbShowTree->setEnabled(false);
        tbShowHide->setIcon(appIcon(AppIcon::Unfold));
        tbShowHide->setToolTip(QStringLiteral("Fenster aufklappen"));
    } else {
        collapsed_ = false;
        // Lifts the fixed height again, with the same 200-pixel minimum the constructor sets.
        setMinimumHeight(200);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWindowWidth(rememberedWidth_);
        resize(width(), rememberedClientHeight_);
        tbShowTree->setEnabled(true);
        tbShowHide->setIcon(appIcon(AppIcon::Collapse));
        tbShowHide->setToolTip(QStringLiteral("Fenster einklappen"));
    }
}

void TfrmTrialMain::tbShowTreeClick() {
    // Hiding the tree sets the tree and spacer widths to 0, so layoutBody moves the middle panel
    // to the left edge; the window's width is not changed here.
    if (treeShown_) {
        if (editMode_) {
            endEditMode();
            move(rememberedLeft_, y());
        }
        rememberedWidth_ = width();
        treeShown_ = false;
        treeWidth_ = 0;
        spacerWidth_ = 0;
        tbShowTree->setToolTip(QStringLiteral("Nur Rubriken anzeigen"));
    } else {
        treeShown_ = true;
        treeWidth_ = kTreePanelWidth;
        spacerWidth_ = kSpacerWidthAgain;
        tbShowTree->setToolTip(QStringLiteral("Nur Inhalt anzeigen"));
    }
    layoutBody();
}

// ---------------------------------------------------------------------------------------------------
// Menu commands

void TfrmTrialMain::help(int context) {
    // Without a help service, help requests do nothing.
    if (services_.showHelp) services_.showHelp(context);
}

void TfrmTrialMain::showHelpMenu() {
    const QPoint mouse = QCursor::pos();
    // helpMenuPosition gets the cursor and the full screen width and returns where the menu opens.
    const int screenWidth = screen() ? screen()->geometry().width() : 1280;
    const MenuPoint at = helpMenuPosition(mouse.x(), mouse.y(), screenWidth);
    menuHilfe->popup(QPoint(at.x, at.y));
}

void TfrmTrialMain::menImportClick() {
    // The key stays kNoAboKey unless the subscriptions load and a row with ID 0 exists; without a
    // key the user sees the no-subscription help instead of the import.
    std::string key = kNoAboKey;
    if (dm_.LoadAbos())
        if (auto row = dm_.mdAbos.locate("ID", {0})) key = dm_.mdAbos.value(*row, "Key").asString();
    if (key == kNoAboKey) {
        help(help::kNoSubscription);
        lower();
        return;
    }
    // The window stays minimized while KursFetch runs and is restored after it returns.
    showMinimized();
    (void)runProgramAndWait(services_.findProgram, "KursFetch", {});
    showNormal();
}

void TfrmTrialMain::menModellTestenClick() {
    // A running model test is the user's already; windows of another program cannot be raised from
    // here, so it is left as it is.
    if (findWindow("TfrmModCheck")) return;
    // The window is lowered only when the program started.
    if (startProgram(services_.findProgram, "ModelCheck", {})) lower();
}

void TfrmTrialMain::menInfoDatenbankClick() {
    DayNumber last = 0;
    // lastUpdateDate reports success with 0; a missing price service or any other result shows the
    // no-server message.
    const bool ok = services_.prices && services_.prices->lastUpdateDate(last) == 0;
    if (!ok) {
        (void)messageBox("Tessaro", kNoServerText, MsgIcon::Warning);
        return;
    }
    (void)messageBox("Tessaro", infoDatabaseText(last), MsgIcon::Information);
}

}  // namespace tessaro::app
