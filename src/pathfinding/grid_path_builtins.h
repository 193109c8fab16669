// The dialect's grid path-finding built-ins and the number-array operations beside them.
//
// A cost map is an array of width x height cells (first extent = width, second =
// height); a value <= 0 (or not finite) blocks a cell, any other value is a relative
// cost. The result has one row per path cell from start to goal: (i, 0) = x, (i, 1) = y.
// Searches use the four straight neighbours and A* ordering at weight 0.5 (0 orders by
// cost alone, 1 by distance alone).
//
// The built-ins keep their working memory (68 bytes a cell on x86-64, 44 on the
// console) from one call to the next: calls on maps of the same size allocate nothing
// but the result. They run on the main thread only. Each call clears the error code;
// when the memory cannot be had it sets error 7 (out of memory), writes
// "FindPathOnGrid: out of memory for a <w> x <h> map" to the log, returns 0 and leaves
// the result as it was.
#pragma once
#include <cstdint>

#include "core/rt_array.h"
#include "pathfinding/planner.h"

// The built-ins' search settings over a width x height map of raw costs.
PlannerParams GridPathParams(int32_t width, int32_t height, const double* map, float weight,
                             int32_t startX, int32_t startY, int32_t goalX, int32_t goalY);

// The number of path cells, 0 when there is none. A refused request (start or goal
// outside the map, start == goal, no open cell) leaves the result unchanged; a goal that
// cannot be reached empties it.
int32_t FindPathOnGrid(RtArray<float>& map, RtArray<int32_t>& result, float weight,
                       int32_t startX, int32_t startY, int32_t goalX, int32_t goalY);
// As FindPathOnGrid; the result is always resized, to (0, 2) when there is no path.
int32_t FindPathOnGridFloat(RtArray<float>& map, RtArray<float>& result, float weight,
                            int32_t startX, int32_t startY, int32_t goalX, int32_t goalY);
// As FindPathOnGrid over the map's values converted to float.
int32_t FindPathOnGridInt(RtArray<int32_t>& map, RtArray<int32_t>& result, float weight,
                          int32_t startX, int32_t startY, int32_t goalX, int32_t goalY);

// Resizes to (n) and copies n values in.
void ArrayAssignFrom(RtArray<int32_t>& array, int32_t n, const int32_t* values);
void ArrayAssignFrom(RtArray<float>& array, int32_t n, const float* values);
// Resizes keeping every element whose indices lie inside both the old and the new
// extents. d0 < 1 reports no extents and keeps the block.
void ArrayResizeKeep(RtArray<int32_t>& array, int32_t d0, int32_t d1, int32_t d2, int32_t d3);
void ArrayResizeKeep(RtArray<float>& array, int32_t d0, int32_t d1, int32_t d2, int32_t d3);
