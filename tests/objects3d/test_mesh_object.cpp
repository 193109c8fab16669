#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object_fixture.h"
#include "objects3d/mesh_object.h"

namespace {

struct Tri {
  int a, b, c;
  bool operator==(const Tri& o) const { return a == o.a && b == o.b && c == o.c; }
};

std::vector<Tri> Triangles(const std::vector<MeshVertex>& v) {
  std::vector<Tri> out;
  ForEachTriangle(v.data(), (int32_t)v.size(), [&](int a, int b, int c) { out.push_back({a, b, c}); });
  return out;
}

}  // namespace

TEST(MeshVertex, ColourRule) {
  struct {
    uint32_t colour;
    float r, g, b;
  } cases[] = {{0x00000000, 0, 0, 0},           {0x000000FF, 1, 0, 0},
               {0x00FF8040, 64 / 255.f, 128 / 255.f, 1}, {0xFFFFFFFF, 1, 1, 1},
               {0xFFFFFFFE, 1, 1, 1},           {0xFFFFFFFD, 1, 1, 1},
               {0xFFFFFFFC, 1, 1, 1},           {0xFFFFFFFB, 251 / 255.f, 1, 1}};
  for (auto& c : cases) {
    MeshVertex v = {};
    v.SetColour(c.colour);
    EXPECT_EQ(v.colour, c.colour);
    EXPECT_FLOAT_EQ(v.r, c.r) << std::hex << c.colour;
    EXPECT_FLOAT_EQ(v.g, c.g) << std::hex << c.colour;
    EXPECT_FLOAT_EQ(v.b, c.b) << std::hex << c.colour;
    EXPECT_EQ(v.a, 1.0f);
  }
  EXPECT_FALSE(IsControlColour(0xFFFFFFFB));
  EXPECT_FALSE(IsControlColour(kCodeWhite));
  EXPECT_TRUE(IsControlColour(kCodeFan));
}

TEST(MeshTriangles, StripFanAndIndependentCodes) {
  auto five = [](uint32_t code) {
    std::vector<MeshVertex> v = {Control(code)};
    for (int i = 0; i < 5; i++) v.push_back(Corner((float)i, 0, 0));
    return v;
  };
  // Indices count the control vertex: corner ci is sequence index i + 1.
  EXPECT_EQ(Triangles(five(kCodeStrip)), (std::vector<Tri>{{1, 2, 3}, {3, 2, 4}, {3, 4, 5}}));
  EXPECT_EQ(Triangles(five(kCodeFan)), (std::vector<Tri>{{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}));
  EXPECT_EQ(Triangles(five(kCodeTriangles)), (std::vector<Tri>{{1, 2, 3}}));
  // No control vertex: independent triangles; -4 is a corner, -5 too.
  std::vector<MeshVertex> plain = {Corner(0, 0, 0), Corner(1, 0, 0, kCodeWhite), Corner(2, 0, 0, 0xFFFFFFFB)};
  EXPECT_EQ(Triangles(plain), (std::vector<Tri>{{0, 1, 2}}));
  // A control vertex in the middle restarts the window.
  std::vector<MeshVertex> mixed = {Corner(0, 0, 0), Corner(1, 0, 0), Control(kCodeFan),
                                   Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0), Corner(0, 1, 0)};
  EXPECT_EQ(Triangles(mixed), (std::vector<Tri>{{3, 4, 5}, {3, 5, 6}}));
}

