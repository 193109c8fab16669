// The collision and picking queries over a grid mesh of 2048 triangles: a ray that must
// visit every triangle, a sphere and a box that touch near the end of the list.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "objects3d/collision_geometry.h"
#include "objects3d/rainbows3d.h"

namespace {

// 32 x 32 squares of two triangles each in the plane z = 0, from (0, 0) to (32, 32).
Rainbows3D* GridEngine() {
  static Rainbows3D* e = nullptr;
  if (e) return e;
  e = new Rainbows3D(nullptr);
  fflush(stdout);  // building prints every vertex: sent to /dev/null meanwhile
  int saved = dup(1), nul = open("/dev/null", O_WRONLY);
  if (nul >= 0) dup2(nul, 1);
  e->StartObject(1, 0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      float fx = (float)x, fy = (float)y;
      const float c[6][2] = {{fx, fy}, {fx + 1, fy}, {fx + 1, fy + 1}, {fx, fy}, {fx + 1, fy + 1}, {fx, fy + 1}};
      for (const auto& p : c) e->AddVertex(p[0], p[1], 0, 0, 0, 0xFFFFFF);
    }
  e->EndObject();
  fflush(stdout);
  if (saved >= 0) dup2(saved, 1), close(saved);
  if (nul >= 0) close(nul);
  return e;
}

void BM_RayDistanceGrid(benchmark::State& state) {
  Rainbows3D* e = GridEngine();
  for (auto _ : state) benchmark::DoNotOptimize(e->ObjectRayDistance(1, 0, 20.3f, 30.6f, 5, 0, 0, -1));
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_RayDistanceGrid);

void BM_SphereGrid(benchmark::State& state) {
  Rainbows3D* e = GridEngine();
  for (auto _ : state) benchmark::DoNotOptimize(e->ObjectTouchesSphere(1, 0, 0.3f, 20.5f, 30.5f, 0.2f));
}
BENCHMARK(BM_SphereGrid);

void BM_BoxGrid(benchmark::State& state) {
  Rainbows3D* e = GridEngine();
  const float c[3] = {20.5f, 30.5f, 0.2f}, h1[3] = {0.3f, 0, 0}, h2[3] = {0, 0.3f, 0}, h3[3] = {0, 0, 0.3f};
  for (auto _ : state) benchmark::DoNotOptimize(e->ObjectTouchesBox(1, 0, c, h1, h2, h3));
}
BENCHMARK(BM_BoxGrid);

void BM_IntersectRayTriangle(benchmark::State& state) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, p0[3] = {0.2f, 0.3f, 1}, p1[3] = {0.2f, 0.3f, 0};
  for (auto _ : state) benchmark::DoNotOptimize(IntersectRayTriangle(tri, p0, p1));
}
BENCHMARK(BM_IntersectRayTriangle);

}  // namespace

BENCHMARK_MAIN();
