// Grid path finding on the benchmark maps of tests/data/maps: our two built-ins (float
// and int cost maps, the planner with the built-ins' settings) against a textbook A*
// written here, over the same scenarios, moves and costs. Each pass calls a built-in
// once per scenario on the same map, as a game does.
//
// Both search 4-connected moves; an open cell costs 2.0 to enter (unit raw costs after
// normalisation) and the heuristic is the Manhattan distance in cells, so the textbook
// key g + h orders like ours at weight 0.5. items_per_second = paths per second; the
// "nodes" counter is nodes expanded per second.
//
// Scenarios: every one on maps below 512 x 512, 200 spread evenly over the file on the
// larger maps; OST_BENCH_PATH_SCENARIOS=N caps every map at N (0 = all).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/pathfinding/grid_map_file.h"
#include "pathfinding/astar_planner.h"
#include "pathfinding/grid_path_builtins.h"

namespace {

struct BenchMap {
  std::string name;
  GridMapFile file;
  RtArray<float> costs;     // 1 open, 0 blocked
  RtArray<int32_t> intCosts;  // the same as ints
  std::vector<GridMapFile::Scenario> sample;
  double oursExpanded = 0, textbookExpanded = 0;  // per pass over the sample
};

// The textbook search: binary heap of (f, g, cell), hash map of best g and parents.
struct Textbook {
  struct Entry {
    float f, g;
    int cell;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.f > b.f; }
  };
  // Path length in cells (0 when none); expanded counts the nodes expanded.
  static int Find(const GridMapFile& m, int sx, int sy, int gx, int gy, long* expanded) {
    const float kCost = 2.0f;
    std::priority_queue<Entry, std::vector<Entry>, Later> open;
    std::unordered_map<int, float> best;
    std::unordered_map<int, int> parent;
    int start = sx + m.width * sy, goal = gx + m.width * gy;
    best[start] = 0;
    open.push({0, 0, start});
    while (!open.empty()) {
      Entry e = open.top();
      open.pop();
      if (e.cell == goal) {
        int n = 1;
        for (int c = goal; c != start; c = parent[c]) n++;
        return n;
      }
      if (e.g > best[e.cell]) continue;  // stale entry
      ++*expanded;
      int x = e.cell % m.width, y = e.cell / m.width;
      const int nbr[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
      for (auto& d : nbr) {
        int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || nx >= m.width || ny < 0 || ny >= m.height) continue;
        int n = nx + m.width * ny;
        if (!m.open[n]) continue;
        float g = e.g + kCost;
        auto it = best.find(n);
        if (it != best.end() && g >= it->second) continue;
        best[n] = g;
        parent[n] = e.cell;
        open.push({g + (float)(std::abs(gx - nx) + std::abs(gy - ny)), g, n});
      }
    }
    return 0;
  }
};

// Our planner with the built-ins' settings, for its expansion count.
static int OursExpansions(BenchMap& b, const GridMapFile::Scenario& s) {
  std::vector<double> raw(b.file.open.begin(), b.file.open.end());
  PlannerParams p{};
  p.startX = s.sx;
  p.startY = s.sy;
  p.goalX = s.gx;
  p.goalY = s.gy;
  p.diagonalCost = 1;
  p.hashBits = 8;
  p.weight = 0.5f;
  p.width = b.file.width;
  p.height = b.file.height;
  p.map = raw.data();
  AStarPlanner planner;
  if (!planner.Setup(p)) return 0;
  planner.Reset();
  planner.Search();
  return (int)planner.expansions;
}