TEST(MeshObject, ColourTableListsEachColourOnceInOrder) {
  MeshObject m;
  const uint32_t A = 0x00112233, B = 0x00445566;
  AddFrame(m, {Corner(0, 0, 0, A), Corner(0, 0, 0, B), Corner(0, 0, 0, A)});
  AddFrame(m, {Corner(0, 0, 0, B), Corner(0, 0, 0, kCodeStrip), Corner(0, 0, 0, A)});
  m.BuildColourTable();
  ASSERT_EQ(m.colours.count, 3);
  EXPECT_EQ(m.colours[0], A);
  EXPECT_EQ(m.colours[1], B);
  EXPECT_EQ(m.colours[2], kCodeStrip);
  uint32_t want[2][3] = {{0, 1, 0}, {1, 2, 0}};
  for (int f = 0; f < 2; f++)
    for (int i = 0; i < 3; i++) EXPECT_EQ(m.frames[f].vertices[i].colourIndex, want[f][i]);
  // Wider than a byte: the 300th colour keeps its own index.
  MeshObject wide;
  std::vector<MeshVertex> v;
  for (uint32_t c = 0; c < 300; c++) v.push_back(Corner(0, 0, 0, c));
  AddFrame(wide, v);
  wide.BuildColourTable();
  EXPECT_EQ(wide.colours.count, 300);
  EXPECT_EQ(wide.frames[0].vertices[299].colourIndex, 299u);
}

TEST(MeshObject, FaceNormalFollowsCornerOrder) {
  MeshObject m;
  AddFrame(m, {Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0)});
  m.RebuildNormals(true, false);
  for (const MeshVertex& v : m.frames[0].vertices) {
    EXPECT_FLOAT_EQ(v.nx, 0);
    EXPECT_FLOAT_EQ(v.ny, 0);
    EXPECT_FLOAT_EQ(v.nz, -1);
  }
  EXPECT_EQ(m.normalsValid, 1u);
  // Known normals are kept: a second rebuild changes nothing.
  m.frames[0].vertices[0].nx = 5;
  m.RebuildNormals(true, false);
  EXPECT_EQ(m.frames[0].vertices[0].nx, 5);
}

TEST(MeshObject, StripTurnsEverySecondFaceSoAllKeepOneFacing) {
  // A flat zig-zag strip in z = 0: every face normal must point the same way.
  MeshObject m;
  AddFrame(m, {Control(kCodeStrip), Corner(0, 0, 0), Corner(0, 1, 0), Corner(1, 0, 0), Corner(1, 1, 0),
               Corner(2, 0, 0)});
  m.RebuildNormals(true, false);
  for (int i = 1; i <= 5; i++) {
    const MeshVertex& v = m.frames[0].vertices[i];
    EXPECT_FLOAT_EQ(v.nz, 1.0f) << i;
  }
  // The control vertex gets a zero normal.
  EXPECT_EQ(m.frames[0].vertices[0].nz, 0.0f);
}

