// The same seeded triangle scenes drawn by our triangle drawers and by Mesa's software
// renderers through OSMesa (llvmpipe on one thread, and softpipe), into a 320x240
// RGB565 colour buffer with a 16-bit depth buffer.
//
// Mesa picks its driver once per process, so the softpipe benchmarks run in a child
// forked before any GL context exists; its table is printed first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "swr/shader_table.h"
#include "triangle_scenes.h"

#if OST_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using namespace scenes;

void Report(benchmark::State& st, const Scene& s) {
  st.SetItemsProcessed(st.iterations() * (int64_t)s.tris.size());
  st.counters["pixels_per_second"] =
      benchmark::Counter(s.pixels * (double)st.iterations(), benchmark::Counter::kIsRate);
}

void BM_Triangles_Ours(benchmark::State& st, const Scene* s) {
  SceneTarget target(*s);
  for (auto _ : st) {
    target.DrawFrame();
    benchmark::DoNotOptimize(target.colour.data());
    benchmark::ClobberMemory();
  }
  Report(st, *s);
}

#if OST_HAVE_OSMESA
void BM_Triangles_Mesa(benchmark::State& st, const Scene* s) {
  int attribs[] = {OSMESA_FORMAT, OSMESA_RGB_565, OSMESA_DEPTH_BITS, 16,
                   OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
  OSMesaContext ctx = OSMesaCreateContextAttribs(attribs, nullptr);
  std::vector<uint16_t> colour(kW * kH), tex = Texture();
  if (!ctx || !OSMesaMakeCurrent(ctx, colour.data(), GL_UNSIGNED_SHORT_5_6_5, kW, kH)) {
    st.SkipWithError("OSMesa context not available");
    if (ctx) OSMesaDestroyContext(ctx);
    return;
  }
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  GLuint name = 0;
  if (s->textured) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kTex, kTex, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, tex.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  } else {
    glShadeModel(GL_SMOOTH);
  }
  // Clip-space positions (x, y, z scaled by w) so GL divides back to the same pixels.
  std::vector<float> pos, attr;
  for (const Tri& t : s->tris)
    for (int k = 0; k < 3; ++k) {
      float w = t.w[k];
      pos.insert(pos.end(), {(t.x[k] / kW * 2 - 1) * w, (1 - t.y[k] / kH * 2) * w,
                             (t.z[k] * 2 - 1) * w, w});
      if (s->textured)
        attr.insert(attr.end(), {t.u[k], t.v[k]});
      else
        attr.insert(attr.end(), {t.r[k], t.g[k], t.b[k]});
    }
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(4, GL_FLOAT, 0, pos.data());
  if (s->textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, attr.data());
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 0, attr.data());
  }
  for (auto _ : st) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(s->tris.size() * 3));
    glFinish();
  }
  Report(st, *s);
  if (name) glDeleteTextures(1, &name);
  OSMesaDestroyContext(ctx);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if OST_HAVE_OSMESA
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    setenv("GALLIUM_DRIVER", "softpipe", 1);
    for (const Scene& s : Scenes())
      benchmark::RegisterBenchmark((std::string("BM_Triangles_Softpipe/") + s.name).c_str(),
                                   BM_Triangles_Mesa, &s)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    fflush(stdout);
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("LP_NUM_THREADS", "1", 1);
#endif
  for (const Scene& s : Scenes()) {
    benchmark::RegisterBenchmark((std::string("BM_Triangles_Ours/") + s.name).c_str(),
                                 BM_Triangles_Ours, &s)->Unit(benchmark::kMillisecond)->UseRealTime();
#if OST_HAVE_OSMESA
    benchmark::RegisterBenchmark((std::string("BM_Triangles_Llvmpipe/") + s.name).c_str(),
                                 BM_Triangles_Mesa, &s)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
