// TfrmTrialMain: the list grid and the all-securities grid, adding and removing securities, the quick
// list, the model box, the place menu, the search fields and the filter.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/frm_trial_main.h"
#include "app/grid_model.h"
#include "app/tree_widget.h"
#include "db/schema.h"
#include "platform/message_box.h"

namespace tessaro::app {

using db::TTable;

namespace {

// Grid rows count from 0 and table record numbers from 1, so callers pass recNo() - 1. A record
// number of 0 (no current record) arrives as -1 and clears the selection instead of selecting
// anything.
void selectRow(QTableView* view, int row) {
    if (row < 0 || row >= view->model()->rowCount()) {
        view->clearSelection();
        return;
    }
    // Blocks the selection model's signals, so a row chosen from code does not reach handlers
    // connected to the selection.
    const QSignalBlocker block(view->selectionModel());
    view->selectRow(row);
    view->setCurrentIndex(view->model()->index(row, 0));
    view->scrollTo(view->model()->index(row, 0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Grids

void TfrmTrialMain::reloadListGrid() {
    // The model is reloaded first, then the table cursor's row is selected. For example, a cursor
    // on record 3 selects grid row 2.
    listModel_->reload(dm_.T().tblListenWKN);
    selectListGridRow();
}

void TfrmTrialMain::selectListGridRow() { selectRow(grdWKNListe, dm_.T().tblListenWKN.recNo() - 1); }

void TfrmTrialMain::reloadAllGrid() {
    allModel_->reload(dm_.T().tblWKNStamm);
    selectAllGridRow();
}

void TfrmTrialMain::selectAllGridRow() { selectRow(grdAllWKN, dm_.T().tblWKNStamm.recNo() - 1); }

// Works the opposite way to selectListGridRow: grid row 2 moves the list cursor to record 3. The
// chart window is then told the new start position, and the delete button is enabled because a row
// is now chosen.
void TfrmTrialMain::listGridRowChosen(int row) {
    (void)dm_.T().tblListenWKN.setRecNo(row + 1);
    SetStartIndex();
    btnDelFromList->setEnabled(true);
}

void TfrmTrialMain::SetStartIndex() {
    // ID 0 means a rubric is selected, so there is no list to start in. A negative position from
    // the editor also stops here.
    if (currentListId_ == 0) return;
    const int pos = editor_.SetStartIndex(currentListId_);
    if (pos < 0) return;
    TreeItem* node = validNode(selectedNode());
    // Only the window of the selected node is moved, and only when that node shows the current
    // list.
    if (ChartWindow* w = windowOf(node); w && node->state == currentListId_) w->StartAt(pos);
}

void TfrmTrialMain::listGridTitleClick(int column) {
    // The column picks the list's index by position. Column 0 is IWKN, column 1 is INAME, and
    // column 2 is the empty name. Other columns, or a click while no list is current, change
    // nothing.
    static const char* const kOrders[] = {"IWKN", "INAME", ""};
    if (column < 0 || column > 2 || currentListId_ == 0) return;
    TTable& list = dm_.T().tblListenWKN;
    (void)list.setIndexName(kOrders[column]);
    (void)list.first();
    reloadListGrid();
    TreeItem* node = validNode(selectedNode());
    if (ChartWindow* w = windowOf(node)) w->FollowOrder(kOrders[column]);
}

void TfrmTrialMain::allGridTitleClick(int column) {
    // Column 1 sorts by name and every other column uses the empty index name. The stored filter
    // text is set again together with the new order.
    TTable& stamm = dm_.T().tblWKNStamm;
    (void)stamm.setIndexName(column == 1 ? "INAME" : "");
    (void)stamm.setFilter(filterText_);
    reloadAllGrid();
}

// ---------------------------------------------------------------------------------------------------
// Adding and removing

void TfrmTrialMain::AddWKNToList(std::int32_t wkn, int platz) {
    // Only a list takes securities: with a rubric selected the current ID is 0, the template's.
    if (currentListId_ <= 0 || !dm_.TablesOpen()) return;
    // When the editor refuses the security, the grid, the image and the delete button all stay as
    // they were.
    if (!editor_.AddWKN(currentListId_, wkn, platz)) return;
    // The tree image changes only when the selected node is the list that received the security.
    if (TreeItem* node = validNode(selectedNode()); node && node->state == currentListId_)
        setImage(node, images::withSecurities(node->image));
    reloadListGrid();
    btnDelFromList->setEnabled(true);
}

void TfrmTrialMain::addSelectedSecurity() {
    TTable& stamm = dm_.T().tblWKNStamm;
    // A record number of 0 means no security is current in the all-securities grid, so nothing is
    // added. Otherwise the security goes in at the default place.
    if (!dm_.TablesOpen() || stamm.recNo() == 0) return;
    AddWKNToList(static_cast<std::int32_t>(stamm.value("WKN").asInt()), db::kDefaultPlatz);
}

void TfrmTrialMain::btnAllToListxClick() {
    if (currentListId_ <= 0 || !dm_.TablesOpen()) return;
    listModel_->clear();  // the grids are detached while the rows are written
    // Both grids are reloaded before the result is checked, so they show the table state even when
    // the add stops with TooMany.
    const AddAllResult r = editor_.AddAll(currentListId_);
    reloadAllGrid();
    reloadListGrid();
    if (r.kind == AddAllResult::Kind::TooMany) {
        (void)messageBox("Fehler", kTooManyText, MsgIcon::Warning);
        return;
    }
    // The node image changes only when at least one security was really added.
    if (r.kind == AddAllResult::Kind::Added && r.added > 0)
        if (TreeItem* node = validNode(selectedNode())) setImage(node, images::withSecurities(node->image));
}

void TfrmTrialMain::DelWKNFromList() {
    // Deleting single rows works only in edit mode and only for a list, never for a rubric.
    if (!editMode_ || currentListId_ <= 0) return;
    TreeItem* node = validNode(selectedNode());
    // With no rows shown there is nothing to delete, and the node's window link is dropped.
    if (editor_.ShownRowCount() == 0) {
        if (node) node->data = nullptr;
        return;
    }
    // left holds the number of rows that remain. A negative value ends the method after the grid
    // reload, with no image or window change.
    const int left = editor_.DeleteCurrent(currentListId_);
    reloadListGrid();
    if (!node || left < 0) return;
    ChartWindow* w = windowOf(node);
    // An emptied list turns its delete button off. Without a window the node gets the emptied
    // image with true; with a window it gets false.
    if (left == 0) {
        btnDelFromList->setEnabled(false);
        if (!w) {
            setImage(node, images::emptied(node->image, true));
        } else {
            setImage(node, images::emptied(node->image, false));
            // The link and chartNode_ are cleared before CloseWindow, so no node points at the
            // window that is closing.
            node->data = nullptr;
            if (chartNode_ == node) chartNode_ = nullptr;
            w->CloseWindow();
        }
    } else if (w) {
        // Rows remain, so an open window only reloads the list.
        w->ShowList(currentListId_, node);
    }
}

void TfrmTrialMain::btnDeleteAllClick() {
    // Unlike DelWKNFromList, this does not need edit mode. The model is cleared before the editor
    // deletes the rows.
    if (currentListId_ <= 0) return;
    listModel_->clear();
    (void)editor_.DeleteAll(currentListId_);
    reloadListGrid();
    btnDelFromList->setEnabled(false);
    if (TreeItem* node = validNode(selectedNode())) {
        setImage(node, images::emptied(node->image, true));
        if (ChartWindow* w = windowOf(node)) {
            node->data = nullptr;
            if (chartNode_ == node) chartNode_ = nullptr;
            w->CloseWindow();
        }
    }
}

void TfrmTrialMain::AddWKNToQuickList(std::int32_t wkn, int platz) {
    // Nothing changes when the tables are closed or the editor refuses the security.
    if (!dm_.TablesOpen() || !editor_.AddToQuickList(wkn, platz)) return;
    TreeItem* node = validNode(special_.quickList);
    // The quick list becomes the current list even when another list was selected before.
    currentListId_ = db::kQuickListId;
    editor_.ShowList(db::kQuickListId);
    if (node) {
        // The flag makes SelectNode stop after remembering chartNode_, so it opens no window.
        // Clearing it afterwards covers any return from SelectNode that comes before SelectNode
        // clears the flag itself.
        selectingFromCode_ = true;
        selectInTree(node);
        SelectNode(node);  // the list, its commands and its model; no window from here
        selectingFromCode_ = false;
    } else {
        // Without a quick-list node, only the list grid is refreshed.
        reloadListGrid();
    }
    if (!node) return;
    // An existing window reloads the quick list and comes to the front. A new window opens only
    // when connected and a chart service exists.
    if (ChartWindow* w = windowOf(node)) {
        w->ShowList(db::kQuickListId, node);
        w->BringToFront();
    } else if (connected_ && services_.charts) {
        // Newest first: the quick list shows in the order of insertion.
        (void)dm_.T().tblListenWKN.setIndexName("");
        reloadListGrid();
        openChartWindow(node, "");
    }
    // chartNode_ is set to the quick-list node even when no window was opened.
    chartNode_ = node;
}

void TfrmTrialMain::AddWKNToLimitList(std::int32_t wkn, int platz) {
    if (!dm_.TablesOpen() || !editor_.AddToLimitList(wkn, platz)) return;
    // The node for all limits gets a with-securities image unless it shows a chart. For example,
    // image 6 gives 6 % 4 = 2 plus kImagePlusSecurities.
    if (TreeItem* all = validNode(special_.all); all && !images::hasChart(all->image))
        setImage(all, all->image % 4 + kImagePlusSecurities);
    // The grid is reloaded only when it shows the limit list.
    if (currentListId_ == db::kLimitListAll) reloadListGrid();
}

void TfrmTrialMain::openSecuritySearch() {
    // Without a quick chart nothing opens. OpenForPick takes the vertical offset before the
    // horizontal one.
    if (!quick_) return;
    // 98 pixels below and 223 right of the window's top left corner.
    quick_->OpenForPick(y() + 98, x() + 223, 1, QStringLiteral("Wertpapiersuche"));
}

// ---------------------------------------------------------------------------------------------------
// Models and places

void TfrmTrialMain::fillModels() {
    // While this flag is set, cbloModellCloseUp ignores the combo box. This stops the clearing and
    // refilling below from storing a model.
    fillingModels_ = true;
    cbloModell->clear();
    TTable& m = dm_.T().tblModells;
    struct Model {
        QString name;
        int id;
    };
    // Names are collected first and then sorted case-insensitively. The stable sort keeps the
    // table order for equal names.
    std::vector<Model> models;
    for ((void)m.first(); !m.eof(); (void)m.next())
        models.push_back(
            {QString::fromStdString(m.value("Name").asString()), static_cast<int>(m.value("ID").asInt())});
    std::stable_sort(models.begin(), models.end(), [](const Model& a, const Model& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    // Each item carries the model ID as data, which showModel later finds with findData.
    for (const Model& model : models) cbloModell->addItem(model.name, model.id);
    // No model is selected until showModel chooses the model of a list.
    cbloModell->setCurrentIndex(-1);
    fillingModels_ = false;
}

void TfrmTrialMain::cbloModellCloseUp(int index) {
    // Choices are ignored while the box is filling, when no item is chosen, or when a rubric is
    // current.
    if (fillingModels_ || index < 0 || currentListId_ <= 0) return;
    (void)editor_.StoreModel(currentListId_, cbloModell->itemData(index).toInt());
}

void TfrmTrialMain::listContextMenu(const QPoint& pos) {
    const QModelIndex index = grdWKNListe->indexAt(pos);
    // Clicks outside any row open no menu.
    if (!index.isValid()) return;
    (void)dm_.T().tblListenWKN.setRecNo(index.row() + 1);
    selectListGridRow();
    const QPoint global = grdWKNListe->viewport()->mapToGlobal(pos);
    // Column 2 opens the place menu; every other column opens the security context menu.
    if (index.column() == 2)
        pupPlatzPopup(global);
    else
        popupWKNContext->popup(global);
}

void TfrmTrialMain::pupPlatzPopup(const QPoint& pos) {
    TTable& list = dm_.T().tblListenWKN;
    const auto wkn = static_cast<std::uint32_t>(list.value("WKN").asInt());
    std::vector<std::uint32_t> places;
    // The query counts as successful only when a price service exists and listPlaces returns 0.
    const bool ok = services_.prices && services_.prices->listPlaces(wkn, places) == 0;
    // At most 128 places are offered.
    if (places.size() > 128) places.resize(128);
    pupPlatz->clear();
    // setPlatz writes the place into the list's current record. If edit fails, nothing happens. If
    // setValue fails, the edit is cancelled. The grid is reloaded in both of those last two cases.
    auto setPlatz = [this](int platz) {
        TTable& l = dm_.T().tblListenWKN;
        if (!db::ok(l.edit())) return;
        if (db::ok(l.setValue("Platz", platz)))
            (void)l.post();
        else
            l.cancel();
        reloadListGrid();
    };
    if (!ok || places.empty()) {
        // A failed query counts as a security without prices.
        QAction* a = pupPlatz->addAction(QString::fromUtf8(kNoPlacesText));
        // The no-prices place is written to the record at once, before the menu shows. This action
        // has no triggered handler.
        a->setData(db::kNoPricesPlatz);
        setPlatz(db::kNoPricesPlatz);
    } else {
        for (std::uint32_t p : places) {
            // Each place is named from the place lookup table. An unknown ID falls back to its
            // number, for example "42".
            const auto row = dm_.mdloPlatz.locate("ID", {static_cast<int>(p)});
            const QString text = row ? QString::fromStdString(dm_.mdloPlatz.value(*row, "Text").asString())
                                     : QString::number(p);
            QAction* a = pupPlatz->addAction(text);
            a->setData(static_cast<int>(p));
            // The lambda copies setPlatz, which itself holds this, so the action outlives the
            // local variable.
            connect(a, &QAction::triggered, this, [setPlatz, p] { setPlatz(static_cast<int>(p)); });
        }
    }
    pupPlatz->popup(pos);
}

// ---------------------------------------------------------------------------------------------------
// Search and filter

void TfrmTrialMain::edtWKNChange() {
    const std::string text = edtWKN->text().toStdString();
    // wknLocateDue decides whether the current text is ready for a lookup. The grid row follows
    // only when a security is found.
    if (!wknLocateDue(text)) return;
    if (dm_.T().tblWKNStamm.locate("WKN", {static_cast<long long>(std::stoll(text))})) selectAllGridRow();
}

void TfrmTrialMain::edtNameChange() {
    TTable& stamm = dm_.T().tblWKNStamm;
    // When no name matches, the cursor goes back to the first record. Either way the grid row
    // follows the cursor.
    if (!stamm.locate("Name", {edtName->text().toStdString()}, {true, true})) (void)stamm.first();
    selectAllGridRow();
}

// moveBy moves the cursor by a signed count of rows, for example -kSearchPageRows for Page Up. The
// selection then follows the cursor.
void TfrmTrialMain::moveAllGrid(int rows) {
    TTable& stamm = dm_.T().tblWKNStamm;
    (void)stamm.moveBy(rows);
    selectAllGridRow();
}

void TfrmTrialMain::filterKindChanged(int index) {
    // The index is clamped into the three kinds, so 5 becomes 2 and -1 becomes 0. The combo box is
    // then set to the clamped kind.
    filterKind_ = static_cast<FilterKind>(std::clamp(index, 0, 2));
    cbSelectFiltArt->setCurrentIndex(static_cast<int>(filterKind_));
    // Index and Branche have their own tables; every other kind uses the country table.
    const db::TMemTable& table = filterKind_ == FilterKind::Index     ? dm_.mdloIndex
                                 : filterKind_ == FilterKind::Branche ? dm_.mdloBranche
                                                                      : dm_.mdloLand;
    const char* column = filterLookupColumn(filterKind_);
    // The lookup grid has one column, 160 pixels wide, with the column name as its header.
    kennzModel_->setColumns({{column, QString::fromLatin1(column), 160}});
    kennzModel_->reload(table);
}

void TfrmTrialMain::grdKennzChosen() {
    const int row = grdKennz->currentIndex().row();
    // Rows outside the model's ID list are ignored, including -1 when nothing is current.
    if (row < 0 || row >= static_cast<int>(kennzModel_->ids().size())) return;
    // The filter text is built from the kind and the chosen ID, and is stored for filterOn to use.
    filterText_ = securityFilter(filterKind_, kennzModel_->ids()[static_cast<std::size_t>(row)]);
    // Kept and set on the cursor; it takes effect while the filter is on.
    (void)dm_.T().tblWKNStamm.setFilter(filterText_);
    if (filterOn_) reloadAllGrid();
}

void TfrmTrialMain::filterOn(bool on) {
    // The two radio buttons are kept opposite to each other.
    filterOn_ = on;
    rbFilterEIN->setChecked(on);
    rbFilterAUS->setChecked(!on);
    TTable& stamm = dm_.T().tblWKNStamm;
    // Turning the filter on applies the stored filter text. Turning it off clears the text and the
    // filtered flag together.
    if (on) {
        (void)stamm.setFilter(filterText_);
        (void)stamm.setFiltered(true);
    } else {
        (void)stamm.setFilter("");
        (void)stamm.setFiltered(false);
    }
    // The filter kind box and the lookup grid are visible only while the filter is on.
    cbSelectFiltArt->setVisible(on);
    grdKennz->setVisible(on);
    (void)stamm.first();
    reloadAllGrid();
}

// ---------------------------------------------------------------------------------------------------
// Events: the tree's mouse, the grids' and search fields' keys, and the key preview

bool TfrmTrialMain::eventFilter(QObject* watched, QEvent* event) {
    // Until the form is built, every event goes to the default handling.
    if (!built_) return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // The resize handlers return false, so the widgets still get their own resize.
    if (watched == body && type == QEvent::Resize) {
        layoutBody();
        return false;
    }
    if (watched == paLeft && type == QEvent::Resize) {
        const QRect tree = WKNListTree->geometry();
        paInitMessage->setGeometry(tree);
        toolBarTreeEdit->adjustSize();
        // The edit tool bar is placed from the viewport width and 2 pixels below the tree's top.
        // raise keeps it above the tree.
        toolBarTreeEdit->move(treeToolBarLeft(WKNListTree->viewport()->width()), tree.top() + 2);
        toolBarTreeEdit->raise();
        return false;
    }
    if (watched == paMiddle && type == QEvent::Resize) {
        paMiddle_Blank->setGeometry(paMiddle->rect());
        return false;
    }
    if (watched == WKNListTree->viewport() && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        QTreeWidgetItem* item = WKNListTree->itemAt(pos);
        // A press on the branch mark only opens or closes the rubric.
        if (item && pos.x() >= WKNListTree->visualItemRect(item).left()) {
            treeMousePressed(item, me->button());
            if (me->button() == Qt::RightButton) return false;  // the context menu follows
            WKNListTree->setFocus();
            // Left and other presses are consumed after selecting, and the tree takes focus.
            return true;
        }
        return false;
    }
    if (type == QEvent::FocusIn && (watched == edtWKN || watched == edtName)) {
        (watched == edtWKN ? edtName : edtWKN)->clear();
        keyPreview_ = false;
        return false;
    }
    if (type == QEvent::FocusOut && (watched == edtWKN || watched == edtName)) {
        // Leaving a search field turns key preview back on.
        keyPreview_ = true;
        return false;
    }
    if (type != QEvent::KeyPress) return QWidget::eventFilter(watched, event);

    auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    // In either search field, paging and arrow keys move the all-securities cursor instead of the
    // text caret.
    if (watched == edtWKN || watched == edtName) {
        switch (key) {
            case Qt::Key_PageUp:
                moveAllGrid(-kSearchPageRows);
                return true;
            case Qt::Key_PageDown:
                moveAllGrid(kSearchPageRows);
                return true;
            case Qt::Key_Up:
                moveAllGrid(-1);
                return true;
            case Qt::Key_Down:
                moveAllGrid(1);
                return true;
            default:
                break;
        }
        if (watched == edtWKN && !ke->text().isEmpty()) {
            const char32_t c = ke->text().toUcs4().value(0);
            // Printable characters and backspace (8) are consumed when wknKeyAccepted rejects
            // them. Other keys pass on to the field.
            if (c >= 0x20 || c == 8) return !wknKeyAccepted(c);
        }
        return false;
    }
    // Return starts the chart at the chosen row, Insert opens the security search, and Delete
    // removes the current row.
    if (watched == grdWKNListe) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SetStartIndex();
            return true;
        }
        if (key == Qt::Key_Insert) {
            openSecuritySearch();
            return true;
        }
        if (key == Qt::Key_Delete) {
            DelWKNFromList();
            return true;
        }
    }
    if (watched == grdKennz) {
        // The zero-delay timer runs grdKennzChosen after the grid has processed the key, so it
        // reads the new current row.
        QTimer::singleShot(0, this, &TfrmTrialMain::grdKennzChosen);  // the key moves the row first
    }
    // Key preview: a letter or digit typed anywhere in this window opens the quick chart's search.
    auto* w = qobject_cast<QWidget*>(watched);
    // Preview only acts on keys for widgets inside this window, and only while no search field has
    // focus.
    if (keyPreview_ && quick_ && w && w->window() == this && !ke->text().isEmpty()) {
        const char32_t c = ke->text().toUcs4().value(0);
        if (opensQuickSearch(c)) {
            quick_->OpenWithKey(QChar(static_cast<char16_t>(c)));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaro::app
