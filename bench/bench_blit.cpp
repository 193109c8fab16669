// Keyed sprite copies against SDL's colour-keyed RLE blits, the full-screen copy
// against a plain memcpy of the same 153,600 bytes, lines, and the RGBA conversion.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx2d/image_surface.h"
#include "gfx2d/keyed_row_copy.h"
#include "gfx2d/screen_buffer.h"

namespace {

const int kW = 320, kH = 240, kPositions = 64;
const uint32_t kKeyWord = 0x00FF00FF;  // magenta
const uint16_t kKey565 = 0xF81F;

// A round sprite with transparent corners and a few transparent runs inside it.
std::vector<uint8_t> SpriteRgba(int w, int h) {
  std::vector<uint8_t> v((size_t)w * h * 4);
  uint32_t seed = (uint32_t)(w * 131 + h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
      bool hole = dx * dx + dy * dy > 0.25 || ((x / 3 + y) % 9 == 0);
      uint8_t* p = &v[(size_t)(y * w + x) * 4];
      p[0] = (uint8_t)(seed >> 8);
      p[1] = (uint8_t)(seed >> 16);
      p[2] = (uint8_t)(seed >> 24);
      p[3] = hole ? 0 : 255;
    }
  return v;
}

struct Position {
  int x, y;
};

std::vector<Position> Positions(int w, int h) {
  std::vector<Position> p;
  uint32_t seed = 99;
  for (int i = 0; i < kPositions; ++i) {
    seed = seed * 1664525u + 1013904223u;
    int x = (int)((seed >> 8) % (uint32_t)(kW + w)) - w / 2;
    seed = seed * 1664525u + 1013904223u;
    int y = (int)((seed >> 8) % (uint32_t)(kH + h)) - h / 2;
    p.push_back({x, y});
  }
  return p;
}

void BM_KeyedBlit(benchmark::State& state, int w, int h) {
  std::vector<uint16_t> target((size_t)kW * kH, 0x1234);
  g_Screen.SetDrawTarget(target.data(), kW, kH);
  g_Screen.SetBlend(0);
  g_Screen.alphaChannel = 1;
  ImageSurface sprite;
  std::vector<uint8_t> rgba = SpriteRgba(w, h);
  sprite.LoadFromPixels(rgba.data(), w, h, kKeyWord);
  std::vector<Position> pos = Positions(w, h);
  for (auto _ : state) {
    for (const Position& p : pos) sprite.Blit(p.x, p.y, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
  g_Screen.SetDrawTarget(nullptr, 0, 0);
}

void BM_SdlColorKeyBlit(benchmark::State& state, int w, int h) {
  SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_Surface* sprite = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
  if (!target || !sprite) {
    state.SkipWithError("no SDL surface");
    return;
  }
  // The same pixels as our sprite, key pixels magenta.
  ImageSurface ours;
  std::vector<uint8_t> rgba = SpriteRgba(w, h);
  ours.LoadFromPixels(rgba.data(), w, h, kKeyWord);
  for (int y = 0; y < h; ++y)
    std::memcpy((uint8_t*)sprite->pixels + y * sprite->pitch, ours.pixels + y * w, (size_t)w * 2);
  SDL_SetColorKey(sprite, SDL_SRCCOLORKEY | SDL_RLEACCEL, kKey565);
  std::vector<Position> pos = Positions(w, h);
  for (auto _ : state) {
    for (const Position& p : pos) {
      SDL_Rect d = {(Sint16)p.x, (Sint16)p.y, 0, 0};
      SDL_BlitSurface(sprite, nullptr, target, &d);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
  SDL_FreeSurface(sprite);
  SDL_FreeSurface(target);
}

void BM_ScreenCopy(benchmark::State& state) {
  std::vector<uint16_t> target((size_t)kW * kH, 0);
  g_Screen.SetDrawTarget(target.data(), kW, kH);
  g_Screen.SetBlend(0);
  ImageSurface picture;
  std::vector<uint8_t> rgba((size_t)kW * kH * 4, 0xFF);
  picture.LoadFromPixels(rgba.data(), kW, kH, 0xFFFFFFFF);
  for (auto _ : state) {
    picture.BlitFullScreen();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 2);
  g_Screen.SetDrawTarget(nullptr, 0, 0);
}

void BM_Memcpy153600(benchmark::State& state) {
  std::vector<uint16_t> src((size_t)kW * kH, 0xFFFF), dst((size_t)kW * kH, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 2);
}

// The row copy the blits use, over a whole screen as one run and as 240 rows.
void BM_CopyRow(benchmark::State& state) {
  const int32_t run = (int32_t)state.range(0);
  std::vector<uint16_t> src((size_t)kW * kH, 0xFFFF), dst((size_t)kW * kH, 0);
  for (auto _ : state) {
    for (int32_t i = 0; i < kW * kH; i += run) CopyRow(dst.data() + i, src.data() + i, run);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 2);
}

// A screen of lines drawn into a target: 0 rows (the sky gradient's 240 lines of 320
// pixels), 1 columns, 2 the diagonals of both (every pixel as the general walk).
void BM_Lines(benchmark::State& state) {
  const int64_t kind = state.range(0);
  std::vector<uint16_t> target((size_t)kW * kH, 0);
  g_Screen.SetDrawTarget(target.data(), kW, kH);
  g_Screen.SetBlend(0);
  for (auto _ : state) {
    if (kind == 0) {
      for (int y = 0; y < kH; ++y) g_Screen.DrawLine(0, y, kW, y, (uint16_t)y);
    } else if (kind == 1) {
      for (int x = 0; x < kW; ++x) g_Screen.DrawLine(x, 0, x, kH, (uint16_t)x);
    } else {
      for (int y = 0; y < kH; ++y) g_Screen.DrawLine(0, y, kW - 1, kH - 1 - y, (uint16_t)y);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kind == 1 ? kW * kH : kH * kW));
  g_Screen.SetDrawTarget(nullptr, 0, 0);
}

// A sprite sheet's RGBA pixels converted to a surface (the logo's size, a third of its
// pixels transparent).
void BM_LoadFromPixels(benchmark::State& state) {
  const int w = 273, h = 150;
  std::vector<uint8_t> rgba = SpriteRgba(w, h);
  ImageSurface s;
  for (auto _ : state) {
    s.LoadFromPixels(rgba.data(), w, h, kKeyWord);
    benchmark::DoNotOptimize(s.pixels);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

// A dithered sprite: key and colour pixels alternate in a checkerboard, so that every
// pair of pixels holds one key pixel. 16 rows of the screen's width drawn at (0, 0),
// copied (0) or mixed at half strength (1). DrawDitheredRows is what bench/arm_row_cost
// counts on the console.
const int kDitherRows = 16;

__attribute__((noinline)) void DrawDitheredRows(const ImageSurface& sprite) {
  sprite.Blit(0, 0, 0, 0, kW, kDitherRows);
  benchmark::ClobberMemory();
}

void BM_DitheredRows(benchmark::State& state) {
  std::vector<uint16_t> target((size_t)kW * kH, 0x1234);
  g_Screen.SetDrawTarget(target.data(), kW, kH);
  g_Screen.SetBlend(state.range(0) ? -128 : 0);
  std::vector<uint8_t> rgba = SpriteRgba(kW, kDitherRows);
  for (int y = 0; y < kDitherRows; ++y)
    for (int x = 0; x < kW; ++x) rgba[(size_t)(y * kW + x) * 4 + 3] = (x + y) % 2 ? 255 : 0;
  ImageSurface sprite;
  sprite.LoadFromPixels(rgba.data(), kW, kDitherRows, kKeyWord);
  for (auto _ : state) DrawDitheredRows(sprite);
  state.SetItemsProcessed(state.iterations() * kW * kDitherRows);
  g_Screen.SetBlend(0);
  g_Screen.SetDrawTarget(nullptr, 0, 0);
}

}  // namespace

BENCHMARK(BM_DitheredRows)->Arg(0)->Arg(1);
BENCHMARK(BM_Lines)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LoadFromPixels);
BENCHMARK(BM_CopyRow)->Arg(kW)->Arg(kW * kH);
BENCHMARK(BM_ScreenCopy);
BENCHMARK(BM_Memcpy153600);

int main(int argc, char** argv) {
  const int sizes[][2] = {{16, 16}, {27, 18}, {273, 150}};
  for (const auto& s : sizes) {
    std::string size = "/" + std::to_string(s[0]) + "x" + std::to_string(s[1]);
    benchmark::RegisterBenchmark(("BM_KeyedBlit" + size).c_str(), BM_KeyedBlit, s[0], s[1]);
    benchmark::RegisterBenchmark(("BM_SdlColorKeyBlit" + size).c_str(), BM_SdlColorKeyBlit,
                                 s[0], s[1]);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
