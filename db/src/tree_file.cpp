/*
 * Reads and writes a tree of nodes as a JSON document with a "format" tag, a "version" and a
 * "nodes" array, and builds the default tree. Writing turns each node and its children into
 * objects recursively. Reading checks the tag, then fills each node from its members through one
 * checked conversion, so a wrong type or an out-of-range number rejects the whole document. A
 * failed read always leaves the tree empty. The file helpers only move the JSON text between disk
 * and these two converters.
 */
#include "db/tree_file.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <type_traits>

#include "platform/file_replace.h"

namespace tessaro::db {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "Tessaro TREE.DAT";
constexpr int kVersion = 1;

json nodeToJson(const TreeNode& n) {
    json children = json::array();
    for (const TreeNode& c : n.children) children.push_back(nodeToJson(c));
    return json{{"text", n.text},
                {"imageIndex", n.imageIndex},
                {"selectedIndex", n.selectedIndex},
                {"stateIndex", n.stateIndex},
                {"fontSize", n.fontSize},
                {"fontColor", n.fontColor},
                {"expanded", n.expanded},
                {"children", std::move(children)}};
}

// A whole number that T holds, or nothing: a fraction or a number beyond T's range is as wrong as a
// text (converting it would be undefined).
template <class T>
std::optional<T> wholeNumber(const json& v) {
    using Limits = std::numeric_limits<T>;
    // Unsigned comes first because nlohmann's is_number_integer() is also true for unsigned
    // values; this branch then only needs an upper bound, so 4294967296 for a uint32_t fails here.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        // A uint32_t has minimum 0, so a fontColor of -1 fails this check instead of wrapping
        // around.
        if (i >= static_cast<std::int64_t>(Limits::min()) && i <= static_cast<std::int64_t>(Limits::max()))
            return static_cast<T>(i);
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // trunc() rejects fractions such as 1.5 and also NaN, which never equals itself; the range
        // check rejects 1.1e121 for an int, while 3.0 passes and becomes 3.
        if (d == std::trunc(d) && d >= static_cast<double>(Limits::min()) &&
            d <= static_cast<double>(Limits::max()))
            return static_cast<T>(d);
    }
    return std::nullopt;
}

template <class T>
bool member(const json& j, const char* name, T& out, std::string& error) {
    auto it = j.find(name);
    // A null value counts as absent, so the field keeps whatever the caller's TreeNode already
    // held.
    if (it == j.end() || it->is_null()) return true;  // missing: keep the default
    bool ok = true;
    // bool is integral but is left to get<T>, as are strings; get<T> throws json::exception on a
    // mismatched type, which is caught as a failure.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        const std::optional<T> n = wholeNumber<T>(*it);
        ok = n.has_value();
        if (ok) out = *n;
    } else {
        try {
            out = it->get<T>();
        } catch (const json::exception&) {
            ok = false;
        }
    }
    // error is written only on failure, and the message names the member that failed.
    if (!ok) error = std::string("member \"") + name + "\" has the wrong type";
    return ok;
}

bool nodeFromJson(const json& j, TreeNode& n, std::string& error, int depth) {
    if (!j.is_object()) {
        error = "a node is not an object";
        return false;
    }
    // Top-level nodes start at depth 0, so a node nested deeper than 200 levels is rejected; this
    // bounds the recursion on hostile input.
    if (depth > 200) {
        error = "tree nested too deeply";
        return false;
    }
    // This is tested before reading because member() leaves selectedIndex unchanged when it is
    // absent; a key given as null still counts as given and keeps the default.
    bool selectedGiven = j.contains("selectedIndex");
    // Short-circuit order stops at the first bad member, leaving n partly filled; the caller
    // discards it.
    if (!member(j, "text", n.text, error) || !member(j, "imageIndex", n.imageIndex, error) ||
        !member(j, "selectedIndex", n.selectedIndex, error) ||
        !member(j, "stateIndex", n.stateIndex, error) || !member(j, "fontSize", n.fontSize, error) ||
        !member(j, "fontColor", n.fontColor, error) || !member(j, "expanded", n.expanded, error))
        return false;
    // For example, {"imageIndex":12} with no selectedIndex yields selectedIndex 12.
    if (!selectedGiven) n.selectedIndex = n.imageIndex;
    auto it = j.find("children");
    if (it != j.end() && !it->is_null()) {
        if (!it->is_array()) {
            error = "\"children\" is not an array";
            return false;
        }
        for (const json& c : *it) {
            TreeNode child;
            // A failing child passes its error up unchanged, and the partly built child is
            // dropped.
            if (!nodeFromJson(c, child, error, depth + 1)) return false;
            n.children.push_back(std::move(child));
        }
    }
    return true;
}

