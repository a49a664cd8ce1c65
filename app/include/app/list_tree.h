// TListTree: the main window's tree of rubrics and securities lists, as plain data. The window's tree
// view mirrors it; every rule about node kinds, images, the special nodes and the file lives here.
//
// A node's state index says what it is: a list ID (below 10000) for a list, 10000 a rubric of the
// user, 20000 a fixed root rubric, 30000 the "Limits" rubric. Its image (the selected image is always
// the same) tells the list's state:
//   0..3   list without securities; the base image: 0 user lists and "Alle", 1 "QuickChart",
//          2 "Gestiegen", 3 "Gefallen"
//   4..7   the same with securities (base + 4)
//   8..11  with securities and an open chart window (base + 8)
//   12 rubric, 13 the "Limits" rubric, 14 a list whose ListLayout record is missing (set at close).
// Image 14 is left alone by every image rule: such a list has no layout, so it never gets securities
// or a chart window.
//
// Nodes live as long as the tree holds them; their addresses never change, so a chart window may keep
// its node. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/tree_file.h"

namespace tessaro::app {

inline constexpr int kImagePlusSecurities = 4;
inline constexpr int kImagePlusChart = 8;

class TreeItem {
  public:
    std::string text;
    int image = 0;
    int state = 0;
    int fontSize = 8;
    std::uint32_t fontColor = db::kColorBlack;
    bool expanded = false;
    // The chart window currently showing this list (owned by the window system, not the tree).
    void* data = nullptr;

    [[nodiscard]] TreeItem* parent() const { return parent_; }
    [[nodiscard]] const std::vector<std::unique_ptr<TreeItem>>& children() const { return children_; }
    [[nodiscard]] int childCount() const { return static_cast<int>(children_.size()); }
    [[nodiscard]] int indexInParent() const;

    [[nodiscard]] bool isList() const { return state < db::kStateUserRubric; }
    [[nodiscard]] bool isRubric() const { return !isList(); }
    [[nodiscard]] int listId() const { return isList() ? state : 0; }

  private:
    friend class TListTree;
    TreeItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children_;
};

// The image rules (images of 12 and above are returned unchanged).
namespace images {
// A list that got securities: an image below 4 rises by 4.
[[nodiscard]] int withSecurities(int image);
// A chart window opened for the list (or moved to it): base + 8 (a list with a window has securities).
[[nodiscard]] int chartOpened(int image);
// The list's chart window moved to another list: 8 and more drop by 4.
[[nodiscard]] int chartMovedAway(int image);
// The list has no rows any more (selected or emptied): an image of 8 or more drops by 8, one of 4 to
// 7 by 4 when `toBase` is set.
[[nodiscard]] int emptied(int image, bool toBase);
// The list's chart window closed: without rows to the base image, with rows from 8 and more to 4..7.
[[nodiscard]] int chartClosed(int image, bool hasRows);
// At the program's close, for a list with a layout record: an open window's mark goes (8 and more
// drop by 4), then a list whose layout counts no securities loses the securities mark.
[[nodiscard]] int atProgramClose(int image, int anzWP);
[[nodiscard]] inline bool hasSecurities(int image) { return image < 12 && image >= kImagePlusSecurities; }
[[nodiscard]] inline bool hasChart(int image) { return image < 12 && image >= kImagePlusChart; }
}  // namespace images

// Which tree commands a selected rubric allows.
struct RubricCommands {
    bool newRubric = false;
    bool newList = false;
    bool removeRubric = false;
    bool showsLimits = false;  // the "Limits" rubric: the limits window is shown instead
};
[[nodiscard]] RubricCommands rubricCommands(int state, int childCount);

// The nodes the main window keeps references to, found once at start.
struct SpecialNodes {
    TreeItem* limits = nullptr;     // the rubric before the first node of list 2000
    TreeItem* all = nullptr;        // "Alle" (2000)
    TreeItem* risen = nullptr;      // "Gestiegen"
    TreeItem* fallen = nullptr;     // "Gefallen"
    TreeItem* quickList = nullptr;  // the last node of list 1000 after "Alle" (anywhere without it)
};

class TListTree {
  public:
    TListTree() = default;
    TListTree(const TListTree&) = delete;
    TListTree& operator=(const TListTree&) = delete;

    void assign(const db::TreeFile& file);
    [[nodiscard]] db::TreeFile toFile() const;

    [[nodiscard]] const std::vector<std::unique_ptr<TreeItem>>& roots() const { return roots_; }
    [[nodiscard]] TreeItem* top() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    // Every node in tree order (a node before its children).
    [[nodiscard]] std::vector<TreeItem*> inOrder() const;
    void forEach(const std::function<void(TreeItem&)>& fn) const;
    [[nodiscard]] bool contains(const TreeItem* item) const;

    // Appends a child (parent nullptr: a root node) and returns it.
    TreeItem* addChild(TreeItem* parent, TreeItem item);
    // Removes a node with its children.
    void remove(TreeItem* item);

    [[nodiscard]] SpecialNodes findSpecialNodes() const;

    // The rubric path shown in the name dialog: the node's text, preceded by its parent's text and
    // " : " when it has a parent.
    [[nodiscard]] static std::string rubricPath(const TreeItem& item);

    // The nodes of a new rubric and of a new list (their font is the tree's, size 8, black).
    [[nodiscard]] static TreeItem newRubric(const std::string& name);
    [[nodiscard]] static TreeItem newList(const std::string& name, int listId);

  private:
    std::vector<std::unique_ptr<TreeItem>> roots_;
};

// The longest name the name dialog takes.
inline constexpr int kMaxListNameChars = 32;

}  // namespace tessaro::app
