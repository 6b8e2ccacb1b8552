#include "palette/KdTree.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace zendry::palette {

int KdTree::rebuild(std::span<const Rgba> palette, int k) {
    std::array<int, kMaxPaletteEntries> indices{};
    for (int i = 0; i < k; ++i) {
        const Rgba& e = palette[static_cast<size_t>(i)];
        entryFeatures_[static_cast<size_t>(i)] = features(e[0], e[1], e[2], e[3]);
        indices[static_cast<size_t>(i)] = i;
    }
    return build(std::span<int>(indices.data(), static_cast<size_t>(k)));
}

int KdTree::build(std::span<int> indices) {
    nodeCount_ = 0;
    root_ = buildRange(indices.data(), static_cast<int>(indices.size()));
    for (size_t n = 0; n < static_cast<size_t>(nodeCount_); ++n) {
        const Node& node = nodes_[n];
        searchNodes_[n] = {entryFeatures_[static_cast<size_t>(node.index)],
                           node.index,
                           node.axis,
                           kDistanceWeight[static_cast<size_t>(node.axis)],
                           {node.left, node.right}};
    }
    neighbourCount_ = std::min(nodeCount_ - 1, kNeighbours);
    std::array<Neighbour, kMaxPaletteEntries> all{};
    for (size_t j = 0; j < static_cast<size_t>(nodeCount_); ++j) {
        size_t n = 0;
        for (size_t i = 0; i < static_cast<size_t>(nodeCount_); ++i)
            if (i != j)
                all[n++] = {featureDistance(searchNodes_[j].features.data(), searchNodes_[i].features.data(), axes_),
                            searchNodes_[i].index};
        std::partial_sort(all.begin(), all.begin() + neighbourCount_, all.begin() + static_cast<std::ptrdiff_t>(n),
                          [](const Neighbour& x, const Neighbour& y) {
                              return x.distance < y.distance || (x.distance == y.distance && x.index < y.index);
                          });
        std::copy_n(all.begin(), neighbourCount_, neighbours_[static_cast<size_t>(searchNodes_[j].index)].begin());
    }
    return root_;
}

int KdTree::buildRange(int* indices, int n) {
    if (n == 0) return -1;
    int axis = 0;
    float widest = -1;
    for (int a = 0; a < axes_; ++a) {
        float lo = entryFeatures_[indices[0]][a];
        float hi = lo;
        for (int i = 1; i < n; ++i) {
            const float v = entryFeatures_[indices[i]][a];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const float spread = (hi - lo) * kSpreadWeight[a];
        if (spread > widest) {
            widest = spread;
            axis = a;
        }
    }
    std::sort(indices, indices + n, [&](int x, int y) {
        const float fx = entryFeatures_[x][axis];
        const float fy = entryFeatures_[y][axis];
        return fx < fy || (fx == fy && x < y);
    });
    const int m = n / 2;
    const int self = nodeCount_++;
    nodes_[self].index = indices[m];
    nodes_[self].axis = axis;
    const int left = buildRange(indices, m);
    const int right = buildRange(indices + m + 1, n - m - 1);
    nodes_[self].left = left;
    nodes_[self].right = right;
    return self;
}

// By the triangle inequality (the distance is a weighted Euclidean one, squared), an entry whose squared
// distance from the hint exceeds four times the query's squared distance from the hint lies strictly
// farther from the query than the hint does. So only the hint's neighbours within that reach can be
// nearer, and checking them gives the tree's own answer, ties included. The margin covers rounding.
// When the list of neighbours ends inside the reach, the tree is walked instead.
int KdTree::nearest(const float* query, int hint) const {
    int best = hint;
    float bestDistance = featureDistance(query, entryFeatures_[static_cast<size_t>(hint)].data(), axes_);
    const float reach = bestDistance * 4.0004f;
    const auto& list = neighbours_[static_cast<size_t>(hint)];
    const bool complete = neighbourCount_ == nodeCount_ - 1;
    if (!complete && neighbourCount_ > 0 && !(list[static_cast<size_t>(neighbourCount_ - 1)].distance > reach)) {
        search(root_, query, best, bestDistance);
        return best;
    }
    for (int c = 0; c < neighbourCount_; ++c) {
        const Neighbour& n = list[static_cast<size_t>(c)];
        if (n.distance > reach) break;
        const float d = featureDistance(query, entryFeatures_[static_cast<size_t>(n.index)].data(), axes_);
        if (d < bestDistance || (d == bestDistance && n.index < best)) {
            best = n.index;
            bestDistance = d;
        }
    }
    return best;
}

// Depth first, near side first; the far side of a node waits on a stack until the near side is done and
// is skipped when the best distance has come below its plane's distance. The same visits as recursing.
void KdTree::search(int node, const float* query, int& best, float& bestDistance) const {
    struct Pending {
        int node;
        float bound;
    };
    std::array<Pending, kMaxPaletteEntries> pending;
    int top = 0;
    for (;;) {
        while (node != -1) {
            const SearchNode& n = searchNodes_[static_cast<size_t>(node)];
            const float d = featureDistance(query, n.features.data(), axes_);
            // Written without branches: which way these go is close to random.
            const bool better = d < bestDistance || (d == bestDistance && n.index < best);
            best = better ? n.index : best;
            bestDistance = better ? d : bestDistance;
            const float diff = query[n.axis] - n.features[static_cast<size_t>(n.axis)];
            const size_t right = diff > 0 ? 1 : 0;
            const int farChild = n.child[1 - right];
            // The best distance only shrinks, so a far side already beyond it never needs a visit.
            const float bound = diff * diff * n.weight * 0.99999f;
            pending[static_cast<size_t>(top)] = {farChild, bound};
            top += (farChild != -1 && !(bound > bestDistance)) ? 1 : 0;
            node = n.child[right];
        }
        do {
            if (top == 0) return;
            --top;
        } while (pending[static_cast<size_t>(top)].bound > bestDistance);
        node = pending[static_cast<size_t>(top)].node;
    }
}

}  // namespace zendry::palette
