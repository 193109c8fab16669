/*
 * Tests Rainbows3D's per-level transform stack and the free matrix helpers by sending sample
 * points through each matrix with TransformPoint3 and comparing each coordinate within 1e-5. A
 * level's matrix is rebuilt only when UpdateLevelMatrix is called, from its position, its scale
 * and the rotations and matrices added since the level began. PushLevel starts a new level from
 * the one below it. The last test drives Setup3D, SetCamera, SetCullMode and Set3DMode and reads
 * the shared g_SwrContext, so it sets the cull mode back to 0 before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gl/swr_context.h"
#include "objects3d/rainbows3d.h"

namespace {

// Packs the loose coordinates into the array that TransformPoint3 takes.
void Apply(const float m[16], float x, float y, float z, float out[3]) {
  float p[3] = {x, y, z};
  TransformPoint3(m, p, out);
}

void ExpectPoint(const float m[16], float x, float y, float z, float ex, float ey, float ez) {
  float o[3];
  Apply(m, x, y, z, o);
  EXPECT_NEAR(o[0], ex, 1e-5);
  EXPECT_NEAR(o[1], ey, 1e-5);
  EXPECT_NEAR(o[2], ez, 1e-5);
}

}  // namespace

TEST(Transforms, ConstructorLeavesEveryLevelUsable) {
  Rainbows3D e(nullptr);
  EXPECT_EQ(e.Depth(), 0);
  e.UpdateLevelMatrix();
  ExpectPoint(e.Level().matrix, 1, 2, 3, 1, 2, 3);
  EXPECT_EQ(e.up[1], 1.0f);
  EXPECT_EQ(e.projectionMatrix[0], 1.0f);
  EXPECT_EQ(e.viewMatrix[15], 1.0f);
  // Every level above 0 must also start as identity, up to the cap of 15 levels.
  for (int i = 0; i < 15; i++) e.PushLevel();
  EXPECT_EQ(e.Depth(), 15);
  ExpectPoint(e.Level().matrix, 1, 2, 3, 1, 2, 3);
}

TEST(Transforms, PositionScaleRotation) {
  Rainbows3D e(nullptr);
  e.SetLevelPosition(1, 2, 3);
  e.UpdateLevelMatrix();
  const float* m = e.Level().matrix;
  // With only a position set, the upper twelve entries hold identity (indices 0, 5 and 10 are its
  // diagonal) and the move sits in 12 to 14.
  for (int i = 0; i < 12; i++) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_EQ(m[12], 1);
  EXPECT_EQ(m[13], 2);
  EXPECT_EQ(m[14], 3);

  // Scaled, then turned, then moved; position and scale keep each other.
  e.SetLevelPosition(1, 0, 0);
  e.SetLevelScale(2, 1, 1);
  e.AddRotation(90, 0, 0, 1);
  e.UpdateLevelMatrix();
  // Worked: (1,0,0) is scaled to (2,0,0), turned 90 degrees about z to (0,2,0), then moved by
  // (1,0,0) to (1,2,0).
  ExpectPoint(e.Level().matrix, 1, 0, 0, 1, 2, 0);

  // The first rotation given is the first applied.
  e.SetLevelPosition(0, 0, 0);
  e.SetLevelScale(1, 1, 1);
  e.AddRotation(90, 0, 0, 1);
  e.AddRotation(90, 1, 0, 0);
  e.UpdateLevelMatrix();
  // About z first, (1,0,0) goes to (0,1,0), and then about x it goes to (0,0,1); the reverse order
  // would leave it at (0,1,0).
  ExpectPoint(e.Level().matrix, 1, 0, 0, 0, 0, 1);
}

TEST(Transforms, RotationAxes) {
  float a[16], b[16], id[16];
  SetIdentity4(id);
  ASSERT_TRUE(RotationMatrix4(30, 0, 0, -5, a));
  ASSERT_TRUE(RotationMatrix4(-30, 0, 0, 1, b));
  // The axis length does not matter, and reversing the axis is the same as negating the angle.
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], 1e-6) << i;
  EXPECT_FALSE(RotationMatrix4(30, 0, 0, 0, a));
  // A general axis: 120 degrees about (1,1,1) cycles the axes.
  ASSERT_TRUE(RotationMatrix4(120, 1, 1, 1, a));
  ExpectPoint(a, 1, 0, 0, 0, 1, 0);
  ASSERT_TRUE(RotationMatrix4(90, -2, 0, 0, a));  // about -x
  ExpectPoint(a, 0, 1, 0, 0, 0, -1);
  ASSERT_TRUE(RotationMatrix4(90, 0, 1, 0, a));
  ExpectPoint(a, 0, 0, 1, 1, 0, 0);

  Rainbows3D e(nullptr);
  e.AddRotation(45, 0, 0, 0);  // skipped
  e.UpdateLevelMatrix();
  for (int i = 0; i < 16; i++) EXPECT_EQ(e.Level().matrix[i], id[i]);
}

TEST(Transforms, RotationAddedAfterAnUpdateAppliesOnce) {
  Rainbows3D e(nullptr);
  e.SetLevelPosition(1, 0, 0);
  e.AddRotation(90, 0, 0, 1);
  e.UpdateLevelMatrix();
  ExpectPoint(e.Level().matrix, 1, 0, 0, 1, 1, 0);
  e.AddRotation(90, 0, 0, 1);  // now 180 in all, from the level's start
  e.UpdateLevelMatrix();
  // Worked: a 180-degree turn takes (1,0,0) to (-1,0,0), and the position brings it to the origin;
  // if the first 90 degrees were applied twice, the point would land at (1,-1,0).
  ExpectPoint(e.Level().matrix, 1, 0, 0, 0, 0, 0);
  // The 17th rotation and matrix are ignored.
  Rainbows3D f(nullptr);
  float twice[16];
  SetIdentity4(twice);
  twice[0] = 2;
  for (int i = 0; i < 17; i++) f.AddLevelMatrix(twice);
  f.UpdateLevelMatrix();
  // Sixteen doublings give 2^16 = 65536; a seventeenth would give 131072.
  EXPECT_EQ(f.Level().matrix[0], 65536.0f);
}

TEST(Transforms, PushAndPop) {
  Rainbows3D e(nullptr);
  e.SetLevelPosition(5, 0, 0);
  e.PushLevel();
  e.SetLevelPosition(0, 1, 0);  // restarts from the level below
  e.UpdateLevelMatrix();
  ExpectPoint(e.Level().matrix, 0, 0, 0, 5, 1, 0);
  for (int i = 0; i < 20; i++) e.PushLevel();
  EXPECT_EQ(e.Depth(), 15);
  for (int i = 0; i < 15; i++) e.PopLevel();
  EXPECT_EQ(e.Depth(), 0);
  // Once the levels are popped, level 0 still holds the position (5,0,0) that it had before the
  // pushes.
  ExpectPoint(e.Level().matrix, 0, 0, 0, 5, 0, 0);
  e.PopLevel();  // at depth 0: level 0 reset
  ExpectPoint(e.Level().matrix, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(e.Level().valid, 1);
}

TEST(Transforms, MatrixBuilders) {
  float m[16];
  BuildFrustumMatrix(-1, 1, -1, 1, 1, 10, m);
  float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0f / 9, -1, 0, 0, -20.0f / 9, 0};
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
  BuildOrthoMatrix(0, 320, 240, 0, -1, 1, m);
  EXPECT_FLOAT_EQ(m[0], 2.0f / 320);
  EXPECT_FLOAT_EQ(m[3], -1);
  EXPECT_FLOAT_EQ(m[5], -2.0f / 240);
  EXPECT_FLOAT_EQ(m[7], 1);
  EXPECT_FLOAT_EQ(m[10], -1);
  EXPECT_FLOAT_EQ(m[11], 0);
  EXPECT_FLOAT_EQ(m[12], 0);
  EXPECT_FLOAT_EQ(m[15], 1);
}

TEST(Transforms, SetupCameraAndModes) {
  Rainbows3D e(nullptr);
  e.SetLevelPosition(3, 3, 3);
  e.PushLevel();
  e.SetUpVector(1, 0, 0);
  e.Setup3D(1, 100, 84);
  // Setup3D drops every pushed level and sets up back to (0,1,0), overriding SetUpVector.
  EXPECT_EQ(e.Depth(), 0);
  EXPECT_EQ(e.up[0], 0);
  EXPECT_EQ(e.up[1], 1);
  EXPECT_FLOAT_EQ(e.viewTangent, (float)tan((double)(89.0f * 0.017453292f)));
  e.Setup3D(1, 100, 85);
  EXPECT_EQ(e.viewTangent, 57.2900390625f);
  EXPECT_EQ(e.CullMode(), 0);
  EXPECT_EQ(g_SwrContext.pipeline.cullMode, 0u);
  EXPECT_EQ(g_SwrContext.depthEnable, 1u);
  // The float projection matches the field of view: a point on the top edge of the
  // near plane lands on y = 1 after the divide.
  float p[3] = {0, tanf(42.5f * 0.017453292f), -1}, o[3];
  TransformPoint3(e.projectionMatrix, p, o);
  EXPECT_NEAR(o[1] / 1.0f, 1.0f, 1e-5);  // w = -z = 1

  e.SetCamera(0, 0, 5, 0, 0, 0);
  // With the camera at z=5 looking at the origin, the world origin lands at z=-5 in view space.
  ExpectPoint(e.viewMatrix, 0, 0, 0, 0, 0, -5);
  e.SetCullMode(1);
  EXPECT_EQ(g_SwrContext.pipeline.cullMode, 1u);
  e.SetCullMode(-1);
  // SetCullMode(-1) is stored in the pipeline as 2.
  EXPECT_EQ(g_SwrContext.pipeline.cullMode, 2u);
  e.SetCullMode(5);
  EXPECT_EQ(e.CullMode(), 5);
  // A mode outside -1..1 is kept by CullMode but not passed on to the pipeline.
  EXPECT_EQ(g_SwrContext.pipeline.cullMode, 2u);  // unchanged
  e.Set3DMode(false);
  EXPECT_EQ(g_SwrContext.depthEnable, 0u);
  // Puts the shared context back to cull mode 0 for later tests.
  e.SetCullMode(0);
}
