// TfrmTrialMain: the list tree, its commands and the chart windows of its list nodes.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/frm_edit_list_name.h"
#include "app/frm_trial_main.h"
#include "app/grid_model.h"
#include "app/tree_widget.h"
#include "db/schema.h"
#include "platform/message_box.h"

namespace tessaro::app {

// Returns the node only when the tree still contains it. This guards stored pointers such as
// chartNode_ or special_ entries that may point to removed nodes.
TreeItem* TfrmTrialMain::validNode(TreeItem* node) const {
    return node && tree_.contains(node) ? node : nullptr;
}

// A node's data field holds its chart window, or null when it has none.
ChartWindow* TfrmTrialMain::windowOf(TreeItem* node) const {
    return node ? static_cast<ChartWindow*>(node->data) : nullptr;
}

TreeItem* TfrmTrialMain::selectedNode() const { return nodeOf(WKNListTree->currentItem()); }

void TfrmTrialMain::showNodeImage(TreeItem* node) {
    if (QTreeWidgetItem* item = itemOf(*WKNListTree, node)) showNode(*item, *node);
}

void TfrmTrialMain::setImage(TreeItem* node, int image) {
    // A null node or an unchanged image causes no redraw.
    if (!node || node->image == image) return;
    node->image = image;
    showNodeImage(node);
}

void TfrmTrialMain::selectInTree(TreeItem* node) {
    QTreeWidgetItem* item = itemOf(*WKNListTree, node);
    // Blocking the tree's signals keeps a selection made from code from re-entering the selection
    // handlers. A node with no item clears the selection.
    const QSignalBlocker block(WKNListTree);
    WKNListTree->setCurrentItem(item);
    if (!item) WKNListTree->clearSelection();
}

void TfrmTrialMain::treeMousePressed(QTreeWidgetItem* item, Qt::MouseButton button) {
    if (!item) return;
    selectInTree(nodeOf(item));
    // Every mouse button selects the node.
    SelectNode(nodeOf(item));
    (void)button;  // a right click selects too; the popup follows
}

void TfrmTrialMain::showRubricCommands(const RubricCommands& c, bool visible) {
    struct Cmd {
        QToolButton* button;
        QAction* item;
        bool on;
    };
    // Each command's tool button and menu item share the same enabled state and visibility.
    for (const Cmd& cmd :
         {Cmd{btnNeuRubric, menNeuRubric, c.newRubric}, Cmd{btnNeuWPList, menNeuWertpapierliste, c.newList},
          Cmd{btnDelRubric, menDelRubric, c.removeRubric}}) {
        cmd.button->setEnabled(cmd.on);
        cmd.button->setVisible(visible);
        cmd.item->setEnabled(cmd.on);
        cmd.item->setVisible(visible);
    }
}

void TfrmTrialMain::showModel(int modelId) {
    // findData gives -1 for a model that is not in the box, which leaves the box with no current
    // item.
    const int i = cbloModell->findData(modelId);
    cbloModell->setCurrentIndex(i);
}

void TfrmTrialMain::SelectNode(TreeItem* node) {
    node = validNode(node);
    if (!node || !dm_.TablesOpen()) return;
    if (node->isList()) {
        paMiddle_Blank->hide();
        showRubricCommands({}, false);
        currentListId_ = node->state;
        // IDs below kQuickListId are user lists. Only those can be deleted or filled from the
        // grids, and editing is allowed for them and for the quick list.
        const bool userList = currentListId_ < db::kQuickListId;
        btnDelWPList->setEnabled(userList);
        menDelWertpapierliste->setEnabled(userList);
        btnListEdit->setEnabled(userList || currentListId_ == db::kQuickListId);
        btnSelToList->setVisible(userList);
        btnAllToList->setVisible(userList);
        // Moving from a user list to a special list ends edit mode and collapses the form if it is
        // wider than the list view.
        if (!userList && editMode_) {
            endEditMode();
            if (width() > kWidthWithList) btnCollapsClick();
        }
        editor_.ShowList(currentListId_);
        reloadListGrid();
        showModel(editor_.ResolveModel(currentListId_));

        if (selectingFromCode_) {
            // Made on behalf of a chart window: only remember whose window is current.
            selectingFromCode_ = false;
            chartNode_ = node;
            return;
        }
        tbShowTree->setEnabled(!collapsed_);
        // An empty list gets the emptied image and opens no window.
        if (editor_.ShownRowCount() == 0) {
            setImage(node, images::emptied(node->image, false));
            btnDelFromList->setEnabled(false);
            return;
        }
        btnDelFromList->setEnabled(true);

        if (ChartWindow* w = windowOf(node)) {
            w->RestoreIfMinimized();
            // skipNextSelect_ makes the next SelectNodeForChart return at once.
            skipNextSelect_ = true;
            chartNode_ = node;
            w->BringToFront();
            return;
        }
        TreeItem* current = validNode(chartNode_);
        if (btnEinFenster->isChecked() && current && windowOf(current)) {
            // The current window moves to this list.
            ChartWindow* w = windowOf(current);
            setImage(current, images::chartMovedAway(current->image));
            current->data = nullptr;
            node->data = w;
            w->ShowList(currentListId_, node);
            w->RestoreIfMinimized();
            focusNode_ = node;
            // After 250 ms, TimerFocus handles focusNode_.
            TimerFocus->start(250);
            setImage(node, images::chartOpened(node->image));
            chartNode_ = node;
            return;
        }
        // A new window; the new-window mode lasts for one window.
        btnEinFenster->setChecked(true);
        if (!connected_ || !services_.charts) return;
        // The new window gets the list's current index name, so its order matches the grid.
        openChartWindow(node, dm_.T().tblListenWKN.indexName());
        return;
    }

    // A rubric.
    editor_.ShowList(0);
    currentListId_ = 0;
    reloadListGrid();
    btnDelWPList->setEnabled(false);
    menDelWertpapierliste->setEnabled(false);
    // The allowed rubric commands depend on the rubric's state and its number of children.
    const RubricCommands c = rubricCommands(node->state, node->childCount());
    showRubricCommands(c, true);
    if (c.showsLimits) {
        // The limits window (limit monitoring) is not part of this program yet: nothing to show.
        return;
    }
    paMiddle_Blank->show();
    paMiddle_Blank->raise();
    btnSelToList->hide();
    btnAllToList->hide();
    tbShowTree->setEnabled(false);
}

void TfrmTrialMain::openChartWindow(TreeItem* node, const std::string& indexName) {
    // When the service gives no window, the node stays unchanged.
    ChartWindow* w = services_.charts->CreateChartWindow(*this);
    if (!w) return;
    setImage(node, images::chartOpened(node->image));
    chartNode_ = node;
    // The link is set before ShowList, so the window is already attached to its node while it
    // loads the list.
    node->data = w;
    w->AttachPanel(indexName);
    w->ShowList(node->state, node);
    w->ShowWindow();
}

void TfrmTrialMain::SelectNodeForChart(TreeItem* node) {
    // Exactly one call is skipped for each time the flag is set.
    if (skipNextSelect_) {
        skipNextSelect_ = false;
        return;
    }
    node = validNode(node);
    // With no valid node, the selection is cleared and the current chart node loses its window
    // link.
    if (!node) {
        WKNListTree->clearSelection();
        if (TreeItem* current = validNode(chartNode_)) current->data = nullptr;
        chartNode_ = nullptr;
        return;
    }
    // The flag makes SelectNode only record chartNode_, without opening or moving windows.
    selectingFromCode_ = true;
    selectInTree(node);
    SelectNode(node);
    selectingFromCode_ = false;
}

void TfrmTrialMain::ChartWindowClosed(TreeItem* node) {
    node = validNode(node);
    if (node) {
        const bool hasRows = editor_.RowCount(node->state) > 0;
        // The closed-window image depends on whether the list still has rows.
        setImage(node, images::chartClosed(node->image, hasRows));
        node->data = nullptr;
    }
    chartNode_ = nullptr;
    // "Beenden" waits for the last chart window, then ends the program.
    if (terminating_ && OpenChartWindows() == 0)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmTrialMain::SelectLimitList(bool rising) {
    // When that limit list's node is missing, nothing is selected.
    TreeItem* node = validNode(rising ? special_.risen : special_.fallen);
    if (!node) return;
    // Neither limit list has a window: this one opens a window of its own.
    if (!windowOf(validNode(special_.risen)) && !windowOf(validNode(special_.fallen)))
        btnManyFenster->setChecked(true);
    selectInTree(node);
    SelectNode(node);
}

void TfrmTrialMain::cmdNeuRubric() {
    TreeItem* parent = selectedNode();
    // A rubric must be selected, the dialog must exist, and its state must allow a new rubric even
    // with no children.
    if (!parent || !parent->isRubric() || !editListName_ || !rubricCommands(parent->state, 0).newRubric)
        return;
    if (!editListName_->Ask(QStringLiteral("Neue Rubrik"),
                            QString::fromStdString(TListTree::rubricPath(*parent))))
        return;
    // The node goes into the model tree first, then its widget item is added, and the parent is
    // expanded in both.
    TreeItem* node = tree_.addChild(parent, TListTree::newRubric(editListName_->ListName().toStdString()));
    parent->expanded = true;
    addTreeWidgetItem(*WKNListTree, *node);
    if (QTreeWidgetItem* item = itemOf(*WKNListTree, parent)) item->setExpanded(true);
    treeChanged_ = true;
    // The rubric has a child now: it cannot be removed.
    showRubricCommands(rubricCommands(parent->state, parent->childCount()), true);
}

void TfrmTrialMain::cmdNeuAGListe() {
    TreeItem* parent = selectedNode();
    if (!parent || !parent->isRubric() || !editListName_ || !rubricCommands(parent->state, 0).newList) return;
    const std::string path = TListTree::rubricPath(*parent);
    if (!editListName_->Ask(QStringLiteral("Neue Wertpapierliste"), QString::fromStdString(path))) return;
    const std::string name = editListName_->ListName().toStdString();
    // An ID of 0 means no free list ID is left.
    const int id = editor_.NewListId();
    if (id == 0) {
        (void)messageBox("", "Es können nicht mehr als 999 Wertpapierlisten angelegt werden.",
                         MsgIcon::Warning);
        return;
    }
    TreeItem* node = tree_.addChild(parent, TListTree::newList(name, id));
    parent->expanded = true;
    addTreeWidgetItem(*WKNListTree, *node);
    if (QTreeWidgetItem* item = itemOf(*WKNListTree, parent)) item->setExpanded(true);
    (void)editor_.CreateListLayout(id, path + " : " + name, name);
    treeChanged_ = true;
    showRubricCommands(rubricCommands(parent->state, parent->childCount()), true);
}

void TfrmTrialMain::cmdDelRubrik() {
    TreeItem* node = selectedNode();
    // Only childless rubrics whose state is below kStateFixedRubric can be removed.
    if (!node || !node->isRubric() || node->childCount() > 0 || node->state >= db::kStateFixedRubric) return;
    // The widget item is deleted before the model node is removed.
    delete itemOf(*WKNListTree, node);
    tree_.remove(node);
    btnDelRubric->setEnabled(false);
    menDelRubric->setEnabled(false);
    treeChanged_ = true;
    if (TreeItem* top = tree_.top()) {
        selectInTree(top);
        SelectNode(top);
    }
}

void TfrmTrialMain::cmdDelAGList() {
    TreeItem* node = selectedNode();
    // Only user lists, with IDs below kQuickListId, can be deleted.
    if (!node || !node->isList() || node->state >= db::kQuickListId) return;
    const int id = node->state;
    listModel_->clear();  // the grid is detached while its rows go
    (void)editor_.RemoveList(id);
    treeChanged_ = true;
    // Selection moves to the top node unless the deleted node is that top node.
    if (TreeItem* top = tree_.top(); top && top != node) {
        selectInTree(top);
        SelectNode(top);
    }
    btnDelWPList->setEnabled(false);
    menDelWertpapierliste->setEnabled(false);
    btnDelRubric->setEnabled(false);
    menDelRubric->setEnabled(false);
    for (QToolButton* b : {btnNeuWPList, btnNeuRubric}) b->setEnabled(true);
    for (QAction* a : {menNeuWertpapierliste, menNeuRubric}) a->setEnabled(true);
    // The window goes with its list; its close reaches a node that is no longer there.
    if (ChartWindow* w = windowOf(node)) {
        node->data = nullptr;
        if (chartNode_ == node) chartNode_ = nullptr;
        w->CloseWindow();
    }
    // The node leaves the widget and the tree last, after its window link has been cleared.
    delete itemOf(*WKNListTree, node);
    tree_.remove(node);
}

}  // namespace tessaro::app
