/*
 * Tests the rasterizer's clip rectangle and its dispatch through a bound triangle routine. A
 * subclass's counting routine bumps a global counter, which stays at zero through triangle, line
 * and point draws until triangleFn is set to it, then counts one triangle.
 */
#include <gtest/gtest.h>

#include "swr/rasterizer.h"

namespace {

int g_triangles = 0;

struct CountingRasterizer : swr::RasterizerSubdivAffine {
  void CountTriangle(const PipelineVertex*, const PipelineVertex*, const PipelineVertex*) {
    ++g_triangles;
  }
};

}  // namespace

TEST(Rasterizer, ClipRectKeepsBoundsAtZeroOrAbove) {
  swr::RasterizerSubdivAffine r;
  EXPECT_EQ(r.clipX1, 0);
  // Ends come from origin plus size, clamped at zero: x1 is -10 + 30 = 20, and y1 is 5 - 20 = -15,
  // clamped to 0.
  r.setClipRect(-10, 5, 30, -20);
  EXPECT_EQ(r.clipX0, 0);
  EXPECT_EQ(r.clipY0, 5);
  EXPECT_EQ(r.clipX1, 20);
  EXPECT_EQ(r.clipY1, 0);
  r.setClipRect(INT32_MAX, 0, INT32_MAX, 1);  // no overflow
  EXPECT_EQ(r.clipX1, INT32_MAX);
}

TEST(Rasterizer, DrawsThroughTheBoundRoutineOnly) {
  CountingRasterizer r;
  PipelineVertex v[3] = {};
  swr::IRasterizer& i = r;
  i.drawTriangle(&v[0], &v[1], &v[2]);
  i.drawLine(&v[0], &v[1]);
  i.drawPoint(&v[0]);
  EXPECT_EQ(g_triangles, 0);
  r.triangleFn =
      static_cast<swr::RasterizerSubdivAffine::TriangleRoutine>(&CountingRasterizer::CountTriangle);
  i.drawTriangle(&v[0], &v[1], &v[2]);
  EXPECT_EQ(g_triangles, 1);
}
