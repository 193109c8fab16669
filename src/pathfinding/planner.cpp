#include "pathfinding/planner.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

Planner::~Planner() {
  // The pool, the list buffers and the bucket array go with their owners.
  delete[] costMap;
  delete[] cellNodes_;
}

void Planner::ReleaseMap() {
  if (!costMap) return;
  delete[] costMap;
  costMap = nullptr;
  params = PlannerParams{};
  pathEnd = nullptr;
}

uint32_t Planner::Setup(const PlannerParams& p) {
  if (p.startX < 0 || p.startX >= p.width || p.startY < 0 || p.startY >= p.height ||
      p.goalX < 0 || p.goalX >= p.width || p.goalY < 0 || p.goalY >= p.height)
    return 0;
  if (p.startX == p.goalX && p.startY == p.goalY) return 0;
  int64_t cells = (int64_t)p.width * p.height;
  if (!p.map || cells > INT32_MAX) return 0;
  uint64_t pool = p.nodePool ? p.nodePool : (uint64_t)cells;
  uint64_t openCap = p.openCapacity ? p.openCapacity : (uint64_t)cells;
  if (pool * sizeof(Node) > PTRDIFF_MAX || openCap * sizeof(Node*) > PTRDIFF_MAX) return 0;

  ReleaseMap();
  ready_ = false;
  uint32_t n = (uint32_t)cells;
  delete[] cellNodes_;
  cellNodes_ = nullptr;
  costMap = new (std::nothrow) float[n];
  cellNodes_ = new (std::nothrow) Node*[n];
  if (!costMap || !cellNodes_) return 0;

  float maxCost = 0.0f;
  for (uint32_t i = 0; i < n; i++) {
    float v = (float)p.map[i];
    if (v > 0.0f && std::isfinite(v)) {
      costMap[i] = v;
      if (v > maxCost) maxCost = v;
    } else {
      costMap[i] = -1.0f;
    }
  }
  if (!(maxCost > 0.0f)) return 0;
  for (uint32_t i = 0; i < n; i++) {
    float c = costMap[i];
    if (c > 0.0f) {
      c = c / maxCost;
      c = c + 1.0f;
      costMap[i] = c;
    }
    cellNodes_[i] = nullptr;
  }

  uint32_t bits = p.hashBits > 24 ? 24 : p.hashBits & ~1u;
  if (!nodes.AllocateNodes((uint32_t)pool) || !open.SetCapacity((uint32_t)openCap) ||
      closed.SetBits(bits) != bits)
    return 0;

  params = p;
  pathEnd = nullptr;
  if (!(params.weight >= 0.0f)) params.weight = params.weight < 0.0f ? 0.0f : 1.0f;
  if (params.weight > 1.0f) params.weight = 1.0f;
  status = 1;
  ready_ = true;
  return 1;
}

void Planner::Reset() {
  pathEnd = nullptr;
  status = 0;
}

void Planner::Clear() {
  // Every node handed out is in the open list, the closed set, or out of both; all of
  // them go back, and their cells and buckets forget them.
  bool fewNodes = nodes.used < closed.BucketCount() / 8;
  if (ready_ && cellNodes_) {
    int32_t w = params.width;
    for (uint32_t i = 0; i < nodes.used; i++) {
      Node& nd = nodes.nodes[i];
      cellNodes_[nd.x + w * nd.y] = nullptr;
      nd.state = kNodeOut;
      if (fewNodes) closed.buckets[closed.Key(nd.x, nd.y)] = nullptr;
    }
  }
  if (!(ready_ && fewNodes)) closed.ClearBuckets();
  open.MakeEmpty();
  nodes.used = 0;
  status = 1;
  pathEnd = nullptr;
}
