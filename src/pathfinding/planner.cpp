#include "pathfinding/planner.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

Planner::~Planner() {
  // The pool, the list buffers and the bucket array go with their owners.
  delete[] costMap;
  delete[] cellNodes_;
}

void Planner::ReleaseMap() {
  if (!costMap) return;
  Planner::Clear();  // no cell may keep a node once the parameters are gone
  delete[] costMap;
  costMap = nullptr;
  params = PlannerParams{};
  pathEnd = nullptr;
  ready_ = false;
}

bool Planner::MakeMapBlocks(uint32_t n) {
  if (n != mapCells_) {
    delete[] costMap;
    delete[] cellNodes_;
    costMap = nullptr;
    cellNodes_ = nullptr;
    mapCells_ = 0;
  }
  if (!costMap) costMap = new (std::nothrow) float[n];
  if (!cellNodes_) cellNodes_ = new (std::nothrow) Node*[n]();  // every cell empty
  if (!costMap || !cellNodes_) return false;
  mapCells_ = n;
  return true;
}

uint32_t Planner::Setup(const PlannerParams& p) { return SetupOver(p, p.map); }

template <typename S>
uint32_t Planner::SetupOver(const PlannerParams& p, const S* raw) {
  outOfMemory = false;  // a refusal below is never a shortage
  if (p.startX < 0 || p.startX >= p.width || p.startY < 0 || p.startY >= p.height ||
      p.goalX < 0 || p.goalX >= p.width || p.goalY < 0 || p.goalY >= p.height)
    return 0;
  if (p.startX == p.goalX && p.startY == p.goalY) return 0;
  int64_t cells = (int64_t)p.width * p.height;
  if (!raw || cells > INT32_MAX) return 0;
  uint64_t pool = p.nodePool ? p.nodePool : (uint64_t)cells;
  uint64_t openCap = p.openCapacity ? p.openCapacity : (uint64_t)cells;
  if (pool * sizeof(Node) > PTRDIFF_MAX || openCap * sizeof(Node*) > PTRDIFF_MAX) return 0;

  // The last search's nodes leave their cells while the old parameters still say where.
  Planner::Clear();
  ready_ = false;
  params = PlannerParams{};
  pathEnd = nullptr;
  uint32_t n = (uint32_t)cells;
  if (!MakeMapBlocks(n)) {
    outOfMemory = true;
    return 0;
  }

  float maxCost = 0.0f;
  if (std::is_integral<S>::value) {
    // Whole numbers are tested as they are (no float compare a cell); the conversion
    // keeps their order, so the largest converts to the largest cost.
    S maxRaw = 0;
    for (uint32_t i = 0; i < n; i++) {
      S r = raw[i];
      costMap[i] = r > 0 ? (float)r : -1.0f;
      if (r > maxRaw) maxRaw = r;
    }
    maxCost = (float)maxRaw;
  } else {
    for (uint32_t i = 0; i < n; i++) {
      float v = (float)raw[i];
      if (v > 0.0f && std::isfinite(v)) {
        costMap[i] = v;
        if (v > maxCost) maxCost = v;
      } else {
        costMap[i] = -1.0f;
      }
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
  }

  // Pool, list and buckets of the sizes asked for are kept (emptied by the clear).
  uint32_t bits = p.hashBits > 24 ? 24 : p.hashBits & ~1u;
  bool made = (nodes.nodes && nodes.count == pool) || nodes.AllocateNodes((uint32_t)pool);
  made = made && (open.capacity == openCap || open.SetCapacity((uint32_t)openCap));
  made = made && (closed.bits == bits || closed.SetBits(bits) == bits);
  if (!made) {
    outOfMemory = true;
    return 0;
  }

  params = p;
  if (!(params.weight >= 0.0f)) params.weight = params.weight < 0.0f ? 0.0f : 1.0f;
  if (params.weight > 1.0f) params.weight = 1.0f;
  status = 1;
  ready_ = true;
  return 1;
}

template uint32_t Planner::SetupOver(const PlannerParams&, const double*);
template uint32_t Planner::SetupOver(const PlannerParams&, const float*);
template uint32_t Planner::SetupOver(const PlannerParams&, const int32_t*);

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
