// A checksum of many searches: every expansion's cell, key and cost bits, and every
// path. The same value on every target shows that keys and costs round alike.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "grid_maps.h"

struct SearchChecksum {
  // The starting value of the running hash; Add folds in each of a value's four bytes, lowest
  // first, by an xor followed by a multiply, so the result does not depend on host byte order.
  uint32_t hash = 2166136261u;
  uint32_t searches = 0, expansions = 0;
  void Add(uint32_t v) {
    for (int i = 0; i < 4; i++) {
      hash ^= (v >> (8 * i)) & 0xFF;
      hash *= 16777619u;
    }
  }
  void AddFloat(float f) {
    uint32_t bits;
    // Takes the float's exact bit pattern, so 0.0 and -0.0 hash differently.
    memcpy(&bits, &f, 4);
    Add(bits);
  }
};

inline SearchChecksum ChecksumOfSearches() {
  SearchChecksum sum;
  // The fixed seed gives the same 240 maps, starts and goals on every run.
  std::mt19937 rng(2024);
  const float weights[] = {0.0f, 0.1234567f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
  for (int trial = 0; trial < 240; trial++) {
    int w = 8 + rng() % 25, h = 8 + rng() % 25;
    std::vector<double> raw(w * h);
    for (double& v : raw) v = rng() % 6 == 0 ? 0.0 : 0.37 + (double)(rng() % 1000) * 0.0173;
    PlannerParams q = RandomStartParams(w, h, raw.data(), rng);
    // The offset runs from 1 to w-1, so the goal column never equals the start column; e.g. w=8,
    // startX=6 and rng()%7 == 2 give (6+1+2)%8 = 1.
    q.goalX = (q.startX + 1 + rng() % (w - 1)) % w;
    q.goalY = rng() % h;
    q.weight = weights[trial % 7];
    // Diagonal moves switch every 7 trials and diagonal cost every 14, so each weight meets each
    // combination of the two.
    q.diagonalMoves = (trial / 7) % 2;
    q.diagonalCost = (trial / 14) % 2;
    q.hashBits = 8;
    AStarPlanner p;
    // Trials whose setup is refused are skipped and not counted in searches.
    if (!p.Setup(q)) continue;
    p.expandContext = &sum;
    p.expandHook = [](void* ctx, const Node* n) {
      SearchChecksum* s = static_cast<SearchChecksum*>(ctx);
      s->Add((uint32_t)n->x);
      s->Add((uint32_t)n->y);
      // The start node has no parent, so it adds only its cell and g.
      if (n->parent) s->AddFloat(n->f);
      s->AddFloat(n->g);
      s->expansions++;
    };
    p.Reset();
    p.Search();
    for (const Node* n = p.pathEnd; n; n = n->parent) {
      sum.Add((uint32_t)(n->x + w * n->y));
      sum.AddFloat(n->g);
    }
    sum.searches++;
  }
  return sum;
}
