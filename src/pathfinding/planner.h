// Base of the grid planners: checks a parameter block, normalises the cost map and
// makes the working structures (node pool, open list, closed set) once per set-up.
//
// Raw costs <= 0 block a cell (cost -1); so does a value that is not finite in single
// precision. Open cells cost v / max + 1, in (1, 2]. Searches, resets and clears
// allocate nothing.
#pragma once
#include <cstdint>

#include "pathfinding/fixed_deque.h"
#include "pathfinding/node.h"
#include "pathfinding/node_factory.h"
#include "pathfinding/node_hash_table.h"

struct PlannerParams {
  int32_t startX;
  int32_t startY;
  int32_t goalX;
  int32_t goalY;
  uint8_t diagonalCost;   // non-zero: a diagonal step costs 1.4142137 x the cell cost
  uint8_t diagonalMoves;  // non-zero: the four diagonal neighbours are tried too
  uint32_t nodePool;      // 0: width x height
  uint32_t openCapacity;  // 0: width x height
  uint32_t hashBits;      // closed-set buckets: 2^hashBits
  float weight;           // heuristic weight, clamped to 0..1
  int32_t width;
  int32_t height;
  const double* map;      // width x height raw costs, cell (x, y) at x + width*y
};

// Called with each node taken from the open list (tests follow the expansion order).
typedef void (*ExpandHook)(void* context, const Node* node);

class Planner {
 public:
  uint8_t status = 1;      // 1 when idle or finished, 0 after a reset
  NodeFactory nodes;
  PlannerParams params{};  // copy of the set-up block, weight clamped
  float* costMap = nullptr;
  FixedDeque<Node*> open;  // descending f, the cheapest at the back
  NodeHashTable closed;
  Node* pathEnd = nullptr;  // goal node after a successful search
  uint32_t expansions = 0;  // nodes taken from the open list by the last search
  bool outOfMemory = false;  // the last set-up was refused for want of memory
  ExpandHook expandHook = nullptr;
  void* expandContext = nullptr;

  Planner() = default;
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  // 1 when ready for a reset and a search. Refused (0, nothing changed): start or goal
  // outside the map, start == goal, no map, more than 2^31 - 1 cells, a pool or list too
  // large to address. Refused after the old map is let go: no positive cell, or memory
  // that cannot be had (outOfMemory is then set). Blocks of the sizes the last set-up
  // made are kept, so a new set-up over a map of the same size allocates nothing.
  uint32_t Setup(const PlannerParams& p);
  // Setup over raw costs of another type (double, float or int32_t) in place of p.map,
  // each converted to float as a double cost would be narrowed: no widened copy needed.
  template <typename S>
  uint32_t SetupOver(const PlannerParams& p, const S* raw);
  // Frees the cost map and zeroes the parameter copy and the path end.
  void ReleaseMap();
  virtual void Reset();
  // Runs the search to its end; 1 when finished. A path was found when pathEnd is set.
  virtual uint32_t Search() = 0;
  // Empties the open list and the closed set and gives every node back to the pool;
  // map, pool and parameters stay for the next reset and search.
  virtual void Clear();

 protected:
  // The node standing for each cell in the open list or the closed set (state tells
  // which), so membership is found without walking either structure.
  Node** cellNodes_ = nullptr;
  uint32_t mapCells_ = 0;  // cells of costMap and cellNodes_
  bool ready_ = false;     // the last set-up succeeded

 private:
  // Cost map and cell table for n cells, kept when they already have that size.
  bool MakeMapBlocks(uint32_t n);
};
