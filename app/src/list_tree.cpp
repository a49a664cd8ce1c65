/*
 * Keeps the list tree as items owned through unique_ptr, each item pointing back to its parent,
 * and converts the tree to and from the stored node file. assign rebuilds the tree from a file and
 * frees every previous item. inOrder, forEach and contains walk it depth first, visiting each
 * parent before its children. The images functions move a list's picture index between groups of
 * four as the list gains rows, opens or closes a chart, or the program ends; indexes from
 * kImageRubric up pass through unchanged.
 */
#include "app/list_tree.h"

#include <algorithm>

#include "db/schema.h"

namespace tessaro::app {

int TreeItem::indexInParent() const {
    // Roots have no parent and so give -1 here, although they sit in roots_.
    if (!parent_) return -1;
    const auto& siblings = parent_->children_;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

namespace images {

namespace {
bool listImage(int image) { return image >= 0 && image < db::kImageRubric; }
}  // namespace

int withSecurities(int image) { return listImage(image) && image < kImagePlusSecurities ? image + 4 : image; }

// The position within a group of four is kept: image 2 and image 6 both become kImagePlusChart +
// 2.
int chartOpened(int image) { return listImage(image) ? image % 4 + kImagePlusChart : image; }

int chartMovedAway(int image) { return listImage(image) && image >= kImagePlusChart ? image - 4 : image; }

int emptied(int image, bool toBase) {
    if (!listImage(image)) return image;
    // From the chart group, an emptied list goes back two groups, dropping both chart and
    // securities.
    if (image >= kImagePlusChart) return image - 8;
    if (toBase && image >= kImagePlusSecurities) return image - 4;
    return image;
}

int chartClosed(int image, bool hasRows) {
    if (!listImage(image)) return image;
    if (!hasRows) return emptied(image, true);
    return image >= kImagePlusChart ? image - 4 : image;
}

int atProgramClose(int image, int anzWP) {
    if (!listImage(image)) return image;
    if (image >= kImagePlusChart) image -= 4;
    // A list with no securities whose image is still above 3 drops one more group.
    if (anzWP == 0 && image > 3) image -= 4;
    return image;
}

}  // namespace images

RubricCommands rubricCommands(int state, int childCount) {
    RubricCommands c;
    // The limits rubric offers only its limits view. Any other rubric offers new rubric and new
    // list. Removal always needs no children, and outside the limits rubric it also needs a state
    // below kStateFixedRubric.
    if (state == db::kStateLimitsRubric) {
        c.showsLimits = true;
        c.removeRubric = childCount == 0;
        return c;
    }
    c.newRubric = c.newList = true;
    c.removeRubric = state < db::kStateFixedRubric && childCount == 0;
    return c;
}

namespace {

TreeItem fromNode(const db::TreeNode& n) {
    TreeItem item;
    item.text = n.text;
    item.image = n.imageIndex;
    item.state = n.stateIndex;
    item.fontSize = n.fontSize;
    item.fontColor = n.fontColor;
    item.expanded = n.expanded;
    return item;
}

void addNodes(TListTree& tree, TreeItem* parent, const std::vector<db::TreeNode>& nodes) {
    for (const db::TreeNode& n : nodes) {
        TreeItem* item = tree.addChild(parent, fromNode(n));
        addNodes(tree, item, n.children);
    }
}

db::TreeNode toNode(const TreeItem& item) {
    db::TreeNode n;
    n.text = item.text;
    n.imageIndex = n.selectedIndex = item.image;
    n.stateIndex = item.state;
    n.fontSize = item.fontSize;
    n.fontColor = item.fontColor;
    n.expanded = item.expanded;
    for (const auto& c : item.children()) n.children.push_back(toNode(*c));
    return n;
}

void walk(const std::vector<std::unique_ptr<TreeItem>>& nodes, const std::function<void(TreeItem&)>& fn) {
    for (const auto& n : nodes) {
        fn(*n);
        walk(n->children(), fn);
    }
}

}  // namespace

void TListTree::assign(const db::TreeFile& file) {
    // Clearing frees every item, so TreeItem pointers taken earlier no longer point into the tree.
    roots_.clear();
    addNodes(*this, nullptr, file.nodes);
}

db::TreeFile TListTree::toFile() const {
    db::TreeFile f;
    for (const auto& r : roots_) f.nodes.push_back(toNode(*r));
    return f;
}

std::vector<TreeItem*> TListTree::inOrder() const {
    std::vector<TreeItem*> out;
    walk(roots_, [&](TreeItem& i) { out.push_back(&i); });
    return out;
}

void TListTree::forEach(const std::function<void(TreeItem&)>& fn) const { walk(roots_, fn); }

bool TListTree::contains(const TreeItem* item) const {
    bool found = false;
    walk(roots_, [&](TreeItem& i) { found = found || &i == item; });
    return found;
}

TreeItem* TListTree::addChild(TreeItem* parent, TreeItem item) {
    auto owned = std::make_unique<TreeItem>(std::move(item));
    owned->parent_ = parent;
    // The item joins as a leaf, whatever children it carried, and the returned pointer is owned by
    // the tree.
    owned->children_.clear();
    TreeItem* raw = owned.get();
    (parent ? parent->children_ : roots_).push_back(std::move(owned));
    return raw;
}

void TListTree::remove(TreeItem* item) {
    auto& siblings = item->parent_ ? item->parent_->children_ : roots_;
    // Erasing destroys the item and its whole subtree; an item not among its siblings leaves the
    // tree unchanged.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [item](const std::unique_ptr<TreeItem>& p) { return p.get() == item; }),
                   siblings.end());
}

SpecialNodes TListTree::findSpecialNodes() const {
    SpecialNodes s;
    const std::vector<TreeItem*> all = inOrder();
    std::size_t first = all.size();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->state == db::kLimitListAll) {
            first = i;
            break;
        }
    std::size_t quickFrom = 0;
    if (first < all.size()) {
        s.all = all[first];
        if (first > 0) s.limits = all[first - 1];
        if (first + 1 < all.size()) s.risen = all[first + 1];
        if (first + 2 < all.size()) s.fallen = all[first + 2];
        quickFrom = first + 1;
    }
    // The quick list is looked for after the anchor, or from the start when there is none; with
    // several matches the last one wins.
    for (std::size_t i = quickFrom; i < all.size(); ++i)
        if (all[i]->state == db::kQuickListId) s.quickList = all[i];
    return s;
}

std::string TListTree::rubricPath(const TreeItem& item) {
    // Only the direct parent is named: parent X and item Y give "X : Y".
    return item.parent() ? item.parent()->text + " : " + item.text : item.text;
}

TreeItem TListTree::newRubric(const std::string& name) {
    const db::TreeNode n = db::makeRubric(name);
    return fromNode(n);
}

TreeItem TListTree::newList(const std::string& name, int listId) {
    return fromNode(db::makeList(name, listId, false));
}

}  // namespace tessaro::app
