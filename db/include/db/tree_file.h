// "TREE.DAT": the arrangement of the list tree in the user data directory, as JSON.
//
//   {
//     "format": "Tessaro TREE.DAT",
//     "version": 1,
//     "nodes": [                        // the top-level nodes, in order
//       {
//         "text": "Aktien",             // rubric or list name as shown
//         "imageIndex": 12,             // image; the selected index is kept equal
//         "selectedIndex": 12,
//         "stateIndex": 20000,          // list ID (< 10000), 10000 user rubric, 20000 fixed rubric,
//                                       // 30000 "Limits"
//         "fontSize": 10,
//         "fontColor": 16711680,        // platform colour value 0x00BBGGRR (16711680 = FF0000 = blue)
//         "expanded": false,
//         "children": [ ... ]           // child nodes, same form, in order
//       }
//     ]
//   }
//
// A reader ignores members it does not know; a missing member takes the default of TreeNode. A node's
// parent is the node whose "children" hold it; the order of an array is the order in the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace tessaro::db {

// Node kinds by state index.
inline constexpr int kStateUserRubric = 10000;
inline constexpr int kStateFixedRubric = 20000;
inline constexpr int kStateLimitsRubric = 30000;
// Images.
inline constexpr int kImageRubric = 12;
inline constexpr int kImageLimitsRubric = 13;
inline constexpr int kImageMissingLayout = 14;
// Colours (platform values 0x00BBGGRR).
inline constexpr std::uint32_t kColorBlue = 0xFF0000;
inline constexpr std::uint32_t kColorTeal = 0x808000;
inline constexpr std::uint32_t kColorBlack = 0x000000;

struct TreeNode {
    std::string text;
    int imageIndex = 0;
    int selectedIndex = 0;
    int stateIndex = 0;
    int fontSize = 8;
    std::uint32_t fontColor = kColorBlack;
    bool expanded = false;
    std::vector<TreeNode> children;

    friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

struct TreeFile {
    std::vector<TreeNode> nodes;
    friend bool operator==(const TreeFile&, const TreeFile&) = default;
};

inline constexpr std::string_view kTreeFileName = "TREE.DAT";

[[nodiscard]] std::string treeToJson(const TreeFile& tree);
// Parses the JSON; a text that is not such a tree gives IoError and error says why.
[[nodiscard]] DbStatus treeFromJson(std::string_view json, TreeFile& tree, std::string& error);
// Writes the file whole (replaceFileAtomically: a crash leaves the old tree or the new one); a replaced
// file keeps its permissions.
[[nodiscard]] DbStatus writeTreeFile(const std::string& path, const TreeFile& tree);
[[nodiscard]] DbStatus readTreeFile(const std::string& path, TreeFile& tree, std::string& error);

// The tree built when "TREE.DAT" does not exist: "Aktien", "Optionen", "Indices" (fixed rubrics),
// "Limits" with "Alle" (2000), "Gestiegen" (2001), "Gefallen" (2002), and "QuickChart" (1000).
[[nodiscard]] TreeFile defaultTree();

// A rubric node and a list node as the tree makes them for new entries.
[[nodiscard]] TreeNode makeRubric(std::string text, int stateIndex = kStateUserRubric);
[[nodiscard]] TreeNode makeList(std::string text, int listId, bool hasSecurities);

}  // namespace tessaro::db
