// The planner's node pool: n nodes made once, handed out in order.
#pragma once
#include <cstdint>

#include "pathfinding/node.h"

struct NodeFactory {
  uint32_t count = 0;      // nodes in the pool
  Node* nodes = nullptr;   // the pool, one block
  uint32_t used = 0;       // nodes handed out so far

  NodeFactory() = default;
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;
  ~NodeFactory() { delete[] nodes; }

  // Replaces the pool by n fresh nodes; 1 when they stand. n = 0 keeps the old pool and
  // answers 0; a failed allocation leaves no pool and answers 0.
  uint32_t AllocateNodes(uint32_t n);
  // The next unused node, or none when the pool is exhausted or absent.
  Node* Take() { return used < count ? &nodes[used++] : nullptr; }
  // One node given back (the count never goes below 0).
  void GiveBack() {
    if (used) used--;
  }
};
