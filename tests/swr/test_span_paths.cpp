// The span fill against the reference on the spans its fast paths see: long rows ending
// at the last pixel of the buffer, power-of-two textures, colours in range and at their
// edges as well as wrapping, depth that always passes, never passes, or is mixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "raster_reference.h"
#include "raster_target.h"
#include "swr/shader_variants.h"

using swr::kShaderVariants;

namespace {

enum Values { kWrapping, kInRange, kColourEdges };
enum Depth { kMixed, kAllPass, kAllHidden, kEqual };

struct Case {
  const char* name;
  int32_t tw, th;
  Values values;
  Depth depth;
  bool key;
};

const Case kCases[] = {
    {"64x64 wrapping mixed", 64, 64, kWrapping, kMixed, true},
    {"64x64 in range, all pass", 64, 64, kInRange, kAllPass, true},
    {"64x64 in range, mixed, no key", 64, 64, kInRange, kMixed, false},
    {"64x64 colour edges, equal depth", 64, 64, kColourEdges, kEqual, true},
    {"64x64 in range, all hidden", 64, 64, kInRange, kAllHidden, true},
    {"256x256 in range, all pass", 256, 256, kInRange, kAllPass, false},
    {"1x1 wrapping, all pass", 1, 1, kWrapping, kAllPass, true},
    {"2x8 colour edges, mixed", 2, 8, kColourEdges, kMixed, true},
    {"512x128 wrapping, all pass", 512, 128, kWrapping, kAllPass, true},
    {"48x64 in range, all pass", 48, 64, kInRange, kAllPass, true},
    {"3x5 colour edges, mixed", 3, 5, kColourEdges, kMixed, false},
};

const int32_t kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 63, 64, 65, 320};

// A 16.16 colour (or intensity, scaled by 255) and a step that keeps count pixels inside
// [0, 1]; with edges, the span starts or ends exactly on 0 or 1, or one step past.
void ColourSlot(std::mt19937& rng, Values kind, int32_t count, int32_t scale, int32_t* value,
                int32_t* step) {
  const int32_t top = 0x10000 * scale;
  int32_t a = (int32_t)(rng() % (uint32_t)(top + 1)), b = (int32_t)(rng() % (uint32_t)(top + 1));
  if (kind == kColourEdges) {
    const int32_t ends[] = {0, top, top - 1, 1};
    a = ends[rng() % 4];
    if (rng() % 2) b = ends[rng() % 4];
  }
  int32_t span = count > 1 ? count - 1 : 1;
  *step = (b - a) / span;
  *value = a;
  if (kind == kColourEdges && rng() % 3 == 0) *step += rng() % 2 ? 1 : -1;  // one step past
}

void MakeSpan(std::mt19937& rng, const ref::Variant& rv, const Case& c, int32_t count,
              int32_t* values, int32_t* steps) {
  for (int k = 0; k < 9; ++k) {
    values[k] = (int32_t)rng();
    steps[k] = rng() % 3 == 0 ? (int32_t)rng() : (int32_t)(rng() % 0x40000) - 0x20000;
  }
  // Depth around the stored values (-256..255): slope gentle or steep.
  values[0] = (int32_t)(((rng() % 600) - 300) << 16 | (rng() & 0xFFFF));
  steps[0] = rng() % 2 ? (int32_t)(rng() % 0x20000) - 0x10000 : (int32_t)(rng() % 0x400000) - 0x200000;
  if (c.depth == kAllPass) values[0] = -400 * 65536, steps[0] = 0;
  if (c.depth == kAllHidden) values[0] = 400 * 65536, steps[0] = 0;
  if (c.depth == kEqual) values[0] = 7 * 65536, steps[0] = 0;
  if (c.values == kWrapping) return;
  int slot = rv.tex ? 3 : 1;
  if (rv.col)
    for (int k = 0; k < 3; ++k, ++slot) ColourSlot(rng, c.values, count, 1, &values[slot], &steps[slot]);
  if (rv.inten) ColourSlot(rng, c.values, count, 255, &values[slot], &steps[slot]);
}

}  // namespace

