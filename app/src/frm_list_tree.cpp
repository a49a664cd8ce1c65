/*
 * Shows a small always-on-top tool window with a tree of lists, and writes the user's choice into
 * a line edit. The constructor copies the tree, and SetTarget names the field to fill before the
 * window is shown. showEvent places the window under that field, fills the tree and shows or hides
 * the automatic button. A left press on an item row picks that node through nodePressed; the
 * button picks automatic through chooseAutomatic. Picking, choosing automatic and losing
 * activation all close the window, and WA_DeleteOnClose then deletes it.
 */
#include "app/frm_list_tree.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/security_info_rules.h"
#include "app/tree_widget.h"

namespace tessaro::app {

TfrmListTree::TfrmListTree(const db::TreeFile& tree, ShortNameOf shortNameOf, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), shortNameOf_(std::move(shortNameOf)) {
    setObjectName(QStringLiteral("frmListTree"));
    // Every path that closes this window also destroys it, so a caller must not keep the pointer
    // once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Wählen Sie eine Liste"));
    setMinimumSize(240, 200);
    resize(260, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    selTree = new QTreeWidget(this);
    selTree->setObjectName(QStringLiteral("selTree"));
    setUpTreeWidget(*selTree);
    // Mouse presses reach the tree's viewport, not the tree widget itself, so the filter is
    // installed on the viewport.
    selTree->viewport()->installEventFilter(this);
    layout->addWidget(selTree, 1);
    btnAutomatisch = new QPushButton(QString::fromLatin1(kAutomaticText), this);
    btnAutomatisch->setObjectName(QStringLiteral("btnAutomatisch"));
    btnAutomatisch->setAutoDefault(false);
    layout->addWidget(btnAutomatisch);
    connect(btnAutomatisch, &QPushButton::clicked, this, &TfrmListTree::chooseAutomatic);
    // A private copy of the tree. It is put into the widget only in showEvent, so the tree is
    // refilled on every show.
    tree_.assign(tree);
}

// Must run before show(): showEvent reads target_ to place the window and offerAutomatic_ to
// decide on the button. With a null target the window is not moved, and a choice only closes it.
void TfrmListTree::SetTarget(QLineEdit* target, bool offerAutomatic) {
    target_ = target;
    offerAutomatic_ = offerAutomatic;
}

void TfrmListTree::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (target_) {
        // 4 pixels left of the field, its top just above the field's bottom edge.
        const QPoint at = target_->mapToGlobal(QPoint(-4, target_->height() - 1));
        move(at);
    }
    fillTreeWidget(*selTree, tree_);
    btnAutomatisch->setVisible(offerAutomatic_);
    selTree->setFocus();
}

void TfrmListTree::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Closes only when it stops being the active window while still visible, so a click elsewhere
    // dismisses it like a popup.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
}

bool TfrmListTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == selTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        QTreeWidgetItem* item = selTree->itemAt(pos);
        // A press on the branch mark opens or closes the rubric as usual.
        if (me->button() == Qt::LeftButton && item && pos.x() >= selTree->visualItemRect(item).left()) {
            nodePressed(pos);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmListTree::nodePressed(const QPoint& pos) {
    QTreeWidgetItem* item = selTree->itemAt(pos);
    // Items without a TreeItem behind them yield null and are ignored, and the window stays open.
    const TreeItem* node = nodeOf(item);
    if (!node) return;
    if (node->image == 0) {  // an empty list cannot be a comparison list
        selTree->clearSelection();
        return;
    }
    selTree->setCurrentItem(item);
    if (target_) {
        // The node's state goes into the field's tag property. The text changes only when a
        // shortNameOf_ callback exists and returns a name; otherwise only the property changes.
        target_->setProperty(kTagProperty, node->state);
        if (auto name = shortNameOf_ ? shortNameOf_(node->state) : std::nullopt)
            target_->setText(QString::fromStdString(*name));
    }
    close();
}

void TfrmListTree::chooseAutomatic() {
    selTree->clearSelection();
    if (target_) {
        // A tag of 0 marks the automatic choice, matched by the automatic text in the field.
        target_->setProperty(kTagProperty, 0);
        target_->setText(QString::fromLatin1(kAutomaticText));
    }
    close();
}

}  // namespace tessaro::app
