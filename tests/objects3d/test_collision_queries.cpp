#include <gtest/gtest.h>

#include <cmath>

#include "objects3d/collision_queries.h"
#include "objects3d/rainbows3d.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A cube of half size h around c as 12 independent triangles; faces in the order
// +z, -z, +x, -x, +y, -y (two triangles each).
void Cube(Rainbows3D& e, int n, float h, float cx = 0, float cy = 0, float cz = 0) {
  static const int faces[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
      {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
      {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
  };
  CaptureStdout();
  e.StartObject(n, 0);
  for (const auto& f : faces) {
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order)
      e.AddVertex(cx + h * f[k][0], cy + h * f[k][1], cz + h * f[k][2], 0, 0, 0xFFFFFF);
  }
  e.EndObject();
  GetCapturedStdout();
}

}  // namespace

TEST(CollisionQueries, RayAgainstCube) {
  Rainbows3D e(nullptr);
  Cube(e, 1, 1.0f);
  ASSERT_EQ(e.Slot(1)->meshes[0].frames[0].triangles.count, 36);
  struct Case {
    float s[3], d[3];
    float want;
    int hit;  // first vertex of the deciding triangle, -1 none
  } cases[] = {
      {{0.3f, 0.2f, 5}, {0, 0, -1}, 4.0f, 0},     // outside: the +z face ahead
      {{0.3f, 0.2f, 5}, {0, 0, -7}, 4.0f, 0},     // direction length does not matter
      {{0.3f, 0.2f, 0}, {0, 0, -1}, 1.0f, 9},     // inside: the wall ahead, not the one behind
      {{0.3f, 0.2f, 5}, {0, 0, 1}, -4.0f, 0},     // pointing away: the nearest surface behind
      {{5, 5, 5}, {0, 0, -1}, 0.0f, -1},          // misses
      {{0.3f, 0.2f, 5}, {0, 0, 0}, 0.0f, -1},     // zero direction
  };
  for (const Case& c : cases) {
    float t = e.ObjectRayDistance(1, 0, c.s[0], c.s[1], c.s[2], c.d[0], c.d[1], c.d[2]);
    EXPECT_FLOAT_EQ(t, c.want) << c.s[2] << " " << c.d[2];
    EXPECT_EQ(lastHitVertex, c.hit) << c.s[2] << " " << c.d[2];
  }
  // Bad frame and object numbers.
  EXPECT_EQ(e.ObjectRayDistance(1, 1, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);
  EXPECT_EQ(lastHitVertex, -1);
  EXPECT_EQ(e.ObjectRayDistance(1, -1, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);
  EXPECT_EQ(e.ObjectRayDistance(-1, 0, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);
  EXPECT_EQ(e.ObjectRayDistance(5000, 0, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);
  EXPECT_EQ(e.ObjectRayDistance(2, 0, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);  // empty slot

  // Placed by the level matrix: moved 10 along x, the ray has to follow.
  e.SetLevelPosition(10, 0, 0);
  EXPECT_EQ(e.ObjectRayDistance(1, 0, 0.3f, 0.2f, 5, 0, 0, -1), 0.0f);
  EXPECT_FLOAT_EQ(e.ObjectRayDistance(1, 0, 10.3f, 0.2f, 5, 0, 0, -1), 4.0f);
  // Turned 90 degrees about y: a ray along -x meets what was the +z face.
  e.SetLevelPosition(0, 0, 0);
  e.AddRotation(90, 0, 1, 0);
  EXPECT_NEAR(e.ObjectRayDistance(1, 0, 5, 0.2f, -0.3f, -1, 0, 0), 4.0f, 1e-5);
  EXPECT_EQ(lastHitVertex, 0);
}

TEST(CollisionQueries, RayTakesNearestOfTwoMeshes) {
  Rainbows3D e(nullptr);
  Cube(e, 1, 1.0f);
  Cube(e, 2, 1.0f, 0, 0, -5);
  // Two meshes in one slot, the far one first.
  ObjectSlot* s = e.Slot(3);
  s->meshes.Resize(2);
  s->meshes[0] = std::move(e.Slot(2)->meshes[0]);
  s->meshes[1] = std::move(e.Slot(1)->meshes[0]);
  s->inUse = s->isScene = 1;
  EXPECT_FLOAT_EQ(e.ObjectRayDistance(3, 0, 0.3f, 0.2f, 5, 0, 0, -1), 4.0f);
  EXPECT_EQ(lastHitVertex, 0);
  EXPECT_FLOAT_EQ(e.ObjectRayDistance(3, 0, 0.3f, 0.2f, -3, 0, 0, -1), 1.0f);  // between them
  EXPECT_EQ(lastHitVertex, 0);
  EXPECT_FLOAT_EQ(e.ObjectRayDistance(3, 0, 0.3f, 0.2f, -10, 0, 0, -1), -4.0f);
  EXPECT_EQ(lastHitVertex, 9);
}

TEST(CollisionQueries, SphereAndBox) {
  Rainbows3D e(nullptr);
  Cube(e, 1, 1.0f);
  // The frame's bounding sphere: centre 0, radius sqrt(3).
  const MeshFrame& f = e.Slot(1)->meshes[0].frames[0];
  EXPECT_NEAR(f.radius, sqrtf(3.0f), 1e-5);
  struct Case {
    float r, x, y, z;
    int want, hit;
  } cases[] = {
      {0.5f, 0.3f, 0.2f, 1.4f, 1, 0},  // near the +z face
      {0.5f, 0.3f, 0.2f, 1.6f, 0, -1}, // clear of it
      {0.5f, 1.2f, 1.2f, 0, 1, 12},    // beside an edge (the +x face's first triangle)
      {0.5f, 0, 0, 0, 0, -1},          // inside, touching nothing
      {0.6f, -1, -1, 0.5f, 1, -1},     // holds the first vertex: accepted at once
      {0.5f, 9, 9, 9, 0, -1},       // outside the bounding sphere
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e.ObjectTouchesSphere(1, 0, c.r, c.x, c.y, c.z), c.want) << c.x << " " << c.z;
    EXPECT_EQ(lastHitVertex, c.hit) << c.x << " " << c.z;
  }
  EXPECT_EQ(e.ObjectTouchesSphere(1, 1, 5.0f, 0, 0, 1), 0);
  EXPECT_EQ(e.ObjectTouchesSphere(4000, 0, 5.0f, 0, 0, 1), 0);

  // Box with half axes (w/2, 0, 0), (0, 0, d/2), (0, h/2, 0) over one face, then away.
  float h1[3] = {0.5f, 0, 0}, h2[3] = {0, 0, 0.5f}, h3[3] = {0, 0.5f, 0};
  float over[3] = {0, 1.3f, 0}, away[3] = {0, 5, 0}, inside[3] = {0, 0, 0};
  EXPECT_EQ(e.ObjectTouchesBox(1, 0, over, h1, h2, h3), 1);
  EXPECT_EQ(lastHitVertex, 24);
  EXPECT_EQ(e.ObjectTouchesBox(1, 0, away, h1, h2, h3), 0);
  EXPECT_EQ(lastHitVertex, -1);
  EXPECT_EQ(e.ObjectTouchesBox(1, 0, inside, h1, h2, h3), 0);
  EXPECT_EQ(e.ObjectTouchesBox(1, 2, over, h1, h2, h3), 0);
  // The level moves the cube onto the far box.
  e.SetLevelPosition(0, 4, 0);
  EXPECT_EQ(e.ObjectTouchesBox(1, 0, away, h1, h2, h3), 1);
}

TEST(CollisionQueries, PlacedBoxAndCone) {
  Rainbows3D e(nullptr);
  EXPECT_EQ(e.SphereTouchesPlacedBox(2.5f, 0, 0, 1.0f, 1, 1, 1), 0);
  EXPECT_EQ(e.SphereTouchesPlacedBox(2.5f, 0, 0, 1.5f, 1, 1, 1), 1);
  e.SetLevelPosition(2, 0, 0);
  EXPECT_EQ(e.SphereTouchesPlacedBox(2.5f, 0, 0, 0.1f, 1, 1, 1), 1);
  e.SetLevelPosition(0, 0, 0);
  e.AddRotation(45, 0, 0, 1);  // the turned box reaches sqrt(2) along x
  EXPECT_EQ(e.SphereTouchesPlacedBox(2.5f, 0, 0, 1.2f, 1, 1, 1), 1);
  EXPECT_EQ(e.SphereTouchesPlacedBox(2.5f, 0, 0, 1.0f, 1, 1, 1), 0);

  Rainbows3D c(nullptr);
  Cube(c, 1, 1.0f);
  // From (0, 0, 10) looking down -z, narrow: the cube is ahead. A long direction vector
  // is made unit first.
  EXPECT_EQ(c.ObjectTouchesCone(1, 0, 0, 0, 10, 0, 0, -50, 5), 1.0f);
  EXPECT_EQ(c.ObjectTouchesCone(1, 0, 0, 0, 10, 0, 0, 1, 5), 0.0f);  // looking away
  EXPECT_EQ(c.ObjectTouchesCone(1, 0, 5, 0, 10, 0, 0, -1, 5), 0.0f);  // beside it
  EXPECT_EQ(c.ObjectTouchesCone(1, 3, 0, 0, 10, 0, 0, -1, 5), 0.0f);  // no such frame
  EXPECT_EQ(c.ObjectTouchesCone(-1, 0, 0, 0, 10, 0, 0, -1, 5), 0.0f);
  // A small object near the apex, off the axis but well inside a wide cone: the bounding
  // test must not reject it.
  Cube(c, 2, 0.1f, 0.3f, 0, -0.5f);
  EXPECT_EQ(c.ObjectTouchesCone(2, 0, 0, 0, 0, 0, 0, -1, 45), 1.0f);
  EXPECT_EQ(c.ObjectTouchesCone(2, 0, 0, 0, 0, 0, 0, -1, 10), 0.0f);
  // The apex and axis go into the object's space: moved to x = 20...
  c.SetLevelPosition(20, 0, 0);
  EXPECT_EQ(c.ObjectTouchesCone(1, 0, 0, 0, 10, 0, 0, -1, 5), 0.0f);
  EXPECT_EQ(c.ObjectTouchesCone(1, 0, 20, 0, 10, 0, 0, -1, 5), 1.0f);
  // ... and turned: a cube at object z = 5 turned 90 degrees about y sits at world x = 5.
  Cube(c, 3, 1.0f, 0, 0, 5);
  c.SetLevelPosition(0, 0, 0);
  c.AddRotation(90, 0, 1, 0);
  EXPECT_EQ(c.ObjectTouchesCone(3, 0, 5, 0, 10, 0, 0, -1, 5), 1.0f);
  EXPECT_EQ(c.ObjectTouchesCone(3, 0, 0, 0, 10, 0, 0, -1, 5), 0.0f);
}

TEST(CollisionQueries, ProjectAndUnproject) {
  float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t vp[4] = {0, 0, 320, 240};
  float x = -1, y = -1, d = -1;
  ASSERT_EQ(ProjectPoint(0, 0, 0, &x, &y, &d, vp, id, id), 1);
  EXPECT_FLOAT_EQ(x, 160.0f);
  EXPECT_FLOAT_EQ(y, 120.0f);
  EXPECT_FLOAT_EQ(d, 0.5f);
  ASSERT_EQ(UnprojectPoint(160, 120, 0.5f, &x, &y, &d, vp, id, id), 1);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
  EXPECT_FLOAT_EQ(d, 0.0f);

  // A real perspective and a moved view: unprojecting the projection gives the point back
  // (the window y counted from the other edge).
  float p[16], v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0.5f, -3, 1};
  BuildFrustumMatrix(-0.4f, 0.4f, -0.3f, 0.3f, 1, 100, p);
  float wx, wy, wd;
  ASSERT_EQ(ProjectPoint(0.5f, -0.25f, -7, &wx, &wy, &wd, vp, p, v), 1);
  ASSERT_EQ(UnprojectPoint(wx, 240.0f - wy, wd, &x, &y, &d, vp, p, v), 1);
  EXPECT_NEAR(x, 0.5f, 1e-3);
  EXPECT_NEAR(y, -0.25f, 1e-3);
  EXPECT_NEAR(d, -7.0f, 1e-2);

  // A point on the eye plane projects to w = 0; a singular matrix cannot be inverted.
  x = y = d = 42;
  EXPECT_EQ(ProjectPoint(0, 0, 0, &x, &y, &d, vp, p, id), 0);
  float zero[16] = {};
  EXPECT_EQ(UnprojectPoint(160, 120, 0.5f, &x, &y, &d, vp, zero, id), 0);
  EXPECT_EQ(x, 42.0f);
  EXPECT_EQ(d, 42.0f);
}
