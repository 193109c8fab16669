// A real game level: every scenario through the float built-in, every path checked
// against the shortest 4-connected path a breadth-first search finds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "grid_map_file.h"
#include "pathfinding/grid_path_builtins.h"

// Steps of the shortest 4-connected path from (sx, sy) to every cell; -1 unreachable.
static void Distances(const GridMapFile& m, int sx, int sy, std::vector<int>& dist,
                      std::vector<int>& queue) {
  // Every cell starts unreachable. The breadth-first walk stamps each cell once, on first reach,
  // so dist is the fewest 4-connected steps.
  dist.assign(m.open.size(), -1);
  queue.clear();
  int start = sx + m.width * sy;
  dist[start] = 0;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); head++) {
    int c = queue[head], x = c % m.width, y = c / m.width;
    // Neighbour order decides only which cell is queued first among ties, never a distance.
    const int nbr[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
    for (auto& d : nbr) {
      int nx = x + d[0], ny = y + d[1];
      if (nx < 0 || nx >= m.width || ny < 0 || ny >= m.height) continue;
      int n = nx + m.width * ny;
      if (!m.open[n] || dist[n] >= 0) continue;
      dist[n] = dist[c] + 1;
      queue.push_back(n);
    }
  }
}

TEST(RealMap, EveryScenarioOfADragonAgeLevelIsShortest) {
  GridMapFile m;
  std::string why;
  ASSERT_TRUE(m.Load(std::string(OST_DATA_DIR) + "/maps", "arena2", &why)) << why;
  ASSERT_EQ(m.scenarios.size(), 910u);
  RtArray<float> map;
  map.Resize(m.width, m.height);
  // Open cells get 1 and blocked cells 0, the value the planner treats as a wall.
  for (size_t i = 0; i < m.open.size(); i++) map.data[i] = m.open[i] ? 1.0f : 0.0f;

  // The sanitizer build runs every ninth scenario: still some of every bucket of ten.
#if defined(__SANITIZE_ADDRESS__)
  const size_t stride = 9;
#else
  const size_t stride = 1;
#endif
  std::vector<int> dist, queue;
  RtArray<float> result;
  size_t checked = 0;
  for (size_t k = 0; k < m.scenarios.size(); k += stride) {
    const GridMapFile::Scenario& s = m.scenarios[k];
    // Weight 0.5 gives A* order; n is the number of points in result, start and goal included.
    int n = FindPathOnGridFloat(map, result, 0.5f, s.sx, s.sy, s.gx, s.gy);
    Distances(m, s.sx, s.sy, dist, queue);
    int shortest = dist[s.gx + m.width * s.gy];
    ASSERT_GT(shortest, 0) << "scenario " << k;
    // A path of d steps has d + 1 points, so this asserts the planner found a shortest path.
    ASSERT_EQ(n, shortest + 1) << "scenario " << k;
    ASSERT_EQ(result.extent0, n);
    ASSERT_EQ(result.At(0, 0), (float)s.sx);
    ASSERT_EQ(result.At(0, 1), (float)s.sy);
    ASSERT_EQ(result.At(n - 1, 0), (float)s.gx);
    ASSERT_EQ(result.At(n - 1, 1), (float)s.gy);
    for (int i = 0; i < n; i++) {
      int x = (int)result.At(i, 0), y = (int)result.At(i, 1);
      ASSERT_TRUE(x >= 0 && x < m.width && y >= 0 && y < m.height && m.open[x + m.width * y])
          << "scenario " << k << " step " << i;
      if (i) {
        // A Manhattan distance of exactly 1 between consecutive points rules out diagonal steps,
        // jumps and repeated points.
        int step = std::abs(x - (int)result.At(i - 1, 0)) + std::abs(y - (int)result.At(i - 1, 1));
        ASSERT_EQ(step, 1) << "scenario " << k << " step " << i;
      }
    }
    checked++;
  }
  // This is the ceiling of count / stride: with 910 scenarios and stride 9, the indices 0, 9, ...,
  // 909 make 102 checks.
  EXPECT_EQ(checked, (m.scenarios.size() + stride - 1) / stride);
}
