/*
 * Paints the list tree's icons in code and mirrors a `TListTree` into a `QTreeWidget`. Each widget
 * item stores a raw pointer to its `TreeItem` under `kNodeRole`; `nodeOf` and `itemOf` convert
 * between the two. `fillTreeWidget` rebuilds the whole widget and then applies each node's
 * expanded flag, while `addTreeWidgetItem` inserts one new node. The icons are painted once, on
 * first use, and shared.
 */
#include "app/tree_widget.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTreeWidget>
#include <array>

namespace tessaro::app {

namespace {

// The role holds the `TreeItem` as `void*`, so every node has to outlive its widget item.
constexpr int kNodeRole = Qt::UserRole + 1;

// The sheet is an 11×15 rectangle; its lines sit at y = 4, 7, 10 and 13.
void drawSheet(QPainter& p, bool lines) {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 11, 15);
    if (lines) {
        p.setPen(QColor(40, 70, 160));
        for (int y = 4; y <= 13; y += 3) p.drawLine(5, y, 12, y);
    }
}

// The white patch first hides the sheet below; the frame and the red price line are then drawn
// over it.
void drawChartMark(QPainter& p) {
    // A small price line over the sheet's lower right corner: the list has an open chart window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(8, 9, 10, 9);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(8, 9, 9, 8);
    p.setPen(QPen(QColor(200, 30, 30), 1.6));
    const QPointF line[] = {{9.5, 15.5}, {11.5, 12.5}, {13.5, 14.0}, {16.5, 10.5}};
    p.drawPolyline(line, 4);
}

void drawBaseMark(QPainter& p, int base) {
    p.setPen(Qt::NoPen);
    if (base == 1) {  // quick list: a bolt
        p.setBrush(QColor(230, 150, 0));
        const QPointF bolt[] = {{11, 0}, {5, 9}, {9, 9}, {7, 17}, {14, 6}, {10, 6}, {12, 0}};
        p.drawPolygon(bolt, 7);
    } else if (base == 2) {  // risen: an arrow up
        p.setBrush(QColor(0, 150, 60));
        const QPointF up[] = {{9, 2}, {15, 9}, {11, 9}, {11, 16}, {7, 16}, {7, 9}, {3, 9}};
        p.drawPolygon(up, 7);
    } else if (base == 3) {  // fallen: an arrow down
        p.setBrush(QColor(200, 30, 30));
        const QPointF down[] = {{9, 16}, {15, 9}, {11, 9}, {11, 2}, {7, 2}, {7, 9}, {3, 9}};
        p.drawPolygon(down, 7);
    }
}

void drawFolder(QPainter& p, const QColor& colour) {
    p.setPen(colour.darker(160));
    p.setBrush(colour.darker(115));
    p.drawRect(1, 3, 7, 3);
    p.setBrush(colour);
    p.drawRect(1, 5, 15, 10);
}

// Rubric, limits rubric and missing layout have icons of their own. Any other index chooses a mark
// by `index % 4`: 0 a sheet, 1 a bolt, 2 an up arrow, 3 a down arrow. Ruled lines come from
// `kImagePlusSecurities` upward and the chart mark from `kImagePlusChart` upward.
QPixmap paint(int index) {
    QPixmap pm(kTreeImageSize, kTreeImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (index == db::kImageRubric) {
        drawFolder(p, QColor(245, 200, 70));
    } else if (index == db::kImageLimitsRubric) {
        drawFolder(p, QColor(60, 170, 170));
    } else if (index == db::kImageMissingLayout) {
        drawSheet(p, false);
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(5, 4, 12, 13);
        p.drawLine(12, 4, 5, 13);
    } else {
        const int base = index % 4;
        const bool securities = index >= kImagePlusSecurities;
        if (base == 0) {
            drawSheet(p, securities);
        } else {
            // The special lists show their mark; with securities on a sheet.
            if (securities) drawSheet(p, true);
            p.setRenderHint(QPainter::Antialiasing, true);
            drawBaseMark(p, base);
        }
        // Antialiasing is switched on here as well, so the chart mark is smooth even on a plain
        // sheet, where it was not set before.
        p.setRenderHint(QPainter::Antialiasing, true);
        if (index >= kImagePlusChart) drawChartMark(p);
    }
    return pm;
}

}  // namespace

QIcon treeImage(int index) {
    // The array is built once, on the first call. Painting a `QPixmap` needs the application
    // object, so the first call has to come after it exists.
    static const std::array<QIcon, kTreeImageCount> icons = [] {
        std::array<QIcon, kTreeImageCount> a;
        for (int i = 0; i < kTreeImageCount; ++i) a[static_cast<std::size_t>(i)] = QIcon(paint(i));
        return a;
    }();
    // An index outside the table gives a null icon.
    if (index < 0 || index >= kTreeImageCount) return {};
    return icons[static_cast<std::size_t>(index)];
}

// The low byte is red, then green, then blue: `0x0000FF` is red (255,0,0) and `0xFF0000` is blue.
QColor platformColor(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

void setUpTreeWidget(QTreeWidget& widget) {
    widget.setHeaderHidden(true);
    widget.setColumnCount(1);
    widget.setIconSize(QSize(kTreeImageSize, kTreeImageSize));
    widget.setIndentation(20);
    widget.setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget.setSelectionMode(QAbstractItemView::SingleSelection);
    widget.setUniformRowHeights(false);
}

void showNode(QTreeWidgetItem& item, const TreeItem& node) {
    item.setText(0, QString::fromStdString(node.text));
    item.setIcon(0, treeImage(node.image));
    QFont f = item.font(0);
    // A font size of 0 or less falls back to 8 points.
    f.setPointSize(node.fontSize > 0 ? node.fontSize : 8);
    item.setFont(0, f);
    item.setForeground(0, platformColor(node.fontColor));
}

namespace {

QTreeWidgetItem* makeItem(TreeItem& node) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(&node)));
    showNode(*item, node);
    return item;
}

