#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "objects3d/collision_geometry.h"
#include "objects3d/transform_level.h"

TEST(CollisionGeometry, BoxAgainstTriangle) {
  const float g[3] = {0, 0, 0}, ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
  struct Case {
    float k;
    int want;
  } cases[] = {{3.5f, 0}, {3.0f, 1}, {2.0f, 1}};
  for (const Case& c : cases) {
    float p0[3] = {c.k, 0, 0}, p1[3] = {0, c.k, 0}, p2[3] = {0, 0, c.k};
    EXPECT_EQ(BoxTouchesTriangle(g, ax, ay, az, p0, p1, p2), c.want) << c.k;
  }
  // Separated by a face axis; a vertical triangle beside a box edge.
  float far0[3] = {2, 0, 0}, far1[3] = {3, 1, 0}, far2[3] = {3, 0, 1};
  EXPECT_EQ(BoxTouchesTriangle(g, ax, ay, az, far0, far1, far2), 0);
  float e0[3] = {2.2f, 0, -5}, e1[3] = {0, 2.2f, -5}, e2[3] = {1.1f, 1.1f, 5};
  EXPECT_EQ(BoxTouchesTriangle(g, ax, ay, az, e0, e1, e2), 0);
  // A turned box: the half axes need not be unit or aligned.
  float r1[3] = {0.7071f, 0.7071f, 0}, r2[3] = {-0.7071f, 0.7071f, 0};
  float t0[3] = {1.3f, 0, -1}, t1[3] = {1.3f, 0, 1}, t2[3] = {3, 0, 0};
  EXPECT_EQ(BoxTouchesTriangle(g, r1, r2, az, t0, t1, t2), 1);
  EXPECT_EQ(BoxTouchesTriangle(g, ax, ay, az, t0, t1, t2), 0);
}

TEST(CollisionGeometry, RayTriangle) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    float p0[3], p1[3];
    float want;
  } cases[] = {
      {{0.25f, 0.25f, 2}, {0.25f, 0.25f, 1}, 2.0f},    // straight hit, t in units of |p1 - p0|
      {{0.25f, 0.25f, 2}, {0.25f, 0.25f, 0}, 1.0f},
      {{0.25f, 0.25f, -3}, {0.25f, 0.25f, -4}, -3.0f}, // plane behind p0
      {{0, 0, 1}, {0, 0, 0}, 1.0f},                    // through a vertex
      {{1, 0, 1}, {1, 0, 0}, 1.0f},
      {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, 1.0f},        // on the long edge
      {{0.5f, 0, 1}, {0.5f, 0, 0}, 1.0f},              // on an axis edge
      {{0.6f, 0.6f, 1}, {0.6f, 0.6f, 0}, 0.0f},        // beside the long edge
      {{-0.1f, 0.5f, 1}, {-0.1f, 0.5f, 0}, 0.0f},
      {{0, 0, 1}, {1, 0, 1}, 0.0f},                    // parallel to the plane
      {{0.2f, 0.2f, 1}, {0.2f, 0.2f, 1}, 0.0f},        // zero direction
      {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 1}, 0.0f},        // starts on the triangle: t = 0
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(IntersectRayTriangle(tri, c.p0, c.p1), c.want) << c.p0[0];
  const float point[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  float p0[3] = {1, 1, 0}, p1[3] = {1, 1, 2};
  EXPECT_EQ(IntersectRayTriangle(point, p0, p1), 0.0f);
  EXPECT_EQ(IntersectRayTriangle(line, p0, p1), 0.0f);
  // NaN and overflowing inputs give no hit rather than a NaN or infinite distance.
  float nanp[3] = {NAN, 0, 1};
  EXPECT_EQ(IntersectRayTriangle(tri, nanp, p0), 0.0f);
  float huge0[3] = {0.1f, 0.1f, 3e38f}, huge1[3] = {0.1f, 0.1f, -3e38f};  // direction overflows
  EXPECT_EQ(IntersectRayTriangle(tri, huge0, huge1), 0.0f);
  // A sliver whose edge products cancel in float: refused, not divided by zero.
  const float sliver[9] = {0, 0, 0, 1e-20f, 0, 0, 0, 1e-20f, 0};
  float s0[3] = {0, 0, 1}, s1[3] = {0, 0, 0};
  EXPECT_EQ(IntersectRayTriangle(sliver, s0, s1), 0.0f);
}

