#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "palette/ColourFeatures.hpp"

namespace zendry::palette {

// A k-d tree over the entries of a palette, answering "which entry is nearest to this colour".
// Ties always go to the lower palette index, whatever the order in which nodes are visited.
class KdTree {
public:
    struct Node {
        int32_t index;
        int32_t axis;
        int32_t left;
        int32_t right;
    };

    explicit KdTree(int axes) : axes_(axes) {}

    int axes() const { return axes_; }

    // Computes the features of entries 0...k−1 and builds the tree over them; returns the root.
    int rebuild(std::span<const Rgba> palette, int k);

    // Builds a tree over the given palette indices (their features must be set); reorders the array.
    // Returns the root node, −1 for an empty array. Resets the node counter.
    int build(std::span<int> indices);

    // Updates (best, bestDistance) with the nearest entry of the subtree under `node`.
    void search(int node, const float* query, int& best, float& bestDistance) const;

    // Nearest entry of the whole tree, starting from an infinite distance and index 0.
    int nearest(const float* query) const {
        int best = 0;
        float bestDistance = std::numeric_limits<float>::infinity();
        search(root_, query, best, bestDistance);
        return best;
    }

    // The same answer as nearest(query), found faster when `hint` (an entry of the tree) is likely near.
    int nearest(const float* query, int hint) const;

    int root() const { return root_; }
    const Node& node(int n) const { return nodes_[n]; }
    Feature& entryFeatures(int index) { return entryFeatures_[index]; }
    const Feature& entryFeatures(int index) const { return entryFeatures_[index]; }

private:
    int buildRange(int* indices, int n);

    int axes_;
    int root_ = -1;
    int nodeCount_ = 0;
    std::array<Feature, kMaxPaletteEntries> entryFeatures_{};
    std::array<Node, kMaxPaletteEntries> nodes_{};
    // The nodes as a search reads them: features, axis and children side by side, the children indexed
    // by "the query lies right of the split" so that the walk down does not branch.
    struct SearchNode {
        std::array<float, 7> features;
        int32_t index;
        int32_t axis;
        float weight;
        std::array<int32_t, 2> child;
    };
    std::array<SearchNode, kMaxPaletteEntries> searchNodes_{};
    // Per entry: its nearest other entries of the tree, nearest first (ties by index).
    static constexpr int kNeighbours = 32;
    struct Neighbour {
        float distance;
        int32_t index;
    };
    std::array<std::array<Neighbour, kNeighbours>, kMaxPaletteEntries> neighbours_{};
    int neighbourCount_ = 0;
};

}  // namespace zendry::palette
