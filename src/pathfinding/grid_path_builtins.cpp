#include "pathfinding/grid_path_builtins.h"

#include <new>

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

int32_t FindPathOnGrid(RtArray<float>& map, RtArray<int32_t>& result, float weight,
                       int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  AStarPlanner planner;
  int32_t width = map.extent0, height = map.extent1;
  if (width <= 0 || height <= 0) return 0;
  int64_t cells = (int64_t)width * height;
  if (cells > map.capacity || !map.data) return 0;

  double* raw = new (std::nothrow) double[(size_t)cells + 1];
  if (!raw) return 0;
  for (int64_t i = 0; i < cells; i++) raw[i] = map.data[i];
  uint32_t ok = planner.Setup(
      GridPathParams(width, height, raw, weight, startX, startY, goalX, goalY));
  delete[] raw;
  if (!ok) return 0;

  planner.Reset();
  planner.Search();
  if (!planner.pathEnd) {
    result.Resize(0, 0, 0, 0);
    return 0;
  }
  int32_t n = 0;
  for (Node* node = planner.pathEnd; node; node = node->parent) n++;
  result.Resize(n, 2, 0, 0);
  int32_t i = n;
  for (Node* node = planner.pathEnd; node; node = node->parent) {
    i--;
    result.At(i, 0) = node->x;
    result.At(i, 1) = node->y;
  }
  planner.Clear();
  return result.extent0;
}

int32_t FindPathOnGridFloat(RtArray<float>& map, RtArray<float>& result, float weight,
                            int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  RtArray<int32_t> path;
  int32_t n = FindPathOnGrid(map, path, weight, startX, startY, goalX, goalY);
  result.Resize(path.extent0, 2, 0, 0);
  for (int32_t i = 0; i < path.extent0; i++) {
    result.At(i, 0) = (float)path.At(i, 0);
    result.At(i, 1) = (float)path.At(i, 1);
  }
  return n;
}

int32_t FindPathOnGridInt(RtArray<int32_t>& map, RtArray<int32_t>& result, float weight,
                          int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
  RtArray<float> costs;
  costs.Resize(map.extent0, map.extent1, 0, 0);
  if (map.extent1 > 0 && map.data) {
    int64_t cells = (int64_t)map.extent0 * map.extent1;
    for (int64_t i = 0; i < cells; i++) costs.data[i] = (float)map.data[i];
  }
  return FindPathOnGrid(costs, result, weight, startX, startY, goalX, goalY);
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