TEST(CollisionGeometry, PointInPolygonAndSegments) {
  const float tri[9] = {0, 0, 0, 3, 0, 0, 0, 3, 0};
  float centroid[3] = {1, 1, 0}, outside[3] = {3, 3, 0}, vertex[3] = {3, 0, 0};
  EXPECT_EQ(PointInPolygon(centroid, tri, 3), 1);
  EXPECT_EQ(PointInPolygon(outside, tri, 3), 0);
  EXPECT_EQ(PointInPolygon(vertex, tri, 3), 0);
  EXPECT_EQ(PointInPolygon(centroid, tri, 0), 0);
  // Points on an edge, where rounding may push the cosine past -1, never give NaN sums
  // that flip from case to case: they all count as inside.
  for (int i = 1; i < 30; i++) {
    float q[3] = {3.0f * i / 30.0f, 3.0f - 3.0f * i / 30.0f, 0};
    EXPECT_EQ(PointInPolygon(q, tri, 3), 1) << i;
  }
  const float quad[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
  float through[6] = {1, 1, -1, 1, 1, 1}, beside[6] = {3, 1, -1, 3, 1, 1}, above[6] = {1, 1, 0, 1, 1, 2};
  EXPECT_EQ(SegmentTouchesPolygon(quad, through, 4), 1);
  EXPECT_EQ(SegmentTouchesPolygon(quad, beside, 4), 0);
  EXPECT_EQ(SegmentTouchesPolygon(quad, above, 4), 0);  // an end on the plane
  float n[3] = {0, 0, 1}, out[3];
  float line[6] = {1, 2, 5, 1, 2, 4};
  IntersectLinePlane(out, n, line, -1.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  float flat[6] = {1, 2, 5, 3, 2, 5};
  IntersectLinePlane(out, n, flat, -1.0f);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 5.0f);
}

TEST(CollisionGeometry, ClosestPointAndSpheres) {
  float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, out[3];
  struct Case {
    float p[3];
    float x;
  } cases[] = {{{-1, 1, 0}, 0}, {{9, -1, 0}, 4}, {{1.5f, 2, 0}, 1.5f}};
  for (const Case& c : cases) {
    ClosestPointOnSegment(out, a, b, c.p);
    EXPECT_FLOAT_EQ(out[0], c.x);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
  }
  float shortB[3] = {1e-9f, 0, 0}, p[3] = {5, 5, 5};
  ClosestPointOnSegment(out, a, shortB, p);
  EXPECT_EQ(out[0], 0.0f);

  float g[3] = {0, 0, 0}, nz[3] = {0, 0, 1}, dist = 0;
  struct Plane {
    float pz, r;
    int want;
  } planes[] = {{-2, 2, 0}, {2, 2, 0}, {-1, 2, 1}, {-3, 2, 2}, {3, 2, 0}};
  for (const Plane& c : planes) {
    float pp[3] = {0, 0, c.pz};
    EXPECT_EQ(ClassifySphereToPlane(g, nz, pp, c.r, &dist), c.want) << c.pz;
    EXPECT_FLOAT_EQ(dist, -c.pz);
  }

  const float tri[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
  float over[3] = {1, 1, 0.5f}, high[3] = {1, 1, 2}, side[3] = {2, -1, 0};
  EXPECT_EQ(SphereTouchesPolygon(tri, over, 3, 0.6f), 1);
  EXPECT_EQ(SphereTouchesPolygon(tri, high, 3, 1.5f), 0);
  EXPECT_EQ(SphereTouchesPolygon(tri, side, 3, 1.01f), 1);  // through the edge step
  EXPECT_EQ(SphereTouchesPolygon(tri, side, 3, 1.0f), 0);   // exactly r: not touching
  EXPECT_EQ(SphereTouchesEdges(side, tri, 0, 5.0f), 0);

  float box[3] = {2.5f, 0, 0};
  EXPECT_EQ(SphereTouchesBox(box, 1.0f, 1, 1, 1), 0);
  EXPECT_EQ(SphereTouchesBox(box, 2.25f, 1, 1, 1), 1);
  float corner[3] = {2, 2, 1};
  EXPECT_EQ(SphereTouchesBox(corner, 2.0f, 1, 1, 1), 1);  // touching counts
}

TEST(CollisionGeometry, ConeAgainstTriangle) {
  const float axis[3] = {0, 0, -1}, apex[3] = {0, 0, 0};
  float cs = cosf(10.0f * 0.017453292f);
  // Pierced in the middle, every vertex and edge outside the narrow cone: the interior step.
  const float big[9] = {-10, -10, -5, 10, -10, -5, 0, 10, -5};
  EXPECT_EQ(ConeTouchesTriangle(axis, apex, cs, big), 1);
  const float behind[9] = {-10, -10, 5, 10, -10, 5, 0, 10, 5};
  EXPECT_EQ(ConeTouchesTriangle(axis, apex, cs, behind), 0);
  const float aside[9] = {5, 5, -5, 6, 5, -5, 5, 6, -5};
  EXPECT_EQ(ConeTouchesTriangle(axis, apex, cs, aside), 0);
  const float inside[9] = {0, 0, -5, 9, 9, -5, 9, 8, -5};  // a vertex on the axis
  EXPECT_EQ(ConeTouchesTriangle(axis, apex, cs, inside), 1);
  const float across[9] = {-5, 0.2f, -5, 5, 0.2f, -5, 5, 9, -5};  // an edge crosses the cone
  EXPECT_EQ(ConeTouchesTriangle(axis, apex, cs, across), 1);
}

TEST(CollisionGeometry, MatrixHelpers) {
  // Turned 90 degrees about z, then moved by (1, 2, 3).
  float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  float inv[16];
  memcpy(inv, m, sizeof inv);
  InvertRigidMatrix4(inv);
  float p[3] = {5, -2, 7};
  TransformPoint3(m, p, p);
  EXPECT_FLOAT_EQ(p[0], 3.0f);
  EXPECT_FLOAT_EQ(p[1], 7.0f);
  TransformPoint3(inv, p, p);
  EXPECT_FLOAT_EQ(p[0], 5.0f);
  EXPECT_FLOAT_EQ(p[1], -2.0f);
  EXPECT_FLOAT_EQ(p[2], 7.0f);
  float v[3] = {3, 0, 4}, tiny[3] = {1e-4f, 0, 0};
  Normalize3(v);
  Normalize3(tiny);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  EXPECT_EQ(tiny[0], 1e-4f);  // too short: left as it is
  float c[3];
  float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  Cross3(x, y, c);
  EXPECT_EQ(c[2], 1.0f);
}

TEST(CollisionGeometry, GridCells) {
  std::vector<uint32_t> grid(kGridWords, 0);
  PushGridCell(grid.data(), 64, -1, 7);
  EXPECT_EQ(grid[(0 * 64 + 63) * 16], 7u);
  for (uint32_t i = 1; i <= 17; i++) PushGridCell(grid.data(), 3, 5, i);
  const uint32_t* cell = &grid[(3 * 64 + 5) * 16];
  EXPECT_EQ(cell[0], 17u);
  EXPECT_EQ(cell[15], 2u);  // 1 was dropped
  EXPECT_EQ(grid[(3 * 64 + 6) * 16], 0u);  // the next cell untouched
}