static std::vector<MeshVertex> CubeTriangles() {
  // 12 independent triangles; faces wound so (c2 - c1) x (c1 - c0) points outwards.
  float p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  int quads[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  std::vector<MeshVertex> v;
  for (auto& q : quads)
    for (int t : {0, 1, 2, 0, 2, 3}) v.push_back(Corner(p[q[t]][0], p[q[t]][1], p[q[t]][2]));
  return v;
}

TEST(MeshObject, CubeIsFlatUnmergedAndSmoothMerged) {
  MeshObject flat;
  AddFrame(flat, CubeTriangles());
  flat.RebuildNormals(true, false);
  for (const MeshVertex& v : flat.frames[0].vertices) {
    EXPECT_FLOAT_EQ(fabsf(v.nx) + fabsf(v.ny) + fabsf(v.nz), 1.0f);  // one axis
    // Outward: the normal points away from the cube's centre.
    EXPECT_GT(v.nx * (v.x - 0.5f) + v.ny * (v.y - 0.5f) + v.nz * (v.z - 0.5f), 0);
  }
  MeshObject smooth;
  AddFrame(smooth, CubeTriangles());
  smooth.RebuildNormals(true, true);
  // Corner normals sum area-weighted faces; each corner sees its three faces, the
  // weights differ with how many triangles touch the corner, but the sign of every
  // component points outwards and no component is zero.
  for (const MeshVertex& v : smooth.frames[0].vertices) {
    float len = sqrtf(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
    EXPECT_NEAR(len, 1.0f, 1e-5);
    EXPECT_GT(v.nx * (v.x - 0.5f), 0);
    EXPECT_GT(v.ny * (v.y - 0.5f), 0);
    EXPECT_GT(v.nz * (v.z - 0.5f), 0);
  }
  // Equal positions share a normal.
  const MeshVertex* s = smooth.frames[0].vertices.data;
  for (int i = 0; i < 36; i++)
    for (int j = 0; j < 36; j++)
      if (s[i].x == s[j].x && s[i].y == s[j].y && s[i].z == s[j].z) {
        EXPECT_EQ(s[i].nx, s[j].nx);
        EXPECT_EQ(s[i].nz, s[j].nz);
      }
}

TEST(MeshObject, NormalsPerFrameAndDegenerateFaces) {
  MeshObject m;
  // Frame 0 faces -z; frame 1 is the same triangle turned round (faces +z). A table
  // shared across frames would mix the two.
  AddFrame(m, {Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0), Corner(5, 5, 5), Corner(5, 5, 5), Corner(5, 5, 5)});
  AddFrame(m, {Corner(1, 1, 0), Corner(1, 0, 0), Corner(0, 0, 0), Corner(5, 5, 5), Corner(5, 5, 5), Corner(5, 5, 5)});
  m.RebuildNormals(true, true);
  EXPECT_FLOAT_EQ(m.frames[0].vertices[0].nz, -1);
  EXPECT_FLOAT_EQ(m.frames[1].vertices[0].nz, 1);
  for (int f = 0; f < 2; f++) {
    const MeshVertex& d = m.frames[f].vertices[4];
    EXPECT_EQ(d.nx, 0);
    EXPECT_EQ(d.ny, 0);
    EXPECT_EQ(d.nz, 0);
  }
}

TEST(MeshObject, FanFeedsTheFanTriangles) {
  // A fan of a convex quad in z = 0: (c0,c1,c2), (c0,c2,c3). Read as a strip the
  // second triangle would be (c2,c1,c3) and flip c3's normal.
  MeshObject m;
  AddFrame(m, {Control(kCodeFan), Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0), Corner(0, 1, 0)});
  m.RebuildNormals(true, false);
  for (int i = 1; i <= 4; i++) EXPECT_FLOAT_EQ(m.frames[0].vertices[i].nz, -1) << i;
}

TEST(MeshObject, ClearKeepsOrReleasesStorage) {
  MeshObject m;
  AddFrame(m, {Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0)});
  m.BuildColourTable();
  m.triangles.Append(Corner(0, 0, 0));
  m.batches.Append(7);
  m.normalsValid = 1;
  const MeshVertex* block = m.frames[0].vertices.data;
  m.Clear(false);
  EXPECT_EQ(m.frames.count, 0);
  EXPECT_EQ(m.colours.count, 0);
  EXPECT_EQ(m.triangles.count, 0);
  EXPECT_EQ(m.normalsValid, 0u);
  EXPECT_NE(m.colours.data, nullptr);
  EXPECT_GT(m.frames.capacity, 0);
  EXPECT_EQ(m.frames.data[0].vertices.data, block);  // the frame's vertices kept too
  EXPECT_EQ(m.batches.count, 1);
  m.Clear(true);
  EXPECT_EQ(m.frames.data, nullptr);
  EXPECT_EQ(m.frames.capacity, 0);
  EXPECT_EQ(m.colours.data, nullptr);
  EXPECT_EQ(m.triangles.capacity, 0);
  EXPECT_EQ(m.batches.count, 1);
}

TEST(MeshObject, RebuildOnEmptyMeshDoesNothing) {
  MeshObject m;
  m.RebuildNormals(true, true);
  EXPECT_EQ(m.normalsValid, 0u);
  AddFrame(m, {});
  m.RebuildNormals(true, true);
  EXPECT_EQ(m.normalsValid, 0u);
}