// Builds a leaf node whose selected image equals its image; expanded and children keep their
// defaults.
TreeNode node(std::string text, int image, int state, int size, std::uint32_t colour) {
    TreeNode n;
    n.text = std::move(text);
    n.imageIndex = n.selectedIndex = image;
    n.stateIndex = state;
    n.fontSize = size;
    n.fontColor = colour;
    return n;
}

}  // namespace

// Indented by two with a trailing newline. "version" is written but never checked on read, so
// files marked with other versions still load.
std::string treeToJson(const TreeFile& tree) {
    json nodes = json::array();
    for (const TreeNode& n : tree.nodes) nodes.push_back(nodeToJson(n));
    const json doc{{"format", kFormat}, {"version", kVersion}, {"nodes", std::move(nodes)}};
    return doc.dump(2) + "\n";
}

// Clearing first means every failure path, including a parse error, leaves nodes empty.
DbStatus treeFromJson(std::string_view text, TreeFile& tree, std::string& error) {
    tree.nodes.clear();
    // With exceptions off, a syntax error or empty text yields a discarded value instead of
    // throwing.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return DbStatus::IoError;
    }
    // value() would throw for a "format" that is no text.
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        error = "not a tree file";
        return DbStatus::IoError;
    }
    auto it = doc.find("nodes");
    if (it == doc.end() || !it->is_array()) {
        error = "\"nodes\" missing";
        return DbStatus::IoError;
    }
    for (const json& j : *it) {
        TreeNode n;
        if (!nodeFromJson(j, n, error, 0)) {
            // Nodes already read before the bad one are removed, so callers never see a partial
            // tree.
            tree.nodes.clear();
            return DbStatus::IoError;
        }
        tree.nodes.push_back(std::move(n));
    }
    return DbStatus::Ok;
}

DbStatus writeTreeFile(const std::string& path, const TreeFile& tree) {
    // A result of 0 from the replace helper is taken as success; anything else becomes IoError.
    return replaceFileAtomically(path, treeToJson(tree)) == 0 ? DbStatus::Ok : DbStatus::IoError;
}

DbStatus readTreeFile(const std::string& path, TreeFile& tree, std::string& error) {
    // Binary mode keeps the bytes unchanged. An empty file reads as "" and then fails as "not a
    // JSON object".
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + " cannot be read";
        return DbStatus::IoError;
    }
    std::ostringstream s;
    s << f.rdbuf();
    return treeFromJson(s.str(), tree, error);
}

TreeNode makeRubric(std::string text, int stateIndex) {
    return node(std::move(text), kImageRubric, stateIndex, 10, kColorBlue);
}

TreeNode makeList(std::string text, int listId, bool hasSecurities) {
    // The list id is stored in stateIndex.
    return node(std::move(text), hasSecurities ? 4 : 0, listId, 8, kColorBlack);
}

// Node order matters: callers index the top level, with "Limits" fourth, holding three children
// whose state indices are 2000 to 2002.
TreeFile defaultTree() {
    TreeFile t;
    t.nodes.push_back(makeRubric("Aktien", kStateFixedRubric));
    t.nodes.push_back(makeRubric("Optionen", kStateFixedRubric));
    t.nodes.push_back(makeRubric("Indices", kStateFixedRubric));
    TreeNode limits = node("Limits", kImageLimitsRubric, kStateLimitsRubric, 10, kColorTeal);
    limits.children.push_back(node("Alle", 0, 2000, 8, kColorBlack));
    limits.children.push_back(node("Gestiegen", 2, 2001, 8, kColorBlack));
    limits.children.push_back(node("Gefallen", 3, 2002, 8, kColorBlack));
    t.nodes.push_back(std::move(limits));
    t.nodes.push_back(node("QuickChart", 1, 1000, 8, kColorTeal));
    return t;
}

}  // namespace tessaro::db
