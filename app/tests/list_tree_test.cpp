// The list tree as data: images through a list's life, the commands a rubric allows, the special
// nodes, and the round trip through "TREE.DAT".
#include "app/list_tree.h"

#include <gtest/gtest.h>

#include "db/schema.h"

namespace tessaro::app {
namespace {

// The image is a base from 0 to 3, plus 4 for the securities mark and 8 for the chart mark. For
// base 1 the walk is 1, then 5 with securities, then 9 with a chart, and back to 5 or 1.
TEST(TreeImages, AListThroughItsLife) {
    // Each base (user list, quick list, risen, fallen) walks the same way.
    for (int base = 0; base < 4; ++base) {
        int image = base;
        image = images::withSecurities(image);
        EXPECT_EQ(image, base + 4);
        // Adding the securities mark to an image that has it (5 for base 1) leaves 5, so the mark
        // is never added twice.
        EXPECT_EQ(images::withSecurities(image), base + 4) << "only from below 4";
        image = images::chartOpened(image);
        EXPECT_EQ(image, base + 8);
        EXPECT_TRUE(images::hasChart(image));
        EXPECT_EQ(images::chartMovedAway(image), base + 4);
        // `chartClosed`'s flag decides whether the securities mark stays: 9 gives 5 with true and
        // 1 with false.
        EXPECT_EQ(images::chartClosed(image, true), base + 4);
        EXPECT_EQ(images::chartClosed(image, false), base);
        EXPECT_EQ(images::chartClosed(base + 4, false), base);
        // `emptied` drops the chart mark (9 gives 1). A securities-only image (5) becomes 1 only
        // when the flag is true.
        EXPECT_EQ(images::emptied(base + 8, false), base);
        EXPECT_EQ(images::emptied(base + 4, false), base + 4);
        EXPECT_EQ(images::emptied(base + 4, true), base);
        // A stale image without the securities mark still gets the window's mark.
        EXPECT_EQ(images::chartOpened(base), base + 8);
    }
}

// Each row gives an image, the layout's count of securities (`anzWP`) and the image expected after
// closing the program.
TEST(TreeImages, AtProgramClose) {
    struct {
        int image, anzWP, expected;
    } rows[] = {
        {9, 3, 5},  // window mark goes, securities stay
        {8, 0, 0},  // both go when the layout counts none
        {4, 0, 0},  // stale securities mark
        {6, 2, 6},  // unchanged
        {2, 0, 2},  // base image stays
    };
    // The image is streamed into the message so that a failure names its row.
    for (const auto& r : rows) EXPECT_EQ(images::atProgramClose(r.image, r.anzWP), r.expected) << r.image;
}

// Rubric and missing-layout images pass unchanged through every image function and never count as
// having a chart.
TEST(TreeImages, RubricsAndMissingLayoutsAreLeftAlone) {
    for (int image : {db::kImageRubric, db::kImageLimitsRubric, db::kImageMissingLayout}) {
        EXPECT_EQ(images::withSecurities(image), image);
        EXPECT_EQ(images::chartOpened(image), image);
        EXPECT_EQ(images::chartMovedAway(image), image);
        EXPECT_EQ(images::emptied(image, true), image);
        EXPECT_EQ(images::chartClosed(image, false), image);
        EXPECT_EQ(images::atProgramClose(image, 0), image);
        EXPECT_FALSE(images::hasChart(image));
    }
}

// Each row gives a rubric state and child count, and the four commands the rubric allows with
// them.
TEST(TreeCommands, WhatARubricAllows) {
    struct {
        int state, children;
        bool newRubric, newList, remove, limits;
    } rows[] = {
        {db::kStateUserRubric, 0, true, true, true, false},
        {db::kStateUserRubric, 2, true, true, false, false},
        {db::kStateFixedRubric, 0, true, true, false, false},  // "Aktien" stays even when empty
        {db::kStateLimitsRubric, 3, false, false, false, true},
    };
    // Only the user rubric's row shows removal depending on the child count: allowed with 0
    // children, refused with 2.
    for (const auto& r : rows) {
        const RubricCommands c = rubricCommands(r.state, r.children);
        EXPECT_EQ(c.newRubric, r.newRubric) << r.state;
        EXPECT_EQ(c.newList, r.newList) << r.state;
        EXPECT_EQ(c.removeRubric, r.remove) << r.state << "/" << r.children;
        EXPECT_EQ(c.showsLimits, r.limits) << r.state;
    }
}

// Reading the default tree and writing it back gives an equal file, so `assign` and `toFile` lose
// nothing.
TEST(ListTree, DefaultTreeRoundTripAndSpecialNodes) {
    TListTree tree;
    tree.assign(db::defaultTree());
    EXPECT_EQ(tree.toFile(), db::defaultTree());
    ASSERT_NE(tree.top(), nullptr);
    EXPECT_EQ(tree.top()->text, "Aktien");

    // In the default tree the limits rubric holds the lists with states 2000, 2001 and 2002, and
    // the quick list is a top-level node.
    const SpecialNodes s = tree.findSpecialNodes();
    ASSERT_NE(s.limits, nullptr);
    EXPECT_EQ(s.limits->text, "Limits");
    EXPECT_EQ(s.all->state, 2000);
    EXPECT_EQ(s.risen->state, 2001);
    EXPECT_EQ(s.fallen->state, 2002);
    ASSERT_NE(s.quickList, nullptr);
    EXPECT_EQ(s.quickList->text, "QuickChart");
    EXPECT_EQ(s.quickList->parent(), nullptr);
}

// Only lists after the limits lists are candidates for the quick list, and of those the last is
// taken.
TEST(ListTree, TheQuickListIsTheLastOneAfterTheLimitLists) {
    db::TreeFile f;
    f.nodes.push_back(db::makeList("früher", 1000, false));  // before "Alle": not taken
    db::TreeNode limits = db::makeRubric("Limits", db::kStateLimitsRubric);
    for (int id : {2000, 2001, 2002}) limits.children.push_back(db::makeList("L", id, false));
    f.nodes.push_back(limits);
    f.nodes.push_back(db::makeList("erste", 1000, false));
    // Both "erste" and "letzte" carry 1000; the later one wins.
    f.nodes.push_back(db::makeList("letzte", 1000, false));
    TListTree tree;
    tree.assign(f);
    EXPECT_EQ(tree.findSpecialNodes().quickList->text, "letzte");

    // An empty tree yields null for every special node rather than failing.
    TListTree none;
    none.assign({});
    const SpecialNodes s = none.findSpecialNodes();
    EXPECT_EQ(s.all, nullptr);
    EXPECT_EQ(s.quickList, nullptr);
}

TEST(ListTree, AddRemoveAndPaths) {
    TListTree tree;
    tree.assign(db::defaultTree());
    TreeItem* aktien = tree.top();
    // A new rubric gets the defaults checked below: rubric image, user state, font size 10 and
    // blue.
    TreeItem* rubric = tree.addChild(aktien, TListTree::newRubric("Deutschland"));
    TreeItem* list = tree.addChild(rubric, TListTree::newList("DAX", 3));
    // `rubricPath` joins the names from the top down with " : "; a top-level rubric is just its
    // own name.
    EXPECT_EQ(TListTree::rubricPath(*aktien), "Aktien");
    EXPECT_EQ(TListTree::rubricPath(*rubric), "Aktien : Deutschland");
    EXPECT_EQ(list->image, 0);
    // A list's state is its list ID, here 3, and a new list starts at base image 0.
    EXPECT_EQ(list->listId(), 3);
    EXPECT_TRUE(list->isList());
    EXPECT_EQ(rubric->image, db::kImageRubric);
    EXPECT_EQ(rubric->state, db::kStateUserRubric);
    EXPECT_EQ(rubric->fontSize, 10);
    EXPECT_EQ(rubric->fontColor, db::kColorBlue);
    EXPECT_EQ(list->indexInParent(), 0);

    // Written and read back: the new nodes are in the file at their place.
    const db::TreeFile f = tree.toFile();
    // `nodes[0]` is "Aktien", its one child is the new rubric, and that rubric's first child is
    // the list with state index 3.
    ASSERT_EQ(f.nodes[0].children.size(), 1u);
    EXPECT_EQ(f.nodes[0].children[0].children[0].stateIndex, 3);

    EXPECT_TRUE(tree.contains(list));
    // Removing a rubric removes its lists with it, so the tree is written exactly as the default
    // again.
    tree.remove(rubric);
    EXPECT_FALSE(tree.contains(list));
    EXPECT_EQ(aktien->childCount(), 0);
    EXPECT_EQ(tree.toFile(), db::defaultTree());
}

}  // namespace
}  // namespace tessaro::app
