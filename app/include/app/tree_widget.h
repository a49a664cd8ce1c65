// The list tree on screen: the image list TreeImages (18 x 18 pixels, drawn here) and a QTreeWidget
// that mirrors a TListTree with the nodes' images, fonts and colours. The main window's WKNListTree
// and the list picker's selTree both use it. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <cstdint>

#include "app/list_tree.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro::app {

inline constexpr int kTreeImageSize = 18;
inline constexpr int kTreeImageCount = 15;

// Image `index` of TreeImages (0..14); an index outside gives an empty icon.
[[nodiscard]] QIcon treeImage(int index);

// A platform colour value (0x00BBGGRR) as drawn.
[[nodiscard]] QColor platformColor(std::uint32_t value);

// Sets up a tree widget as the list tree looks: no header, 18-pixel images, indent 20.
void setUpTreeWidget(QTreeWidget& widget);
// Clears the widget and fills it with the tree; every item knows its node (nodeOf), and items are
// expanded as their nodes are.
void fillTreeWidget(QTreeWidget& widget, const TListTree& tree);
// Adds the item of a node that the tree got after filling (under its parent's item, at its place).
QTreeWidgetItem* addTreeWidgetItem(QTreeWidget& widget, TreeItem& node);
// Text, image, font and colour of the node on its item.
void showNode(QTreeWidgetItem& item, const TreeItem& node);

[[nodiscard]] TreeItem* nodeOf(const QTreeWidgetItem* item);
[[nodiscard]] QTreeWidgetItem* itemOf(const QTreeWidget& widget, const TreeItem* node);

}  // namespace tessaro::app
