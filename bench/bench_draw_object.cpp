// A 2,000-triangle textured, lit sphere drawn at 320 x 240 through the whole engine:
// level matrix, front end transform and lighting, clipping, projection, culling and the
// triangle drawers. Reports frames per second; instructions per triangle come from
// callgrind (see the comment at the end).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "objects3d/rainbows3d.h"

namespace {

const int kRings = 25, kSegments = 40;  // 25 x 40 quads = 2,000 triangles

struct Scene {
  OpenGLRainbows* device = nullptr;
  Rainbows3D* engine = nullptr;
  std::vector<uint16_t> texture;
  Scene() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SetFramePacing(false);
    device = new OpenGLRainbows;
    device->Init(320, 240, 60, 0);
    engine = new Rainbows3D(device);
    texture.resize(64 * 64);
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) texture[(size_t)(y * 64 + x)] = ((x ^ y) & 8) ? 0xFFFF : 0x7BEF;
    // A sphere of radius 1 as independent triangles.
    auto corner = [](int ring, int seg, float* p, float* uv) {
      float th = 3.14159265f * ring / kRings, ph = 2 * 3.14159265f * seg / kSegments;
      p[0] = sinf(th) * cosf(ph);
      p[1] = cosf(th);
      p[2] = sinf(th) * sinf(ph);
      uv[0] = (float)seg / kSegments;
      uv[1] = (float)ring / kRings;
    };
    // AddVertex prints a line per vertex: keep them off the report.
    fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    engine->StartObject(0, 0);
    for (int r = 0; r < kRings; r++)
      for (int s = 0; s < kSegments; s++) {
        int quad[6][2] = {{r, s}, {r + 1, s}, {r + 1, s + 1}, {r, s}, {r + 1, s + 1}, {r, s + 1}};
        for (auto& q : quad) {
          float p[3], uv[2];
          corner(q[0], q[1], p, uv);
          engine->AddVertex(p[0], p[1], p[2], uv[0], uv[1], 0x00C0E0FF);
        }
      }
    engine->EndObject();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
  }
  void Frame() {
    g_Screen.depthDirty = 1;
    g_Screen.ClearDepth();
    engine->Setup3D(1, 100, 60);
    engine->SetCamera(0, 0, 3.2f, 0, 0, 0);
    engine->SetCullMode(1);
    g_SwrContext.SetTexture(texture.data(), 64, 64);
    g_SwrContext.SetColourKey(0, 0);
    g_SwrContext.intensityEnable = 1;
    g_SwrContext.lightDirection[0] = 0;
    g_SwrContext.lightDirection[1] = 0;
    g_SwrContext.lightDirection[2] = 0x10000;
    engine->AddRotation(30, 0, 1, 0);
    engine->DrawObject(0, 0);
  }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void BM_DrawObject(benchmark::State& state) {
  Scene& s = TheScene();
  if (s.engine->TriangleCount(0) != kRings * kSegments * 2) state.SkipWithError("object not built");
  for (auto _ : state) s.Frame();
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["triangles"] = s.engine->TriangleCount(0);
  int lit = 0;
  for (int i = 0; i < 320 * 240; i++) lit += g_SwrContext.colourBuffer[i] != 0;
  state.counters["pixels"] = lit;
}
BENCHMARK(BM_DrawObject)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Instructions per triangle:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out build/bench_draw_object --benchmark_min_time=0.05s
//   callgrind_annotate --inclusive=yes cg.out | grep "Rainbows3D::DrawObject"
// then divide by the number of frames drawn and by 2,000 (or by the visible count).