void addChildren(QTreeWidgetItem* parent, const TreeItem& node) {
    for (const auto& c : node.children()) {
        QTreeWidgetItem* item = makeItem(*c);
        parent->addChild(item);
        addChildren(item, *c);
    }
}

// The expanded flags are applied only after `fillTreeWidget` has added every item, children before
// their parent.
void applyExpansion(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) applyExpansion(item->child(i));
    if (const TreeItem* n = nodeOf(item)) item->setExpanded(n->expanded);
}

}  // namespace

void fillTreeWidget(QTreeWidget& widget, const TListTree& tree) {
    widget.clear();
    for (const auto& r : tree.roots()) {
        QTreeWidgetItem* item = makeItem(*r);
        widget.addTopLevelItem(item);
        addChildren(item, *r);
    }
    for (int i = 0; i < widget.topLevelItemCount(); ++i) applyExpansion(widget.topLevelItem(i));
}

QTreeWidgetItem* addTreeWidgetItem(QTreeWidget& widget, TreeItem& node) {
    QTreeWidgetItem* item = makeItem(node);
    QTreeWidgetItem* parent = itemOf(widget, node.parent());
    // A node without a valid index goes first among its parent's children. A top-level node is
    // always appended at the end.
    const int at = node.indexInParent() >= 0 ? node.indexInParent() : 0;
    if (parent)
        parent->insertChild(at, item);
    else
        widget.insertTopLevelItem(widget.topLevelItemCount(), item);
    return item;
}

TreeItem* nodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<TreeItem*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* itemOf(const QTreeWidget& widget, const TreeItem* node) {
    if (!node) return nullptr;
    // This is a linear search over every item, nullptr when no item holds the node. The iterator
    // only takes a non-const widget.
    QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&widget));
    for (; *it; ++it)
        if (nodeOf(*it) == node) return *it;
    return nullptr;
}

}  // namespace tessaro::app
