#include "palette/KdTree.hpp"

#include <algorithm>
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
    searchNodes_[n] = {entryFeatures_[static_cast<size_t>(node.index)], node.index, node.axis,
                       kDistanceWeight[static_cast<size_t>(node.axis)], {node.left, node.right}};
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
