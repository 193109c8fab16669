// One search node of the grid planner: a cell with its costs and its links.
#pragma once
#include <cstdint>

// Where a node stands during a search (bookkeeping of the planner).
enum NodeState : uint32_t { kNodeOut = 0, kNodeOpen = 1, kNodeClosed = 2 };

struct Node {
  Node* parent;    // predecessor on the path; none for the start
  int32_t x;       // cell column
  int32_t y;       // cell row
  float f;         // sort key of the open list
  float g;         // cost from the start
  Node* hashNext;  // next node in the same hash bucket chain
  uint32_t state;  // NodeState, kept by the planner
};