// Every variant over a table of span kinds and lengths; the span ends at the buffer's
// last pixel, so a fill that reads or writes past it is caught by the sanitizer build.
TEST(SpanPaths, AllVariantsMatchTheReference) {
  std::mt19937 rng(33);
  for (const Case& c : kCases) {
    for (const auto& sv : kShaderVariants) {
      ref::Variant rv = ref::VariantOf(sv);
      if (!rv.tex && (c.tw != 64 || c.th != 64)) continue;  // texture sizes only matter textured
      for (int32_t count : kCounts) {
        for (int rep = 0; rep < 3; ++rep) {
          uint32_t seed = rng();
          int32_t x = (int32_t)(rng() % 5), width = x + count;
          RasterTarget ours(width, 2, seed, c.tw, c.th), theirs(width, 2, seed, c.tw, c.th);
          if (c.depth == kEqual) ours.Fill(0x5555, 7), theirs.Fill(0x5555, 7);
          ours.state.colourKeyEnable = theirs.state.colourKeyEnable = c.key;
          // A key that is really in the texture, often enough to matter.
          for (size_t i = 0; i < ours.texels.size(); i += 3) ours.texels[i] = theirs.texels[i] = 0xF81F;
          swr::SpanValues values;
          int32_t steps[9];
          MakeSpan(rng, rv, c, count, values.v, steps);
          sv.spanCore(ours.state, x, 1, values, steps, count);
          ref::Span(rv, theirs.state, x, 1, values.v, steps, count);
          ASSERT_TRUE(Same(ours, theirs)) << sv.name << ", " << c.name << ", count " << count
                                          << ", start " << x << ", rep " << rep;
        }
      }
    }
  }
}

// The colour products on every texel value: one span per colour edge case walks a
// 256x256 texture holding all 65536 texels in order, so each channel field meets every
// colour value the edges produce.
TEST(SpanPaths, EveryTexelThroughTheColourProducts) {
  const int32_t colours[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10001, -1, 0x12345678};
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    if (!rv.tex || !rv.col) continue;
    for (int32_t colour : colours) {
      RasterTarget ours(65536, 1, 9, 256, 256), theirs(65536, 1, 9, 256, 256);
      for (int i = 0; i < 65536; ++i) ours.texels[i] = theirs.texels[i] = (uint16_t)i;
      ours.state.colourKeyEnable = theirs.state.colourKeyEnable = 0;
      swr::SpanValues values = {};
      int32_t steps[9] = {};
      values.v[0] = -300 * 65536;
      // u steps one texel a pixel, v one row every 256 pixels; rows come out flipped,
      // which still visits every texel once.
      steps[1] = 0x100, steps[2] = 1;
      values.v[1] = 0x80, values.v[2] = 0x80;
      for (int k = 3; k < 6; ++k) values.v[k] = colour;
      values.v[4] = colour ^ 0x5A5A;  // green differs from red and blue
      if (rv.inten) values.v[6] = 200 << 16;
      sv.spanCore(ours.state, 0, 0, values, steps, 65536);
      ref::Span(rv, theirs.state, 0, 0, values.v, steps, 65536);
      ASSERT_TRUE(Same(ours, theirs)) << sv.name << ", colour " << colour;
    }
  }
}

// Colour steps around the limits a fast loop may pack them under (5, 11, 15 and 16 bits,
// a negative step borrowing from the bits above it), with colours that end exactly on
// 0 or 1 or leave [0, 1] only at the last pixel: every textured-and-coloured variant must
// still match the reference pixel for pixel.
TEST(SpanPaths, ColourStepsAtPackingLimits) {
  const int32_t steps[] = {0,    1,     -1,   15,    -16,   16,    -17,    1023,  -1023, 1024,
                           -1024, 1025, -1025, 16383, -16384, 16384, -16385, 32767, -32768, 32768,
                           -32769};
  const int n = sizeof steps / sizeof *steps;
  const int32_t counts[] = {2, 3, 8, 9, 17, 64, 65};
  std::mt19937 rng(7);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    if (!rv.tex || !rv.col) continue;
    // Each step on each channel, the other two channels' steps drawn from the same table.
    for (int channel = 0; channel < 3; ++channel)
      for (int32_t step : steps)
        for (int32_t count : counts)
          for (int rep = 0; rep < 4; ++rep) {
            RasterTarget ours(count + 3, 2, rng(), 64, 64), theirs(count + 3, 2, rng(), 64, 64);
            ours.Fill(0x1234, 7), theirs.Fill(0x1234, 7);
            ours.texels = theirs.texels;
            ours.state.colourKeyEnable = theirs.state.colourKeyEnable = rep % 2;
            swr::SpanValues values = {};
            int32_t st[9] = {};
            values.v[0] = (rep == 3 ? 9 : 5) << 16, st[0] = rep == 2 ? 0x8000 : 0;
            values.v[1] = (int32_t)rng(), st[1] = (int32_t)(rng() % 0x40000) - 0x20000;
            values.v[2] = (int32_t)rng(), st[2] = (int32_t)(rng() % 0x40000) - 0x20000;
            for (int k = 0; k < 3; ++k) {
              int32_t d = k == channel ? step : steps[rng() % n];
              int64_t lo = d < 0 ? -(int64_t)d * (count - 1) : 0;
              int64_t hi = 0x10000 - (d > 0 ? (int64_t)d * (count - 1) : 0);
              if (hi < lo) d = 0, lo = 0, hi = 0x10000;
              // Start so the span ends on an edge, inside, or one past an edge.
              int64_t v = rng() % 3 == 0 ? (d < 0 ? lo : hi) : lo + (int64_t)(rng() % (uint32_t)(hi - lo + 1));
              if (rng() % 4 == 0) v += rng() % 2 ? -1 : 1;
              values.v[3 + k] = (int32_t)v, st[3 + k] = d;
            }
            if (rv.inten) values.v[6] = 200 << 16, st[6] = -3;
            sv.spanCore(ours.state, 2, 1, values, st, count);
            ref::Span(rv, theirs.state, 2, 1, values.v, st, count);
            ASSERT_TRUE(Same(ours, theirs)) << sv.name << ", channel " << channel << ", step " << step
                                            << ", count " << count << ", rep " << rep;
          }
  }
}

