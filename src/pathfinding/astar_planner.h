// Weighted A* over the grid cost map, with 4 or 8 neighbours.
//
// Key of a node: f = (h - g) x weight + g, h the Manhattan distance to the goal, each
// operation rounded to single precision in that order. The open list pops the lowest f,
// the earliest inserted first among equal keys. Neighbours are visited in the order
// (-1,-1) (0,-1) (+1,-1) (+1,0) (-1,0) (-1,+1) (0,+1) (+1,+1), the diagonals only with
// diagonal moves. The goal is tested when a node is taken from the open list. A closed
// cell reached more cheaply is reopened. When the node pool runs out the search ends
// without a path.
#pragma once
#include "pathfinding/planner.h"

class AStarPlanner : public Planner {
 public:
  ~AStarPlanner() override = default;
  // Seeds the open list with the start cell (g = 0).
  void Reset() override;
  uint32_t Search() override;
};
