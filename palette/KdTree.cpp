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

void KdTree::search(int node, const float* query, int& best, float& bestDistance) const {
  while (node != -1) {
    const Node& n = nodes_[node];
    const float* entry = entryFeatures_[n.index].data();
    const float d = featureDistance(query, entry, axes_);
    if (d < bestDistance || (d == bestDistance && n.index < best)) {
      best = n.index;
      bestDistance = d;
    }
    const float diff = query[n.axis] - entry[n.axis];
    const bool nearLeft = diff <= 0;
    search(nearLeft ? n.left : n.right, query, best, bestDistance);
    if (diff * diff * kDistanceWeight[n.axis] * 0.99999f > bestDistance) return;
    node = nearLeft ? n.right : n.left;
  }
}

}  // namespace zendry::palette
