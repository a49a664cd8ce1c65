// TfrmTrialMain: the main window of TSTV0206. Left the list tree WKNListTree (rubrics and securities
// lists), in the middle the securities of the selected list (grdWKNListe) with the edit strip, on the
// right the grid of all securities (grdAllWKN) with search and filter. The window has three fixed
// widths: 216 (tree only), 502 (tree and list), 918 (tree, list and all securities); it can collapse
// to its menu tool bar and hide its tree ("Nur Inhalt anzeigen").
//
// Start-up (TimerStartUpTimer, once the event loop runs): connect to the price server, InitDatabase
// (which may end the program), position from DivUser (top = TWx, left = TWy), show, close the
// launcher's splash, restore or build the tree, find the special nodes, filter kind "Index", create the
// windows that live until the end (quick chart, list name dialog, security information), then the
// limit check, or "Kurs-Server kann nicht gestartet werden!..." without a server (no chart windows
// then).
//
// Close: open chart windows are closed first and the window stays open; otherwise, when the tree was
// loaded from its file or changed, its images are settled, "Limits" is collapsed and "TREE.DAT" is
// written; then the client disconnects. The destructor writes the position to DivUser.
//
// The tree (list_tree.h) is the model; WKNListTree mirrors it. List table work goes through
// TListEditor, rules through main_window_rules.h. Chart windows and the quick chart come through the
// interfaces of chart_windows.h. GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/chart_windows.h"
#include "app/list_editor.h"
#include "app/list_tree.h"
#include "app/main_window_rules.h"
#include "app/program_runner.h"
#include "app/tdm.h"
#include "client/price_server.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QTimer;
class QToolButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro::app {

class TGridModel;
class TfrmAGInfo;
class TfrmEditListName;

class TfrmTrialMain final : public QWidget, public MainWindowLink {
    Q_OBJECT

  public:
    struct Services {
        client::PriceServer* prices = nullptr;   // place menu, "Info Datenbank"
        std::function<bool()> connectServer;     // SrvConnect with the window: true when connected
        std::function<void()> disconnectServer;  // SrvDisconnect
        ChartWindowFactory* charts = nullptr;    // none: no chart windows
        std::function<std::unique_ptr<QuickSearch>(MainWindowLink&)> makeQuickSearch;  // at start
        ProgramFinder findProgram;                  // empty: the suite's findProgram
        std::function<void(int context)> showHelp;  // the installation's help pages
        std::function<void()> closeSplash;          // the launcher's splash
        // The settings dialog, modal (InitDatabase's question and the menu).
        std::function<void()> showSettings;
    };

    TfrmTrialMain(Tdm& dm, Services services, QWidget* parent = nullptr);
    ~TfrmTrialMain() override;

    // ---- start-up ----
    void TimerStartUpTimer();
    // The limit check after a start with the server (does nothing until limit monitoring exists).
    void LimitCheck();
    [[nodiscard]] bool StartedUp() const { return startedUp_; }
    [[nodiscard]] bool Connected() const { return connected_; }

    // ---- tree (MainWindowLink and the commands) ----
    void SelectNode(TreeItem* node);
    void SelectNodeForChart(TreeItem* node) override;
    void ChartWindowClosed(TreeItem* node) override;
    void SelectLimitList(bool rising);
    void cmdNeuRubric();
    void cmdNeuAGListe();
    void cmdDelRubrik();
    void cmdDelAGList();

    // ---- lists ----
    void AddWKNToList(std::int32_t wkn, int platz) override;
    void AddWKNToQuickList(std::int32_t wkn, int platz) override;
    void AddWKNToLimitList(std::int32_t wkn, int platz);
    void DelWKNFromList();
    void SetStartIndex();

    // ---- state for the program and tests ----
    [[nodiscard]] TListTree& Tree() { return tree_; }
    [[nodiscard]] const SpecialNodes& Special() const { return special_; }
    [[nodiscard]] int CurrentListID() const { return currentListId_; }
    [[nodiscard]] TreeItem* ChartNode() const { return chartNode_; }
    [[nodiscard]] bool TreeChanged() const { return treeChanged_; }
    [[nodiscard]] bool EditMode() const { return editMode_; }
    [[nodiscard]] const std::string& FilterText() const { return filterText_; }
    [[nodiscard]] TfrmAGInfo* AGInfo() const { return agInfo_; }
    // The security information of a row of the shown list (a chart window's double click); nothing
    // when the list is not the one shown or the security is not in it.
    void ShowSecurityInfo(std::int32_t listId, std::int32_t wkn);
    [[nodiscard]] TfrmEditListName* EditListName() const { return editListName_; }
    [[nodiscard]] QuickSearch* Quick() const { return quick_.get(); }
    [[nodiscard]] int OpenChartWindows() const;
    // The tree as it stands (for the list picker).
    [[nodiscard]] db::TreeFile CurrentTree() const { return tree_.toFile(); }
    // Ends the program the way "Beenden" does: chart windows are closed first, then the window.
    void Terminate();

