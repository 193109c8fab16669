/*
 * Runs a weighted A* search over the planner's grid cost map, keeping the open list sorted so the
 * lowest key sits at its back. Reset seeds the list with the start node after the base reset;
 * Search pops nodes until the goal is taken, the list empties or the node pool runs out, always
 * leaving status 1 and, on success, pathEnd at the goal node whose parent chain leads back to the
 * start. A per-cell table points at each cell's current node, so a revisit finds it open or closed
 * without searching.
 */
#include "pathfinding/astar_planner.h"

#include <cfloat>

// Keys must round every operation to single precision on every target.
static_assert(FLT_EVAL_METHOD == 0, "single-precision float arithmetic needed");

void AStarPlanner::Reset() {
  Planner::Reset();
  expansions = 0;
  // Without a completed setup there is no grid to seed; the list stays empty and Search ends at
  // once.
  if (!ready_) return;
  Node* start = nodes.Take();
  if (!start) return;
  start->parent = nullptr;
  start->x = params.startX;
  start->y = params.startY;
  start->g = 0.0f;
  start->f = 0.0f;
  start->state = kNodeOut;
  // If the push fails the start stays out of the open list and out of the cell table.
  if (open.PushBack(start)) {
    start->state = kNodeOpen;
    cellNodes_[params.startX + params.width * params.startY] = start;
  }
}

// Index of an open node: binary search for its band of equal keys, then a walk
// through the band. A linear scan covers an out-of-order list.
static uint32_t OpenIndexOf(FixedDeque<Node*>& open, Node* node) {
  uint32_t count = open.Count();
  uint32_t lo = 0, hi = count;
  float f = node->f;
  while (lo < hi) {
    uint32_t mid = lo + ((hi - lo) >> 1);
    // The list descends by f, so larger keys lie before the band; lo ends at the first entry with
    // f or below.
    if (f < open.Entry(mid)->f) lo = mid + 1;
    else hi = mid;
  }
  for (uint32_t i = lo; i < count; i++) {
    Node* e = open.Entry(i);
    if (e == node) return i;
    if (e->f != f) break;
  }
  // Fallback when the band walk misses; count means not found, an index EraseAt refuses, leaving
  // the list unchanged.
  for (uint32_t i = count; i-- > 0;)
    if (open.Entry(i) == node) return i;
  return count;
}

uint32_t AStarPlanner::Search() {
  if (!ready_ || open.empty) {
    status = 1;
    return 1;
  }
  static const int32_t kDx[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
  static const int32_t kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  static const uint8_t kStraight[4] = {1, 3, 4, 6};
  const bool diagonal = params.diagonalMoves != 0;
  const float stepFactor = params.diagonalCost ? 1.4142137f : 1.0f;
  const float weight = params.weight;
  const int32_t width = params.width, height = params.height;
  const int32_t goalX = params.goalX, goalY = params.goalY;
  const float* cost = costMap;
  Node** cells = cellNodes_;
  const int nNeighbours = diagonal ? 8 : 4;

  while (!open.empty) {
    Node* node = open.PopBack();
    // Marked out while expanded, so it is in no list until it is linked into closed below.
    node->state = kNodeOut;  // in hand
    expansions++;
    if (expandHook) expandHook(expandContext, node);
    const int32_t x = node->x, y = node->y;
    if (x == goalX && y == goalY) {
      closed.Link(node);
      node->state = kNodeClosed;
      pathEnd = node;
      status = 1;
      return 1;
    }
    const float g = node->g;
    for (int k = 0; k < nNeighbours; k++) {
      const int d = diagonal ? k : kStraight[k];
      const int32_t nx = x + kDx[d], ny = y + kDy[d];
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
      const int32_t cell = nx + width * ny;
      const float c = cost[cell];
      // A cost of -1 marks a blocked cell.
      if (c == -1.0f) continue;
      float g2;
      if (kDx[d] != 0 && kDy[d] != 0) {
        float step = stepFactor * c;
        g2 = step + g;
      } else {
        g2 = g + c;
      }
      const int32_t dx = goalX - nx, dy = goalY - ny;
      // h is the Manhattan distance; the next steps form the key, each rounded to float. E.g. h =
      // 4, g2 = 2, weight 0.5: (4 - 2) x 0.5 + 2 = 3.
      float f = (float)((dy < 0 ? -dy : dy) + (dx < 0 ? -dx : dx));
      f = f - g2;
      f = f * weight;
      f = f + g2;

      Node* m = cells[cell];
      if (m && m->state == kNodeClosed) {
        // A closed cell reached more cheaply is removed from the closed table and reused below
        // with the new cost, which reopens it.
        if (g2 >= m->g) continue;
        NodeHashTable::Iterator it(&closed);
        closed.Find(it, nx, ny);
        it.RemoveCurrent();
      } else if (m && m->state == kNodeOpen) {
        if (g2 >= m->g) continue;
        // A cheaper route to an open node takes it out so it can be reinserted at its new key.
        open.EraseAt(OpenIndexOf(open, m));
      } else {
        m = nodes.Take();
        if (!m) {
          // Pool exhausted: no path; the node in hand still goes back at the clear.
          closed.Link(node);
          node->state = kNodeClosed;
          status = 1;
          return 1;
        }
        m->x = nx;
        m->y = ny;
        cells[cell] = m;
      }
      m->parent = node;
      m->g = g2;
      m->f = f;
      // A full open list leaves the node out of every list.
      m->state = InsertSorted(open, m) ? kNodeOpen : kNodeOut;
    }
    closed.Link(node);
    node->state = kNodeClosed;
  }
  status = 1;
  return 1;
}
