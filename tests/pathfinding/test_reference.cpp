// The planner against a plain rendering of the search: the open list found by a linear
// scan from its back and the closed set by hash look-up. The expansion order, keys,
// costs and paths must be the same for every weight, move set, pool and list size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "grid_maps.h"

namespace {

struct Expansion {
  int x, y;
  float f, g;
  bool operator==(const Expansion& o) const {
    // The start's f is left out because the two searches set it differently; x, y and g must still
    // match exactly.
    return x == o.x && y == o.y && (f == o.f || (x == sx && y == sy)) && g == o.g;
  }
  static int sx, sy;  // the start's key is never set
};
// Set for each trial before either search runs.
int Expansion::sx, Expansion::sy;

struct Outcome {
  std::vector<Expansion> order;
  Cells path;
};

// The search as plainly written, over the planner's normalised map and structures.
class PlainAStar : public Planner {
 public:
  // Log the plain search appends to; it must be set before Search.
  std::vector<Expansion>* order = nullptr;
  void Reset() override {
    Planner::Reset();
    // The start takes the first pool node; with no node, open stays empty and Search ends at once.
    Node* n = nodes.Take();
    if (!n) return;
    n->parent = nullptr;
    n->x = params.startX;
    n->y = params.startY;
    n->g = 0;
    n->f = 0;
    open.PushBack(n);
  }
  uint32_t Search() override {
    // Without diagonals, the order left is up, right, left, down, the order the planner's
    // expansions follow.
    static const int dxs[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
    static const int dys[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    float factor = params.diagonalCost ? 1.4142137f : 1.0f;
    while (!open.empty) {
      // The open list is kept descending by key, so the back holds the lowest f, and equal keys
      // leave oldest first.
      Node* n = open.PopBack();
      order->push_back({n->x, n->y, n->f, n->g});
      if (n->x == params.goalX && n->y == params.goalY) {
        closed.Insert(n);
        pathEnd = n;
        break;
      }
      float g = n->g;
      for (int k = 0; k < 8; k++) {
        bool diag = dxs[k] && dys[k];
        if (diag && !params.diagonalMoves) continue;
        int nx = n->x + dxs[k], ny = n->y + dys[k];
        if (nx < 0 || nx >= params.width || ny < 0 || ny >= params.height) continue;
        float c = costMap[nx + params.width * ny];
        if (c == -1.0f) continue;
        // Each volatile store rounds its value to float on its own, so f and g match the planner's
        // bit for bit.
        volatile float step = factor * c;
        float g2 = diag ? step + g : g + c;
        // Here f = (h - g) * weight + g, with h the Manhattan distance in cells. Weight 0 orders
        // by g and 1 by h; at 0.5 with h 3 and g 2, f = 0.5 + 2 = 2.5.
        volatile float t = (float)(std::abs(params.goalY - ny) + std::abs(params.goalX - nx)) - g2;
        volatile float u = t * params.weight;
        float f = u + g2;
        NodeHashTable::Iterator it(&closed);
        Node* m = closed.Find(it, nx, ny);
        // A closed cell reached more cheaply is unlinked and reopened; otherwise the neighbour is
        // skipped.
        if (m) {
          if (g2 >= m->g) continue;
          it.RemoveCurrent();
        } else {
          uint32_t count = open.Count(), i = count;
          // This is a linear scan from the back. When no node holds the cell, i wraps past zero to
          // the largest unsigned value, so i < count fails.
          while (i-- > 0)
            if (open.Entry(i)->x == nx && open.Entry(i)->y == ny) break;
          if (i < count) {
            m = open.Entry(i);
            if (g2 >= m->g) continue;
            open.EraseAt(i);
          } else {
            m = nodes.Take();
            // An empty pool ends the search without a path, after closing the node being expanded.
            if (!m) {
              closed.Insert(n);
              status = 1;
              return 1;
            }
          }
        }
        m->parent = n;
        m->x = nx;
        m->y = ny;
        m->g = g2;
        m->f = f;
        // A new node goes in front of equal keys, so among equals the earliest inserted leaves
        // first.
        open.InsertAt(PlainSortedPlace(open, m->f), m);
      }
      closed.Insert(n);
    }
    status = 1;
    return 1;
  }
};

template <typename P>
Outcome RunSearch(P& planner, const PlannerParams& q, std::vector<Expansion>* log) {
  // Runs one full Setup, Reset, Search and Clear cycle, then checks that every node came back.
  Outcome out;
  EXPECT_EQ(planner.Setup(q), 1u);
  planner.Reset();
  planner.Search();
  out.order = *log;
  out.path = PathOf(planner);
  planner.Clear();
  EXPECT_EQ(planner.nodes.used, 0u);
  return out;
}

}  // namespace

TEST(AStarSearch, MatchesThePlainSearchStepForStep) {
  std::mt19937 rng(11);
  int searches = 0, reopenedOrImproved = 0, withPath = 0;
  for (int trial = 0; trial < 400; trial++) {
    int w = 2 + rng() % 14, h = 1 + rng() % 12;
    int blockedPct = rng() % 40;
    bool varied = rng() % 2;
    std::vector<double> raw(w * h);
    for (double& v : raw)
      v = (int)(rng() % 100) < blockedPct ? 0.0 : varied ? 1 + rng() % 9 : 1.0;
    PlannerParams q = RandomStartParams(w, h, raw.data(), rng);
    do {
      q.goalX = rng() % w;
      q.goalY = rng() % h;
    } while (q.goalX == q.startX && q.goalY == q.startY);
    const float weights[] = {0.0f, 0.25f, 0.5f, 0.7f, 0.9f, 1.0f};
    q.weight = weights[rng() % 6];
    q.diagonalMoves = rng() % 2;
    q.diagonalCost = rng() % 2;
    q.hashBits = rng() % 10;
    // Now and then a short pool or a short open list (refused insertions).
    if (rng() % 5 == 0) q.nodePool = 1 + rng() % (w * h);
    if (rng() % 5 == 0) q.openCapacity = 1 + rng() % (w * h);
    Expansion::sx = q.startX;
    Expansion::sy = q.startY;

    std::vector<Expansion> a, b;
    AStarPlanner ours;
    ours.expandContext = &a;
    ours.expandHook = [](void* ctx, const Node* n) {
      static_cast<std::vector<Expansion>*>(ctx)->push_back({n->x, n->y, n->f, n->g});
    };
    PlainAStar plain;
    plain.order = &b;
    Outcome x = RunSearch(ours, q, &a);
    Outcome y = RunSearch(plain, q, &b);
    // Both searches must expand the same cells in the same order, with equal g and, except at the
    // start, equal f.
    ASSERT_EQ(x.order.size(), y.order.size()) << "trial " << trial;
    for (size_t i = 0; i < x.order.size(); i++)
      ASSERT_TRUE(x.order[i] == y.order[i]) << "trial " << trial << " step " << i;
    ASSERT_EQ(x.path, y.path) << "trial " << trial;
    searches++;
    withPath += !x.path.empty();
    // A cell expanded twice was reopened.
    std::vector<int> seen(w * h);
    for (const Expansion& e : x.order)
      if (seen[e.x + w * e.y]++) {
        reopenedOrImproved++;
        break;
      }
  }
  EXPECT_EQ(searches, 400);
  EXPECT_GT(withPath, 100);
  EXPECT_GT(reopenedOrImproved, 5);  // the reopening road was taken
}