// Long spans whose stored depth passes everywhere but at one pixel, which is hidden, or
// equal to the span's own depth there, or at the span's largest depth; the span starts
// on either half of a 32-bit word, and its depth is flat, sloped, or wraps past the
// 16-bit range. A fill that writes depth ahead of its colour must leave the pixels from
// the first failing one exactly as the one-pixel-at-a-time reference does.
TEST(SpanPaths, DepthPassingRunsThenOnePixelThatFails) {
  enum Fault { kNone, kHidden, kEqualHere, kAtLargest };
  const int32_t counts[] = {17, 47, 48, 49, 50, 63, 64, 65, 79, 80, 81, 100, 320};
  // Red, green and blue steps: each packing the fast loops choose between.
  const int32_t colourSteps[][3] = {{3, -2, 7}, {-900, 100, 5}, {40, -5000, -300}};
  std::mt19937 rng(16);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    if (!rv.tex || !rv.col || !rv.z) continue;
    for (int32_t count : counts)
      for (int x = 0; x < 4; ++x)
        for (int fault = kNone; fault <= kAtLargest; ++fault)
          for (int at : {0, 1, 15, 16, 17, count / 2, count - 17, count - 16, count - 1}) {
            if (at < 0 || at >= count || (fault == kNone && at != 0)) continue;
            const int slope = (int)(rng() % 3), steps = (int)(rng() % 3);
            const bool key = rng() % 2;
            uint32_t seed = rng();
            const int32_t width = x + count + 3;
            RasterTarget ours(width, 3, seed, 64, 64), theirs(width, 3, seed, 64, 64);
            ours.state.colourKeyEnable = theirs.state.colourKeyEnable = key;
            swr::SpanValues values = {};
            int32_t st[9] = {};
            // Flat, a gentle slope down, or steep up past 32767 (the depth wraps).
            values.v[0] = slope == 2 ? (32700 << 16) : (40 << 16) + (int32_t)(rng() & 0xFFFF);
            st[0] = slope == 0   ? 0
                    : slope == 1 ? -(int32_t)(rng() % 0x30000)
                                 : 0x20000 + (int32_t)(rng() % 0x10000);
            values.v[1] = (int32_t)rng(), st[1] = (int32_t)(rng() % 0x40000) - 0x20000;
            values.v[2] = (int32_t)rng(), st[2] = (int32_t)(rng() % 0x40000) - 0x20000;
            for (int k = 0; k < 3; ++k) {
              int32_t d = colourSteps[steps][k];
              int64_t lo = d < 0 ? -(int64_t)d * (count - 1) : 0;
              int64_t hi = 0x10000 - (d > 0 ? (int64_t)d * (count - 1) : 0);
              if (hi < lo) d = 0, lo = 0, hi = 0x10000;
              values.v[3 + k] = (int32_t)(lo + (int64_t)(rng() % (uint32_t)(hi - lo + 1)));
              st[3 + k] = d;
            }
            if (rv.inten) values.v[6] = 200 << 16, st[6] = -3;
            // Stored depth: 32767 (passes all) with the fault at pixel at.
            auto zOf = [&](int i) { return (int32_t)((uint32_t)values.v[0] + (uint32_t)st[0] * i) >> 16; };
            const int32_t zAt = zOf(at), largest = std::max(zOf(0), zOf(count - 1));
            int16_t* rows[] = {&ours.depth[ours.width], &theirs.depth[theirs.width]};
            for (int16_t* row : rows) {
              for (int i = 0; i < ours.width; ++i) row[i] = 32767;
              if (fault == kHidden) row[x + at] = (int16_t)(zAt - 1);
              if (fault == kEqualHere) row[x + at] = (int16_t)zAt;
              if (fault == kAtLargest) row[x + at] = (int16_t)largest;
            }
            sv.spanCore(ours.state, x, 1, values, st, count);
            ref::Span(rv, theirs.state, x, 1, values.v, st, count);
            ASSERT_TRUE(Same(ours, theirs)) << sv.name << ", count " << count << ", start " << x
                                            << ", fault " << fault << " at " << at << ", slope " << slope
                                            << ", steps " << steps << ", key " << key;
          }
  }
}
