#include "pathfinding/grid_path_builtins.h"

#include <cstdio>

#include "core/error_state.h"
#include "core/log_sink.h"
#include "pathfinding/astar_planner.h"

PlannerParams GridPathParams(int32_t width, int32_t height, const double* map, float weight,
                             int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  PlannerParams p{};
  p.startX = startX;
  p.startY = startY;
  p.goalX = goalX;
  p.goalY = goalY;
  p.diagonalCost = 1;
  p.hashBits = 8;
  p.weight = weight;  // Setup clamps it to 0..1
  p.width = width;
  p.height = height;
  p.map = map;
  return p;
}

// The planner the built-ins keep from call to call (they run on the main thread only),
// with its cost map, cell table, node pool and lists sized for the last map: a map of
// the same size reuses them and allocates nothing; one of another size replaces them.
static AStarPlanner g_gridPlanner;

static const int32_t kGridRefused = -1;      // bad request: the result stays
static const int32_t kGridOutOfMemory = -2;  // reported: the result stays

// Error 7 and a log line: the built-in could not have the memory for this map.
static int32_t GridOutOfMemory(int32_t width, int32_t height) {
  char line[96];
  snprintf(line, sizeof line, "FindPathOnGrid: out of memory for a %d x %d map\n", (int)width,
           (int)height);
  WriteLog(line);
  SetRuntimeError(kErrOutOfMemory);
  return kGridOutOfMemory;
}

// Sets up and runs the search over the map's cells, each converted to float. Answers the
// path's cell count (0: none), kGridRefused (the planner refuses a start or goal off the
// map, or start equal to goal, before it allocates) or kGridOutOfMemory; the path stays in
// the scratch planner until EndSearch.
template <typename T>
static int32_t RunSearch(const RtArray<T>& map, float weight, int32_t startX, int32_t startY,
                         int32_t goalX, int32_t goalY) {
  ClearRuntimeError();
  int32_t width = map.extent0, height = map.extent1;
  if (width <= 0 || height <= 0) return kGridRefused;
  int64_t cells = (int64_t)width * height;
  if (cells > map.capacity || !map.data) return kGridRefused;
  AStarPlanner& planner = g_gridPlanner;
  PlannerParams p = GridPathParams(width, height, nullptr, weight, startX, startY, goalX, goalY);
  if (!planner.SetupOver(p, map.data))
    return planner.outOfMemory ? GridOutOfMemory(width, height) : kGridRefused;
  planner.Reset();
  planner.Search();
  int32_t n = 0;
  for (Node* node = planner.pathEnd; node; node = node->parent) n++;
  return n;
}

// The path of the last search into n rows of (x, y), from start to goal; then the
// planner gives its nodes back.
template <typename R>
static void EndSearch(RtArray<R>& result, int32_t n) {
  AStarPlanner& planner = g_gridPlanner;
  if (n > 0) {
    result.Resize(n, 2, 0, 0);
    int32_t i = n;
    for (Node* node = planner.pathEnd; node; node = node->parent) {
      i--;
      result.At(i, 0) = (R)node->x;
      result.At(i, 1) = (R)node->y;
    }
  }
  planner.Clear();
}

// The int-result form over either map type.
template <typename T>
static int32_t FindPathInto(RtArray<T>& map, RtArray<int32_t>& result, float weight,
                            int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  int32_t n = RunSearch(map, weight, startX, startY, goalX, goalY);
  if (n < 0) return 0;
  if (n == 0) result.Resize(0, 0, 0, 0);
  EndSearch(result, n);
  return n;
}

int32_t FindPathOnGrid(RtArray<float>& map, RtArray<int32_t>& result, float weight,
                       int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  return FindPathInto(map, result, weight, startX, startY, goalX, goalY);
}

// The int map's values go through float exactly as a float map's would.
int32_t FindPathOnGridInt(RtArray<int32_t>& map, RtArray<int32_t>& result, float weight,
                          int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  return FindPathInto(map, result, weight, startX, startY, goalX, goalY);
}

int32_t FindPathOnGridFloat(RtArray<float>& map, RtArray<float>& result, float weight,
                            int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  int32_t n = RunSearch(map, weight, startX, startY, goalX, goalY);
  if (n == kGridOutOfMemory) return 0;
  if (n <= 0) {
    result.Resize(0, 2, 0, 0);  // refused or no path alike
    if (n < 0) return 0;
  }
  EndSearch(result, n);
  return n;
}

template <typename T>
static void AssignFrom(RtArray<T>& array, int32_t n, const T* values) {
  array.Resize(n, 0, 0, 0);
  if (!values) return;
  for (int32_t i = 0; i < n; i++) array.At(i) = values[i];
}

void ArrayAssignFrom(RtArray<int32_t>& array, int32_t n, const int32_t* values) {
  AssignFrom(array, n, values);
}
void ArrayAssignFrom(RtArray<float>& array, int32_t n, const float* values) {
  AssignFrom(array, n, values);
}

void ArrayResizeKeep(RtArray<int32_t>& array, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  array.ResizeKeep(d0, d1, d2, d3);
}
void ArrayResizeKeep(RtArray<float>& array, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  array.ResizeKeep(d0, d1, d2, d3);
}
