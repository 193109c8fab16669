#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>

#include "core/error_state.h"
#include "core/log_sink.h"
#include "grid_maps.h"
#include "pathfinding/grid_path_builtins.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of this test program is counted, so a test can show that a stretch
// of code allocates nothing; and a test can make a chosen large allocation fail.
static std::atomic<long> g_allocations{0};
static const size_t kLargeBlock = 4096;
static std::atomic<long> g_largeBeforeFailure{-1};  // large blocks still granted; -1: all
void* operator new(size_t n) {
  g_allocations++;
  if (void* p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_allocations++;
  if (n >= kLargeBlock && g_largeBeforeFailure >= 0 && g_largeBeforeFailure-- == 0)
    return nullptr;
  return malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

static RtArray<float> FloatMap(const std::vector<std::string>& rows) {
  TextMap m(rows);
  RtArray<float> a;
  a.Resize(m.width, m.height);
  for (int i = 0; i < m.width * m.height; i++) a.data[i] = (float)m.raw[i];
  return a;
}

template <typename T>
static Cells Rows(RtArray<T>& r) {
  Cells out;
  for (int i = 0; i < r.extent0; i++) out.push_back({(int)r.At(i, 0), (int)r.At(i, 1)});
  return out;
}

TEST(GridPathBuiltins, FloatAndIntGiveTheSamePath) {
  RtArray<float> map = FloatMap({"1", "1"});
  RtArray<float> fr;
  EXPECT_EQ(FindPathOnGridFloat(map, fr, 0.5f, 0, 0, 0, 1), 2);
  EXPECT_EQ(fr.extent0, 2);
  EXPECT_EQ(fr.extent1, 2);
  EXPECT_EQ(Rows(fr), (Cells{{0, 0}, {0, 1}}));

  RtArray<float> snake = FloatMap({".....", "####.", ".....", ".####", "....."});
  RtArray<int32_t> isnake;
  isnake.Resize(5, 5);
  for (int i = 0; i < 25; i++) isnake.data[i] = (int32_t)snake.data[i] * 7;
  RtArray<int32_t> ir;
  EXPECT_EQ(FindPathOnGridInt(isnake, ir, 0.5f, 0, 0, 4, 4), 17);
  EXPECT_EQ(FindPathOnGridFloat(snake, fr, 0.5f, 0, 0, 4, 4), 17);
  EXPECT_EQ(Rows(ir), Rows(fr));
  EXPECT_EQ(ir.dimensions, 2);
  EXPECT_EQ(Rows(ir)[16], std::make_pair(4, 4));
}

TEST(GridPathBuiltins, RefusalsAndUnreachableGoals) {
  RtArray<float> map = FloatMap({"...", "...", "..."});
  struct Case {
    const char* what;
    int sx, sy, gx, gy;
  } refused[] = {{"start equals goal", 1, 1, 1, 1}, {"start outside", -1, 0, 2, 2},
                 {"goal outside", 0, 0, 3, 0}, {"goal below", 0, 0, 0, 3}};
  for (const Case& c : refused) {
    RtArray<int32_t> ir;
    ir.Resize(3);
    ir.data[0] = 42;
    RtArray<int32_t> imap;
    imap.Resize(3, 3);
    for (int i = 0; i < 9; i++) imap.data[i] = 1;
    EXPECT_EQ(FindPathOnGridInt(imap, ir, 0.5f, c.sx, c.sy, c.gx, c.gy), 0) << c.what;
    EXPECT_EQ(ir.extent0, 3) << c.what;  // untouched
    EXPECT_EQ(ir.data[0], 42) << c.what;
    RtArray<float> fr;
    fr.Resize(4);
    EXPECT_EQ(FindPathOnGridFloat(map, fr, 0.5f, c.sx, c.sy, c.gx, c.gy), 0) << c.what;
    EXPECT_EQ(fr.extent0, 0) << c.what;  // (0, 2)
    EXPECT_EQ(fr.extent1, 2) << c.what;
  }
  // No open cell, a one-dimensional map, an array never sized.
  RtArray<float> none = FloatMap({"##", "##"});
  RtArray<int32_t> flat;
  flat.Resize(6);
  for (int i = 0; i < 6; i++) flat.data[i] = 1;
  RtArray<float> empty;
  RtArray<int32_t> ir;
  ir.Resize(1);
  EXPECT_EQ(FindPathOnGrid(none, ir, 0.5f, 0, 0, 1, 1), 0);
  EXPECT_EQ(FindPathOnGridInt(flat, ir, 0.5f, 0, 0, 1, 0), 0);
  EXPECT_EQ(FindPathOnGrid(empty, ir, 0.5f, 0, 0, 1, 0), 0);
  EXPECT_EQ(ir.extent0, 1);

  // A wall of zero cells: the result is emptied.
  RtArray<float> wall = FloatMap({".#.", ".#.", ".#."});
  EXPECT_EQ(FindPathOnGrid(wall, ir, 0.5f, 0, 0, 2, 2), 0);
  EXPECT_EQ(ir.extent0, 0);
  EXPECT_EQ(ir.dimensions, 0);

  // Cells whose value is not a finite number are walls too.
  RtArray<float> odd = FloatMap({".x.", ".y.", "..."});
  odd.At(1, 0) = std::numeric_limits<float>::quiet_NaN();
  odd.At(1, 1) = std::numeric_limits<float>::infinity();
  EXPECT_EQ(FindPathOnGrid(odd, ir, 0.5f, 0, 0, 2, 0), 7);
  EXPECT_EQ(Rows(ir)[3], std::make_pair(1, 2));
}

TEST(GridPathBuiltins, WeightIsClampedAndPathsNeverGoDiagonally) {
  std::mt19937 rng(3);
  int differing = 0;
  for (int trial = 0; trial < 60; trial++) {
    int w = 4 + rng() % 12, h = 4 + rng() % 12;
    RtArray<float> map;
    map.Resize(w, h);
    for (int i = 0; i < w * h; i++) map.data[i] = rng() % 4 ? (float)(1 + rng() % 9) : 0.0f;
    int sx = rng() % w, sy = rng() % h, gx = rng() % w, gy = rng() % h;
    if (sx == gx && sy == gy) continue;
    struct { float given, same; } weights[] = {{5.0f, 1.0f}, {-2.0f, 0.0f},
                                               {std::nanf(""), 1.0f}};
    for (auto wt : weights) {
      RtArray<int32_t> a, b;
      int na = FindPathOnGrid(map, a, wt.given, sx, sy, gx, gy);
      int nb = FindPathOnGrid(map, b, wt.same, sx, sy, gx, gy);
      ASSERT_EQ(na, nb);
      ASSERT_EQ(Rows(a), Rows(b));
    }
    RtArray<int32_t> r, r0;
    int n = FindPathOnGrid(map, r, 0.5f, sx, sy, gx, gy);
    FindPathOnGrid(map, r0, 1.0f, sx, sy, gx, gy);
    differing += Rows(r) != Rows(r0);
    if (!n) continue;
    Cells c = Rows(r);
    EXPECT_EQ(c.front(), std::make_pair(sx, sy));
    EXPECT_EQ(c.back(), std::make_pair(gx, gy));
    for (size_t i = 1; i < c.size(); i++) {
      int d = std::abs(c[i].first - c[i - 1].first) + std::abs(c[i].second - c[i - 1].second);
      ASSERT_EQ(d, 1);
      ASSERT_GT(map.At(c[i].first, c[i].second), 0.0f);
    }
  }
  EXPECT_GT(differing, 5);  // the weights really differ
}

TEST(GridPathBuiltins, SearchAllocatesNothing) {
  std::mt19937 rng(8);
  TextMap m(std::vector<std::string>(40, std::string(50, '.')));
  for (double& v : m.raw) v = rng() % 5 ? 1 + rng() % 3 : 0;
  m.raw[0] = m.raw[49 + 50 * 39] = 1;
  for (uint8_t diag = 0; diag < 2; diag++) {
    PlannerParams q = GridParams(m, 0, 0, 49, 39, 0.3f);
    q.diagonalMoves = diag;
    AStarPlanner p;
    ASSERT_EQ(p.Setup(q), 1u);
    for (int round = 0; round < 3; round++) {
      long before = g_allocations;
      p.Reset();
      p.Search();
      p.Clear();
      EXPECT_EQ(g_allocations - before, 0);
    }
    EXPECT_GT(p.expansions, 100u);
  }
}

// A w x h map with about a fifth of its cells blocked, as float and as int costs.
struct TwoMaps {
  RtArray<float> f;
  RtArray<int32_t> i;
  TwoMaps(int w, int h, std::mt19937& rng) {
    f.Resize(w, h);
    i.Resize(w, h);
    for (int k = 0; k < w * h; k++) {
      i.data[k] = rng() % 5 ? 1 + (int32_t)(rng() % 9) : 0;
      f.data[k] = (float)i.data[k];
    }
  }
};

// The path a planner of its own finds, for comparison with the built-ins' kept one.
static Cells FreshPath(const RtArray<float>& map, int sx, int sy, int gx, int gy) {
  std::vector<double> raw(map.data, map.data + map.extent0 * map.extent1);
  AStarPlanner p;
  if (!p.Setup(GridPathParams(map.extent0, map.extent1, raw.data(), 0.5f, sx, sy, gx, gy)))
    return {};
  p.Reset();
  p.Search();
  return PathOf(p);
}

TEST(GridPathBuiltins, CallsOnMapsOfOneSizeAllocateNothingAndFindTheSamePaths) {
  std::mt19937 rng(32);
  TwoMaps a(60, 45, rng), b(60, 45, rng), turned(45, 60, rng), smaller(50, 50, rng);
  RtArray<int32_t> ir;
  RtArray<float> fr;
  ir.Resize(4000);  // room for any path: the result needs no block of its own
  fr.Resize(4000);
  FindPathOnGridInt(a.i, ir, 0.5f, 0, 0, 1, 0);
  int found = 0;
  bool checked30 = false, checked40 = false;
  for (int call = 0; call < 60; call++) {
    TwoMaps& m = call % 3 ? a : b;  // same size, other contents
    int sx = rng() % 60, sy = rng() % 45, gx, gy;
    do {
      gx = rng() % 60;
      gy = rng() % 45;
    } while (m.i.At(gx, gy) == 0 || (sx == gx && sy == gy));
    // Call 30 follows a search over a map of the same cell count turned (45 x 60): its
    // blocks fit and are kept. Call 40 follows one over fewer cells (50 x 50): its blocks
    // are made anew.
    if (call == 30) FindPathOnGridFloat(turned.f, fr, 0.5f, 0, 0, 1, 0);
    if (call == 40) FindPathOnGridFloat(smaller.f, fr, 0.5f, 0, 0, 1, 0);
    Cells want = FreshPath(m.f, sx, sy, gx, gy);
    // An empty result takes a new small block, as every array emptied does; a path
    // needs none while the result has room.
    int room = call % 2 ? ir.capacity : fr.capacity;
    long before = g_allocations;
    int n = call % 2 ? FindPathOnGridInt(m.i, ir, 0.5f, sx, sy, gx, gy)
                     : FindPathOnGridFloat(m.f, fr, 0.5f, sx, sy, gx, gy);
    long made = g_allocations - before;
    ASSERT_EQ(n, (int)want.size()) << "call " << call;
    if (!n || room < 2 * n) continue;
    found++;
    checked30 |= call == 30;
    checked40 |= call == 40;
    if (call == 40) EXPECT_GT(made, 0) << "call " << call;
    else EXPECT_EQ(made, 0) << "call " << call;
    EXPECT_EQ(call % 2 ? Rows(ir) : Rows(fr), want) << "call " << call;
  }
  EXPECT_GT(found, 30);
  EXPECT_TRUE(checked30 && checked40);
}

TEST(GridPathBuiltins, RunningOutOfMemoryIsReportedNotAnsweredAsNoPath) {
  static std::string log;
  SetLogWriter([](const char* text) { log += text; });
  std::mt19937 rng(7);
  TwoMaps small(64, 64, rng), large(64, 70, rng);
  small.i.data[0] = large.i.data[0] = 1;
  small.f.data[0] = large.f.data[0] = 1;
  large.i.data[63 + 64 * 69] = large.f.data[63 + 64 * 69] = 1;
  Cells want = FreshPath(large.f, 0, 0, 63, 69);
  ASSERT_FALSE(want.empty());

  // Each large block the built-ins ask for fails once in turn, on a map of a new size.
  int failures = 0;
  for (long k = 0; k < 20; k++) {
    RtArray<int32_t> ir;
    ir.Resize(3);
    ir.data[0] = 42;
    RtArray<float> fr;
    fr.Resize(5);
    RtArray<int32_t> warm;
    ASSERT_EQ(FindPathOnGridInt(small.i, warm, 0.5f, 0, 0, 1, 0), 2);
    log.clear();
    g_largeBeforeFailure = k;
    bool asFloat = k % 2;
    int n = asFloat ? FindPathOnGridFloat(large.f, fr, 0.5f, 0, 0, 63, 69)
                    : FindPathOnGridInt(large.i, ir, 0.5f, 0, 0, 63, 69);
    bool failed = g_largeBeforeFailure < 0;
    g_largeBeforeFailure = -1;
    if (!failed) {
      EXPECT_EQ(n, (int)want.size());
      EXPECT_EQ(RuntimeErrorCode(), kErrSuccess);
      EXPECT_EQ(log, "");
      break;
    }
    failures++;
    EXPECT_EQ(n, 0) << k;
    EXPECT_EQ(RuntimeErrorCode(), kErrOutOfMemory) << k;
    EXPECT_EQ(log, "FindPathOnGrid: out of memory for a 64 x 70 map\n") << k;
    EXPECT_EQ(ir.extent0, 3) << k;  // neither result is touched
    EXPECT_EQ(ir.data[0], 42) << k;
    EXPECT_EQ(fr.extent0, 5) << k;
    EXPECT_EQ(fr.dimensions, 1) << k;

    // Memory back: the same call succeeds with the right path and clears the error.
    n = asFloat ? FindPathOnGridFloat(large.f, fr, 0.5f, 0, 0, 63, 69)
                : FindPathOnGridInt(large.i, ir, 0.5f, 0, 0, 63, 69);
    EXPECT_EQ(n, (int)want.size()) << k;
    EXPECT_EQ(asFloat ? Rows(fr) : Rows(ir), want) << k;
    EXPECT_EQ(RuntimeErrorCode(), kErrSuccess) << k;
  }
  // Cost map, cell table, node pool, both list buffers.
  EXPECT_EQ(failures, 5);
  SetLogWriter(nullptr);
  ClearRuntimeError();
}

TEST(GridArrays, ResizeKeepAndAssign) {
  RtArray<int32_t> a;
  a.Resize(3, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) a.At(x, y) = 10 * x + y + 1;
  ArrayResizeKeep(a, 2, 4, 0, 0);
  EXPECT_EQ(a.extent0, 2);
  EXPECT_EQ(a.extent1, 4);
  EXPECT_EQ(a.dimensions, 2);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 2; x++) EXPECT_EQ(a.At(x, y), y < 3 ? 10 * x + y + 1 : 0) << x << y;
  int32_t* block = a.data;
  ArrayResizeKeep(a, 0, 5, 0, 0);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.extent0, 0);
  EXPECT_EQ(a.extent1, 0);
  EXPECT_EQ(a.step2, 0);
  EXPECT_EQ(a.dimensions, 0);

  // Three dimensions; a dimension dropped to 0 keeps only its index 0 and the later ones'.
  RtArray<float> b;
  b.Resize(2, 2, 2);
  for (int i = 0; i < 8; i++) b.data[i] = (float)(i + 1);
  ArrayResizeKeep(b, 3, 2, 3, 0);
  EXPECT_EQ(b.At(1, 1, 1), 8.0f);
  EXPECT_EQ(b.At(2, 1, 1), 0.0f);
  EXPECT_EQ(b.At(0, 0, 2), 0.0f);
  ArrayResizeKeep(b, 2, 0, 0, 0);
  EXPECT_EQ(b.dimensions, 1);
  EXPECT_EQ(b.At(0), 1.0f);
  EXPECT_EQ(b.At(1), 2.0f);

  const int32_t values[] = {4, 5, 6};
  ArrayAssignFrom(a, 3, values);
  EXPECT_EQ(a.extent0, 3);
  EXPECT_EQ(a.At(2), 6);
  const float fv[] = {1.5f};
  ArrayAssignFrom(b, 1, fv);
  EXPECT_EQ(b.At(0), 1.5f);
  EXPECT_EQ(b.extent0, 1);
}
