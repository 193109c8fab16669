/*
 * Exercises the grid planner through the call order it needs. Setup turns a raw map into a cost
 * map and sizes the node pool, the open list and the closed table. Reset seeds the start, and
 * Search expands until it reaches the goal or runs out, leaving pathEnd set. Clear hands every
 * node back so the next Reset starts afresh. Setup returns 1 on success and 0 on refusal. Search
 * returns 1 whether or not a path exists, so callers tell the two apart by pathEnd being null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_maps.h"

TEST(PlannerSetup, NormalisesCostsAndClampsTheWeight) {
  TextMap m({"13#"});
  // A negative value replaces the '#' cell; like a wall, it must come out blocked as -1.
  m.raw[2] = -5;
  AStarPlanner p;
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 1, 0, 5.0f)), 1u);
  // The expected costs fit 1 + value / largest value: 1 + 1/3 rounds to 1.3333334 in float, and 1
  // + 3/3 is 2.
  EXPECT_EQ(p.costMap[0], 1.3333334f);
  EXPECT_EQ(p.costMap[1], 2.0f);
  EXPECT_EQ(p.costMap[2], -1.0f);
  // Weights outside [0, 1] are clamped: 5 becomes 1 here and -2 becomes 0 below, and NaN comes out
  // as 1.
  EXPECT_EQ(p.params.weight, 1.0f);
  EXPECT_EQ(p.status, 1);
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 1, 0, -2.0f)), 1u);
  EXPECT_EQ(p.params.weight, 0.0f);
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 1, 0, std::nanf(""))), 1u);
  EXPECT_EQ(p.params.weight, 1.0f);

  // Values that are not finite in single precision block their cell.
  TextMap odd({"1111"});
  odd.raw[1] = std::numeric_limits<double>::quiet_NaN();
  odd.raw[2] = std::numeric_limits<double>::infinity();
  odd.raw[3] = 1e300;
  ASSERT_EQ(p.Setup(GridParams(odd, 0, 0, 3, 0, 0.5f)), 1u);
  for (int i = 1; i < 4; i++) EXPECT_EQ(p.costMap[i], -1.0f) << i;
  // Cell 0 still costs 2, so the largest value was taken over usable cells only; 1e300, which
  // overflows float, did not count.
  EXPECT_EQ(p.costMap[0], 2.0f);

  // Pool and open list sizes.
  TextMap four({"1111", "1111", "1111", "1111"});
  PlannerParams q = GridParams(four, 0, 0, 3, 3, 0.5f);
  q.nodePool = 10;
  ASSERT_EQ(p.Setup(q), 1u);
  // Unset sizes give one open slot per cell (16 here) and 8 hash bits, while an explicit pool of
  // 10 is taken as asked.
  EXPECT_EQ(p.nodes.count, 10u);
  EXPECT_EQ(p.open.capacity, 16u);
  EXPECT_EQ(p.closed.bits, 8u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(p.costMap[i], 2.0f);
  q.nodePool = 0;
  q.openCapacity = 5;
  q.hashBits = 11;
  ASSERT_EQ(p.Setup(q), 1u);
  // A pool of 0 falls back to the 16 cells, an open capacity of 5 is kept, and 11 hash bits come
  // out as 10.
  EXPECT_EQ(p.nodes.count, 16u);
  EXPECT_EQ(p.open.capacity, 5u);
  EXPECT_EQ(p.closed.bits, 10u);
}

TEST(PlannerSetup, RefusesBadRequests) {
  TextMap m({"11", "11"});
  double dummy = 1;
  struct Case {
    const char* what;
    int sx, sy, gx, gy, w, h;
    const double* map;
  } cases[] = {
      {"start left of the map", -1, 0, 1, 1, 2, 2, m.raw.data()},
      {"start below", 0, 2, 1, 1, 2, 2, m.raw.data()},
      {"goal right of the map", 0, 0, 2, 1, 2, 2, m.raw.data()},
      {"goal above", 0, 0, 1, -1, 2, 2, m.raw.data()},
      {"start equals goal", 1, 1, 1, 1, 2, 2, m.raw.data()},
      {"empty map", 0, 0, 0, 0, 0, 0, m.raw.data()},
      {"no map", 0, 0, 1, 1, 2, 2, nullptr},
      {"impossible size", 0, 0, 1, 1, 70000, 70000, &dummy},
  };
  AStarPlanner p;
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 1, 0, 0.5f)), 1u);
  // Keep the accepted map's cost array: every refused request below must leave it and the goal (1,
  // 0) untouched, so the checks run before anything is freed.
  float* before = p.costMap;
  for (const Case& c : cases) {
    PlannerParams q = GridParams(m, c.sx, c.sy, c.gx, c.gy, 0.5f);
    q.width = c.w;
    q.height = c.h;
    q.map = c.map;
    EXPECT_EQ(p.Setup(q), 0u) << c.what;
    EXPECT_EQ(p.costMap, before) << c.what;  // nothing changed
    EXPECT_EQ(p.params.goalX, 1) << c.what;
  }

  // A map without a positive cell is refused after the old map went; no search then.
  TextMap blocked({"#0", "##"});
  // Unlike the bad requests, this one is refused only after the old map was released, so width
  // reads 0. Reset and Search must then cope with no map, taking no node and finding no path.
  EXPECT_EQ(p.Setup(GridParams(blocked, 0, 0, 1, 1, 0.5f)), 0u);
  EXPECT_EQ(p.params.width, 0);
  p.Reset();
  EXPECT_EQ(p.Search(), 1u);
  EXPECT_EQ(p.pathEnd, nullptr);
  EXPECT_EQ(p.nodes.used, 0u);
}

// One table row: a text map's rows, the start and goal, the weight, and the expected path, which
// is empty when none exists.
struct SearchCase {
  const char* what;
  std::vector<std::string> rows;
  int sx, sy, gx, gy;
  float weight;
  Cells path;
};

TEST(AStarSearch, PathsOnSmallMaps) {
  // A weight of 0.5 gives A* order, 0 orders by path cost alone and 1 by distance alone, so only
  // the greedy run crosses the 9. The blocked start still gets a path, because only cells stepped
  // into are checked.
  const SearchCase cases[] = {
      {"adjacent cells", {"1", "1"}, 0, 0, 0, 1, 0.5f, {{0, 0}, {0, 1}}},
      {"uniform 3x3, A*", {"...", "...", "..."}, 0, 0, 2, 2, 0.5f,
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
      {"uniform 3x3, greedy", {"...", "...", "..."}, 0, 0, 2, 2, 1.0f,
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
      {"round a wall", {".#.", ".#.", "..."}, 0, 0, 2, 0, 0.5f,
       {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}}},
      {"enclosed goal", {"...", "..#", ".#."}, 0, 0, 2, 2, 0.5f, {}},
      {"blocked goal", {"..", ".#"}, 0, 0, 1, 1, 0.5f, {}},
      {"blocked start", {"#.", ".."}, 0, 0, 1, 1, 0.5f, {{0, 0}, {1, 0}, {1, 1}}},
      {"A* round the expensive cell", {"19", "11"}, 0, 0, 1, 1, 0.5f, {{0, 0}, {0, 1}, {1, 1}}},
      {"cost order round it", {"19", "11"}, 0, 0, 1, 1, 0.0f, {{0, 0}, {0, 1}, {1, 1}}},
      // Greedy: both neighbours have key 1.0; the one inserted first, (1,0), leaves first.
      {"greedy through it", {"19", "11"}, 0, 0, 1, 1, 1.0f, {{0, 0}, {1, 0}, {1, 1}}},
  };
  for (const SearchCase& c : cases) {
    TextMap m(c.rows);
    AStarPlanner p;
    ASSERT_EQ(p.Setup(GridParams(m, c.sx, c.sy, c.gx, c.gy, c.weight)), 1u) << c.what;
    p.Reset();
    // Reset sets status to 0, and a finished Search sets it to 1 even without a path.
    EXPECT_EQ(p.status, 0) << c.what;
    EXPECT_EQ(p.Search(), 1u) << c.what;
    EXPECT_EQ(p.status, 1) << c.what;
    EXPECT_EQ(PathOf(p), c.path) << c.what;
  }
}

TEST(AStarSearch, SnakeCorridorCostsSixteenSteps) {
  TextMap m({".....", "####.", ".....", ".####", "....."});
  AStarPlanner p;
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 4, 4, 0.5f)), 1u);
  p.Reset();
  p.Search();
  Cells path = PathOf(p);
  // 17 cells make 16 steps; at the uniform cost of 2 each, the end node's g is 32.
  ASSERT_EQ(path.size(), 17u);
  EXPECT_EQ(path[4], std::make_pair(4, 0));
  EXPECT_EQ(path[5], std::make_pair(4, 1));
  EXPECT_EQ(path[10], std::make_pair(0, 2));
  EXPECT_EQ(p.pathEnd->g, 32.0f);
  // Clear gives every node back; the same search runs again with the same result.
  p.Clear();
  EXPECT_EQ(p.nodes.used, 0u);
  EXPECT_EQ(p.open.Count(), 0u);
  EXPECT_EQ(p.closed.Count(), 0u);
  p.Reset();
  p.Search();
  EXPECT_EQ(PathOf(p), path);
  // A second search without a reset finds nothing left to do.
  const Node* end = p.pathEnd;
  EXPECT_EQ(p.Search(), 1u);
  EXPECT_EQ(p.pathEnd, end);
}

TEST(AStarSearch, EnclosedGoalClosesEveryReachableCell) {
  TextMap m({"..#.", "...#", "....", "...."});
  AStarPlanner p;
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 3, 0, 0.5f)), 1u);
  p.Reset();
  EXPECT_EQ(p.Search(), 1u);
  EXPECT_EQ(p.pathEnd, nullptr);
  // The map has 14 open cells, including the unreachable goal. So 13 closed cells means every
  // reachable cell was expanded, and none is left open.
  EXPECT_EQ(p.closed.Count(), 13u);  // every open cell but the goal
  EXPECT_EQ(p.open.Count(), 0u);
}

TEST(AStarSearch, DiagonalMoves) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    uint8_t diagonalCost;
    Cells path;
    float g;
  } cases[] = {
      {"uniform map", {"...", "...", "..."}, 1, {{0, 0}, {1, 1}, {2, 2}}, 2 * (1.4142137f * 2.0f)},
      {"plain-cost diagonals", {"...", "...", "..."}, 0, {{0, 0}, {1, 1}, {2, 2}}, 4.0f},
      // Only the target cell counts: the step passes between two blocked cells.
      {"between two walls", {".#", "#."}, 1, {{0, 0}, {1, 1}}, 1.4142137f * 2.0f},
  };
  for (const Case& c : cases) {
    TextMap m(c.rows);
    // Each case runs from the top-left corner to the bottom-right one.
    PlannerParams q = GridParams(m, 0, 0, m.width - 1, m.height - 1, 0.5f);
    q.diagonalMoves = 1;
    // A diagonalCost of 0 charges a diagonal step the plain cell cost, so two diagonal steps on
    // the uniform map cost 2 + 2 = 4.
    q.diagonalCost = c.diagonalCost;
    AStarPlanner p;
    ASSERT_EQ(p.Setup(q), 1u);
    p.Reset();
    p.Search();
    EXPECT_EQ(PathOf(p), c.path) << c.what;
    ASSERT_TRUE(p.pathEnd);
    EXPECT_EQ(p.pathEnd->g, c.g) << c.what;
  }
  // The diagonal factor is the float one step above sqrt(2) rounded. With cell cost 2, a diagonal
  // step costs 1.4142137 * 2, and the uniform case's two steps double that.
  EXPECT_EQ(1.4142137f, std::nextafter((float)std::sqrt(2.0), 2.0f));
}

TEST(AStarSearch, WeightZeroExpandsByCostThenInsertionOrder) {
  TextMap m({"...", "...", "..."});
  AStarPlanner p;
  ASSERT_EQ(p.Setup(GridParams(m, 1, 1, 2, 2, 0.0f)), 1u);
  Cells order;
  // The hook runs once per expansion, the goal's included, so the order also shows that (0, 2) was
  // never expanded.
  p.expandHook = [](void* ctx, const Node* n) {
    static_cast<Cells*>(ctx)->push_back({n->x, n->y});
  };
  p.expandContext = &order;
  p.Reset();
  p.Search();
  // Start, then the four neighbours in generation order: up, right, left, down; then
  // the corners in the order they were reached.
  Cells expected = {{1, 1}, {1, 0}, {2, 1}, {0, 1}, {1, 2}, {2, 0}, {0, 0}, {2, 2}};
  EXPECT_EQ(order, expected);
  // expansions counts the same events the hook saw.
  EXPECT_EQ(p.expansions, expected.size());
}

TEST(AStarSearch, ReopensAClosedCellReachedMoreCheaply) {
  // Near-greedy order closes some cells by a costly way first, then finds them again
  // more cheaply.
  TextMap m({"19191", "199#9", "91#91", "111#9"});
  AStarPlanner p;
  // Weight 0.9 puts most of the key on distance to the goal, so costly 9 cells can be closed
  // before a cheaper way to them turns up.
  ASSERT_EQ(p.Setup(GridParams(m, 0, 0, 4, 3, 0.9f)), 1u);
  std::vector<std::pair<const Node*, const Node*>> seen;  // node, parent at expansion
  p.expandContext = &seen;
  p.expandHook = [](void* ctx, const Node* n) {
    static_cast<std::vector<std::pair<const Node*, const Node*>>*>(ctx)->push_back({n, n->parent});
  };
  p.Reset();
  p.Search();
  int reopened = 0;
  // A node seen again was taken back from the closed table. Its parent must differ, because only a
  // lower g reopens a cell.
  for (size_t i = 0; i < seen.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (seen[i].first == seen[j].first) {
        reopened++;
        EXPECT_NE(seen[i].second, seen[j].second);  // a new parent
      }
  EXPECT_GT(reopened, 0);
  ASSERT_TRUE(p.pathEnd);
  EXPECT_EQ(PathOf(p).front(), std::make_pair(0, 0));
  // Every handed-out node is in one of the two lists, and each cell has one node.
  EXPECT_EQ(p.open.Count() + p.closed.Count(), p.nodes.used);
  // 17 is the number of non-# cells; reopening reuses a cell's node rather than taking a new one.
  EXPECT_LE(p.nodes.used, 17u);  // open cells
}

TEST(AStarSearch, ExhaustedPoolEndsWithoutAPath) {
  TextMap m({".....", ".....", "....."});
  PlannerParams q = GridParams(m, 0, 0, 4, 2, 0.5f);
  // Four nodes cannot reach (4, 2) on this 5x3 map, yet Search still returns 1 and sets status,
  // with no path.
  q.nodePool = 4;
  AStarPlanner p;
  ASSERT_EQ(p.Setup(q), 1u);
  p.Reset();
  EXPECT_EQ(p.Search(), 1u);
  EXPECT_EQ(p.pathEnd, nullptr);
  EXPECT_EQ(p.status, 1);
  p.Clear();
  EXPECT_EQ(p.nodes.used, 0u);  // nothing lost for the next search
  // A pool of one holds only the start node.
  q.nodePool = 1;
  ASSERT_EQ(p.Setup(q), 1u);
  p.Reset();
  p.Search();
  EXPECT_EQ(p.pathEnd, nullptr);
}