static BenchMap* LoadMap(const std::string& name) {
  BenchMap* b = new BenchMap;
  b->name = name;
  std::string why;
  if (!b->file.Load(std::string(OST_DATA_DIR) + "/maps", name, &why)) {
    fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
    exit(1);
  }
  const GridMapFile& f = b->file;
  b->costs.Resize(f.width, f.height);
  b->intCosts.Resize(f.width, f.height);
  for (size_t i = 0; i < f.open.size(); i++) {
    b->costs.data[i] = f.open[i] ? 1.0f : 0.0f;
    b->intCosts.data[i] = f.open[i] ? 1 : 0;
  }
  size_t cap = (size_t)f.width * f.height >= 512 * 512 ? 200 : 0;
  if (const char* env = getenv("OST_BENCH_PATH_SCENARIOS")) cap = (size_t)atol(env);
  size_t total = f.scenarios.size();
  size_t n = cap && cap < total ? cap : total;
  for (size_t k = 0; k < n; k++) b->sample.push_back(f.scenarios[k * total / n]);
  // All searches must agree on every path length (all find shortest paths).
  RtArray<float> path;
  RtArray<int32_t> intPath;
  for (const auto& s : b->sample) {
    long te = 0;
    int ours = FindPathOnGridFloat(b->costs, path, 0.5f, s.sx, s.sy, s.gx, s.gy);
    int oursInt = FindPathOnGridInt(b->intCosts, intPath, 0.5f, s.sx, s.sy, s.gx, s.gy);
    int text = Textbook::Find(f, s.sx, s.sy, s.gx, s.gy, &te);
    if (ours != text || oursInt != text) {
      fprintf(stderr, "%s: lengths differ (%d, %d, %d)\n", name.c_str(), ours, oursInt, text);
      exit(1);
    }
    b->textbookExpanded += te;
    b->oursExpanded += OursExpansions(*b, s);
  }
  return b;
}

static BenchMap* Loaded(const std::string& name) {
  static std::map<std::string, BenchMap*> maps;
  BenchMap*& b = maps[name];
  if (!b) b = LoadMap(name);
  return b;
}

// One pass over the sample per iteration through one of our built-ins (float or int).
template <typename T>
static void BM_PathsOurs(benchmark::State& state, BenchMap* b, RtArray<T>& costs,
                         int32_t (*find)(RtArray<T>&, RtArray<T>&, float, int32_t, int32_t,
                                         int32_t, int32_t)) {
  RtArray<T> path;
  for (auto _ : state)
    for (const auto& s : b->sample)
      benchmark::DoNotOptimize(find(costs, path, 0.5f, s.sx, s.sy, s.gx, s.gy));
  state.SetItemsProcessed(state.iterations() * (int64_t)b->sample.size());
  state.counters["nodes"] =
      benchmark::Counter(b->oursExpanded * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["nodes_per_path"] = b->oursExpanded / b->sample.size();
}

static void BM_Paths_Textbook(benchmark::State& state, BenchMap* b) {
  for (auto _ : state) {
    long expanded = 0;
    for (const auto& s : b->sample)
      benchmark::DoNotOptimize(Textbook::Find(b->file, s.sx, s.sy, s.gx, s.gy, &expanded));
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)b->sample.size());
  state.counters["nodes"] =
      benchmark::Counter(b->textbookExpanded * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["nodes_per_path"] = b->textbookExpanded / b->sample.size();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* names[] = {"arena2", "hrt201n", "AR0011SR", "maze512-1-0", "random512-10-0",
                         "8room_000"};
  for (const char* name : names) {
    std::string ours = std::string("BM_Paths_Ours/") + name;
    std::string oursInt = std::string("BM_Paths_OursInt/") + name;
    std::string text = std::string("BM_Paths_Textbook/") + name;
    // Maps are loaded only when one of their benchmarks is selected.
    benchmark::RegisterBenchmark(ours.c_str(), [name](benchmark::State& st) {
      BenchMap* b = Loaded(name);
      BM_PathsOurs(st, b, b->costs, FindPathOnGridFloat);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(oursInt.c_str(), [name](benchmark::State& st) {
      BenchMap* b = Loaded(name);
      BM_PathsOurs(st, b, b->intCosts, FindPathOnGridInt);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(text.c_str(), [name](benchmark::State& st) {
      BM_Paths_Textbook(st, Loaded(name));
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
