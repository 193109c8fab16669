// Small helpers for the path-finding tests: maps from text, paths as cell lists.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pathfinding/astar_planner.h"
#include "pathfinding/grid_path_builtins.h"

typedef std::vector<std::pair<int, int>> Cells;

// Rows of characters: '#' blocks, a digit is that raw cost, anything else costs 1.
struct TextMap {
  int width = 0, height = 0;
  std::vector<double> raw;
  explicit TextMap(const std::vector<std::string>& rows) {
    height = (int)rows.size();
    width = (int)rows[0].size();
    for (const std::string& r : rows)
      for (char c : r) raw.push_back(c == '#' ? 0.0 : (c >= '0' && c <= '9') ? c - '0' : 1.0);
  }
};

// The built-ins' settings for a search from (sx, sy) to (gx, gy).
inline PlannerParams GridParams(const TextMap& m, int sx, int sy, int gx, int gy,
                                float weight) {
  return GridPathParams(m.width, m.height, m.raw.data(), weight, sx, sy, gx, gy);
}

// Settings over a w x h map of raw costs with the start drawn from rng (x, then y) and
// the rest zero: where the random searches begin.
inline PlannerParams RandomStartParams(int w, int h, const double* map, std::mt19937& rng) {
  PlannerParams q{};
  q.width = w;
  q.height = h;
  q.map = map;
  q.startX = rng() % w;
  q.startY = rng() % h;
  return q;
}

// Where a plainly written binary search puts a key f in the open list (descending f, in
// front of equal keys): the reference the planner's sorted insert is held to.
inline uint32_t PlainSortedPlace(FixedDeque<Node*>& open, float f) {
  uint32_t lo = 0, hi = open.Count();
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (f < open.Entry(mid)->f) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The path from start to goal after a search, empty when none.
inline Cells PathOf(const Planner& planner) {
  Cells out;
  for (const Node* n = planner.pathEnd; n; n = n->parent) out.insert(out.begin(), {n->x, n->y});
  return out;
}
