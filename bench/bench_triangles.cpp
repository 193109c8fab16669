// The same seeded triangle scenes drawn by our triangle drawers and by Mesa's software
// renderers through OSMesa (llvmpipe on one thread, and softpipe), into a 320x240
// RGB565 colour buffer with a 16-bit depth buffer, both cleared every frame. Both sides
// do the same work: depth test, and texture times vertex colour (GL_MODULATE; our
// TexCol row), the colour alone, or the texel alone (GL_REPLACE; our Tex row). The GL
// side keeps one context for all its runs and draws from a vertex buffer.
// items_per_second counts triangles, pixels_per_second their covered area.
//
// Mesa picks its driver once per process, so the softpipe benchmarks run in a child
// forked before any GL context exists; its table is printed first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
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
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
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
// The one GL context of the process and its target; made by the first benchmark that
// needs it (after the driver is chosen), kept for every later run.
struct GlTarget {
  OSMesaContext ctx = nullptr;
  std::vector<uint16_t> colour = std::vector<uint16_t>(kW * kH);
  GLuint texture = 0, buffer = 0;
  bool ok = false;

  GlTarget() {
    int attribs[] = {OSMESA_FORMAT, OSMESA_RGB_565, OSMESA_DEPTH_BITS, 16,
                     OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
    ctx = OSMesaCreateContextAttribs(attribs, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, colour.data(), GL_UNSIGNED_SHORT_5_6_5, kW, kH)) return;
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DITHER);  // ours does not dither either
    glShadeModel(GL_SMOOTH);
    std::vector<uint16_t> tex = Texture();
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kTex, kTex, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, tex.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenBuffers(1, &buffer);
    ok = glGetError() == GL_NO_ERROR;
  }
  static GlTarget& Get() {
    static GlTarget target;
    return target;
  }
};

// One interleaved vertex of the buffer: clip-space position (x, y, z scaled by w, so GL
// divides back to the same pixels), texture coordinates, colour.
struct GlVertex {
  float x, y, z, w, s, t, r, g, b;
};

void BM_Triangles_Mesa(benchmark::State& st, const Scene* s) {
  GlTarget& gl = GlTarget::Get();
  if (!gl.ok) {
    st.SkipWithError("OSMesa context not available");
    return;
  }
  std::vector<GlVertex> verts;
  for (const Tri& t : s->tris)
    for (int k = 0; k < 3; ++k) {
      float w = t.w[k];
      verts.push_back({(t.x[k] / kW * 2 - 1) * w, (1 - t.y[k] / kH * 2) * w, (t.z[k] * 2 - 1) * w,
                       w, t.u[k], t.v[k], t.r[k], t.g[k], t.b[k]});
    }
  glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(verts.size() * sizeof(GlVertex)), verts.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = sizeof(GlVertex);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(4, GL_FLOAT, stride, (const void*)offsetof(GlVertex, x));
  // Texel alone: GL_REPLACE; texture times colour: GL_MODULATE; colour alone: no texture.
  if (s->shading == kColour) {
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, s->shading == kTexel ? GL_REPLACE : GL_MODULATE);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, (const void*)offsetof(GlVertex, s));
  }
  if (s->shading == kTexel) {
    glDisableClientState(GL_COLOR_ARRAY);
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, stride, (const void*)offsetof(GlVertex, r));
  }
  for (auto _ : st) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)verts.size());
    glFinish();
  }
  Report(st, *s);
  if (glGetError() != GL_NO_ERROR) st.SkipWithError("GL error while drawing");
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