    // ---- controls, by their names ----
    QWidget *toolBarMenu, *paLeft, *paSpacer, *paMiddle, *paRight_WKN, *paEditWKNListe, *body;
    QFrame *paMiddle_Blank, *paInitMessage;
    QToolButton *btnMenuDatei, *btnMenuAnsicht, *btnMenuExtras, *btnHelpMenu, *tbShowHide, *tbShowTree;
    QTreeWidget* WKNListTree;
    QWidget* toolBarTreeEdit;
    QToolButton *btnNeuRubric, *btnNeuWPList, *btnDelRubric, *btnDelWPList, *btnHelpTree;
    QToolButton *btnListShow, *btnListEdit, *btnEinFenster, *btnManyFenster;
    QComboBox* cbloModell;
    QPushButton *btnShowWKNSelectionList, *btnDelFromList, *btnDeleteAll, *btnExpand, *btnCollaps;
    QTableView* grdWKNListe;
    QTableView* grdAllWKN;
    QTableView* grdKennz;
    QPushButton *btnSelToList, *btnAllToList;
    QLineEdit *edtWKN, *edtName;
    QRadioButton *rbFilterEIN, *rbFilterAUS;
    QComboBox* cbSelectFiltArt;
    QMenu *popUpTreeEdit, *popupWKNContext, *pupPlatz, *menuHilfe;
    QAction *menNeuRubric, *menNeuWertpapierliste, *menDelRubric, *menDelWertpapierliste, *menBaumBearbeiten,
        *menHelpPopUpEditTree;
    QAction *menDesktopSpeichern, *menImport, *menEinstellungen, *menBeenden, *menModellTesten;
    QAction *menHilfe, *menGlossar, *menBulletin, *menKursabo, *menInfoDatenbank;
    QAction *menLimitUeberwachen, *menInfoWertpapier, *menHilfeWKN;
    QTimer *TimerStartUp, *TimerFocus;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showSecurityInfoOfRow();
    // construction (frm_trial_main.cpp)
    void buildMenuBar();
    void buildTreePanel();
    void buildMiddlePanel();
    void buildRightPanel();
    void layoutBody();
    void setFixedWindowWidth(int width);

    // start-up and close
    void restoreTree();
    void buildDefaultTree();
    void saveTree();
    [[nodiscard]] bool closeChartWindows();
    void settleTreeForClose();

    // tree (frm_trial_main_tree.cpp)
    void treeMousePressed(QTreeWidgetItem* item, Qt::MouseButton button);
    void showNodeImage(TreeItem* node);
    void setImage(TreeItem* node, int image);
    void selectInTree(TreeItem* node);
    void showRubricCommands(const RubricCommands& c, bool visible);
    void showModel(int modelId);
    void openChartWindow(TreeItem* node, const std::string& indexName);
    [[nodiscard]] ChartWindow* windowOf(TreeItem* node) const;
    [[nodiscard]] TreeItem* validNode(TreeItem* node) const;
    [[nodiscard]] TreeItem* selectedNode() const;

    // lists, search and filter (frm_trial_main_lists.cpp)
    void reloadListGrid();
    void reloadAllGrid();
    void selectListGridRow();
    void selectAllGridRow();
    void listGridRowChosen(int row);
    void listGridTitleClick(int column);
    void allGridTitleClick(int column);
    void addSelectedSecurity();
    void btnAllToListxClick();
    void btnDeleteAllClick();
    void cbloModellCloseUp(int index);
    void fillModels();
    void edtWKNChange();
    void edtNameChange();
    void moveAllGrid(int rows);
    void filterKindChanged(int index);
    void grdKennzChosen();
    void filterOn(bool on);
    void pupPlatzPopup(const QPoint& pos);
    void listContextMenu(const QPoint& pos);
    void openSecuritySearch();

    // widths and modes
    void btnListShowClick();
    void btnListEditClick();
    void endEditMode();
    void btnExpandClick();
    void btnCollapsClick();
    void tbShowHideClick();
    void tbShowTreeClick();

    // menu commands
    void menImportClick();
    void menModellTestenClick();
    void menInfoDatenbankClick();
    void showHelpMenu();
    void help(int context);

    Tdm& dm_;
    Services services_;
    TListEditor editor_;
    TListTree tree_;
    SpecialNodes special_;
    std::unique_ptr<QuickSearch> quick_;
    TfrmAGInfo* agInfo_ = nullptr;
    TfrmEditListName* editListName_ = nullptr;
    TGridModel* listModel_ = nullptr;
    TGridModel* allModel_ = nullptr;
    TGridModel* kennzModel_ = nullptr;

    bool built_ = false;  // the controls exist (events may come while they are made)
    bool startedUp_ = false;
    bool connected_ = false;
    bool treeChanged_ = false;
    bool selectingFromCode_ = false;
    bool skipNextSelect_ = false;
    bool editMode_ = false;
    bool keyPreview_ = true;
    bool terminating_ = false;
    bool treeShown_ = true;
    bool collapsed_ = false;
    bool filterOn_ = false;
    bool fillingModels_ = false;
    int currentListId_ = 0;
    TreeItem* chartNode_ = nullptr;
    TreeItem* focusNode_ = nullptr;  // TimerFocus brings this node's window to the front
    int rememberedLeft_ = 0;
    int rememberedWidth_ = kWidthTreeOnly;
    int rememberedClientHeight_ = 0;
    int treeWidth_ = kTreePanelWidth;
    int spacerWidth_ = kSpacerWidth;
    std::string filterText_;
    FilterKind filterKind_ = FilterKind::Index;
};

}  // namespace tessaro::app
