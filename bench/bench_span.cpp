// The span fill of a few shader variants over full 320-pixel rows and over short
// spans, and a 16-bit fill of the same rows as the floor for the flat white span.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "swr/shader_variants.h"

namespace {

const int kW = 320, kH = 240;

struct Frame {
  std::vector<uint16_t> colour = std::vector<uint16_t>(kW * kH);
  std::vector<int16_t> depth = std::vector<int16_t>(kW * kH, 0x7FFF);
  std::vector<uint16_t> texels = std::vector<uint16_t>(64 * 64);
  swr::RenderState state;
  Frame() {
    uint32_t seed = 1;
    for (auto& t : texels) t = (uint16_t)((seed = seed * 1664525u + 1013904223u) >> 16);
    state.colourBuffer = colour.data();
    state.zBuffer = depth.data();
    state.pitch = kW;
    state.texturePixels = texels.data();
    state.textureWidth = state.textureHeight = 64;
    state.colourKey = 0xF81F;
    state.colourKeyEnable = 1;
  }
};

const swr::ShaderVariant* Find(const char* name) {
  for (const auto& v : swr::kShaderVariants)
    if (strcmp(v.name, name) == 0) return &v;
  return nullptr;
}

// Depth equal to the stored one (passes); u and v sweep the texture; colour near full,
// intensity mid.
void SweepValues(const swr::ShaderVariant& v, swr::SpanValues* values, int32_t* steps) {
  *values = {};
  for (int k = 0; k < 9; ++k) steps[k] = 0;
  values->v[0] = 0x7FFF << 16;
  values->v[1] = 0x1234, steps[1] = 0x10000 / 97;
  values->v[2] = 0x8000, steps[2] = 0x10000 / 301;
  for (int k = 3; k < 7; ++k) values->v[k] = 0xC000, steps[k] = 7;
  if (v.row == swr::kRowColInt || v.row == swr::kRowCol) values->v[1] = values->v[2] = 0xC000;
}

// One frame of 240 spans of 320 pixels; depth equal to the stored one (passes).
void BM_Span(benchmark::State& st, const char* name) {
  Frame f;
  const swr::ShaderVariant* v = Find(name);
  swr::SpanValues values;
  int32_t steps[9];
  SweepValues(*v, &values, steps);
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y) v->spanCore(f.state, 0, y, values, steps, kW);
    benchmark::DoNotOptimize(f.colour.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);  // pixels
}
BENCHMARK_CAPTURE(BM_Span, TexCol_Z_Store, "TexCol_Z_Store");
BENCHMARK_CAPTURE(BM_Span, Tex_NoZ_Store, "Tex_NoZ_Store");
BENCHMARK_CAPTURE(BM_Span, Col_Z_Store, "Col_Z_Store");
BENCHMARK_CAPTURE(BM_Span, White_NoZ_Store, "White_NoZ_Store");
BENCHMARK_CAPTURE(BM_Span, TexColInt_Z_Store, "TexColInt_Z_Store");
BENCHMARK_CAPTURE(BM_Span, Tex_Z_Store, "Tex_Z_Store");
BENCHMARK_CAPTURE(BM_Span, Col_NoZ_Store, "Col_NoZ_Store");
BENCHMARK_CAPTURE(BM_Span, ColInt_Z_Store, "ColInt_Z_Store");

// The same frame cut into spans of a few pixels (the perspective span's 24, small
// triangles' rows), each starting where the last ended.
void BM_ShortSpan(benchmark::State& st, const char* name, int32_t length) {
  Frame f;
  const swr::ShaderVariant* v = Find(name);
  swr::SpanValues values;
  int32_t steps[9];
  SweepValues(*v, &values, steps);
  const int32_t spans = kW / length;
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y)
      for (int32_t n = 0; n < spans; ++n)
        v->spanCore(f.state, n * length, y, values, steps, length);
    benchmark::DoNotOptimize(f.colour.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * spans * length * kH);  // pixels
}
BENCHMARK_CAPTURE(BM_ShortSpan, TexCol_Z_Store_5, "TexCol_Z_Store", 5);
BENCHMARK_CAPTURE(BM_ShortSpan, TexCol_Z_Store_8, "TexCol_Z_Store", 8);
BENCHMARK_CAPTURE(BM_ShortSpan, TexCol_Z_Store_13, "TexCol_Z_Store", 13);
BENCHMARK_CAPTURE(BM_ShortSpan, TexCol_Z_Store_24, "TexCol_Z_Store", 24);
BENCHMARK_CAPTURE(BM_ShortSpan, Col_Z_Store_5, "Col_Z_Store", 5);
BENCHMARK_CAPTURE(BM_ShortSpan, Col_Z_Store_8, "Col_Z_Store", 8);
BENCHMARK_CAPTURE(BM_ShortSpan, Col_Z_Store_13, "Col_Z_Store", 13);
BENCHMARK_CAPTURE(BM_ShortSpan, Col_Z_Store_24, "Col_Z_Store", 24);

// The same rows filled with a plain 16-bit loop the compiler turns into a memset-like fill.
void BM_Fill16(benchmark::State& st) {
  Frame f;
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y) {
      uint16_t* p = f.colour.data() + y * kW;
      benchmark::DoNotOptimize(p);
      std::fill(p, p + kW, (uint16_t)0xFFFF);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_Fill16);

}  // namespace

BENCHMARK_MAIN();
