#include <gtest/gtest.h>

#include <cmath>

#include "core/project_settings.h"
#include "gfx2d/device_fixture.h"
#include "object_fixture.h"
#include "objects3d/builtins_3d.h"
#include "objects3d/collision_queries.h"
#include "objects3d/rainbows3d.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The global engine for one test.
struct Engine3D {
  Rainbows3D engine{nullptr};
  Engine3D() {
    g_Rainbows3D = &engine;
    g_Builtin3DState = Builtin3DState();
  }
  ~Engine3D() { g_Rainbows3D = nullptr; }
};

// n independent triangles side by side along x through the built-ins; triangle k's
// first corner is (k, 0, z).
void Strip(int obj, int n, float z = 0, int frames = 1) {
  CaptureStdout();
  StartObject3D(obj);
  for (int f = 0; f < frames; f++) {
    NewFrame3D(f);
    AddVertex3D(0, 0, 0, 0, 0, -1);
    for (int k = 0; k < n; k++) {
      AddVertex3D((float)k, 0, z + f, 0.5f, 0.25f, 0x0000FF);
      AddVertex3D((float)k + 1, 0, z + f, 1, 0, 0x0000FF);
      AddVertex3D((float)k, 1, z + f, 0, 1, 0x0000FF);
    }
  }
  EndObject3D();
  GetCapturedStdout();
}

}  // namespace

TEST(Builtins3D, CullModeKeepsTheSign) {
  Engine3D g;
  struct Case {
    int32_t in, want;
  } cases[] = {{7, 1}, {-3, -1}, {0, 0}, {1, 1}, {INT32_MIN, -1}};
  for (const Case& c : cases) {
    SetCullMode3D(c.in);
    EXPECT_EQ(g.engine.CullMode(), c.want) << c.in;
    EXPECT_EQ(g_Builtin3DState.savedCullMode, c.want) << c.in;
  }
  SetCullMode3D(1);
  Ignored3DDrawHook(5, 0, 0, 0, 0);  // turns culling round and back
  EXPECT_EQ(g.engine.CullMode(), 1);
}

TEST(Builtins3D, MatrixArrays) {
  Engine3D g;
  RtArray<float> square, m, out;
  square.Resize(4, 4);
  for (int i = 0; i < 16; i++) square.At(i % 4, i / 4) = 9.0f;
  MultiplyMatrix3D(square);  // two dimensions: ignored
  out.Resize(9);
  GetMatrix3D(out);
  ASSERT_EQ(out.extent0, 16);
  EXPECT_EQ(out.extent1, 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(out.At(i), i % 5 == 0 ? 1.0f : 0.0f) << i;

  m.Resize(16);
  for (int i = 0; i < 16; i++) m.At(i) = i % 5 == 0 ? 2.0f : 0.0f;
  m.At(15) = 1.0f;
  m.At(12) = 3.0f;  // scale by 2, then move 3 along x
  MultiplyMatrix3D(m);
  RtArray<float> got;
  got.Resize(16);
  GetMatrix3D(got);
  for (int i = 0; i < 16; i++) EXPECT_EQ(got.At(i), m.At(i)) << i;
  // The level places the object for the queries too.
  SetPosition3D(0, 0, 0);
  SetScale3D(1, 1, 1);
  EXPECT_EQ(SphereHitsBox3D(2.5f, 0, 0, 1.0f, 2, 2, 2), 0);
  EXPECT_EQ(SphereHitsBox3D(2.5f, 0, 0, 1.5f, 2, 2, 2), 1);
  SetPosition3D(3, 0, 0);
  EXPECT_EQ(SphereHitsBox3D(2.5f, 0, 0, 0.1f, 2, 2, 2), 1);

  for (int i = 0; i < 20; i++) PushMatrix3D();
  EXPECT_EQ(g.engine.Depth(), 15);
}

TEST(Builtins3D, GetTriangleCountsOverMeshes) {
  Engine3D g;
  Strip(1, 4);
  Strip(2, 2, 5.0f, 2);
  // One object of two meshes: 4 triangles in one frame, then 2 triangles in two frames.
  ObjectSlot* s = g.engine.Slot(3);
  s->meshes.Resize(2);
  s->meshes[0] = std::move(g.engine.Slot(1)->meshes[0]);
  s->meshes[1] = std::move(g.engine.Slot(2)->meshes[0]);
  s->inUse = s->isScene = 1;
  RtArray<float> out;
  GetTriangle3D(3, 0, 5, out);
  ASSERT_EQ(out.extent0, 3);
  ASSERT_EQ(out.extent1, 9);
  const float want[3][9] = {{1, 0, 5, 0.5f, -0.25f, 255, 0, 0, 0},
                            {2, 0, 5, 1, -0.0f, 255, 0, 0, 0},
                            {1, 1, 5, 0, -1, 255, 0, 0, 0}};
  for (int k = 0; k < 3; k++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(out.At(k, c), want[k][c]) << k << "," << c;
  EXPECT_NEAR(fabsf(out.At(0, 8)), 1.0f, 1e-5);  // a unit normal along z

  auto allZero = [&](RtArray<float>& a) {
    for (int k = 0; k < 3; k++)
      for (int c = 0; c < 9; c++)
        if (a.At(k, c) != 0.0f) return false;
    return true;
  };
  struct Case {
    int obj, frame, t;
  } none[] = {{3, 0, 6}, {3, 0, -1}, {-1, 0, 0}, {5000, 0, 0}, {3, 2, 0}, {3, -1, 0}, {7, 0, 0}};
  for (const Case& c : none) {
    GetTriangle3D(c.obj, c.frame, c.t, out);
    EXPECT_TRUE(allZero(out)) << c.obj << " " << c.frame << " " << c.t;
  }
  // Frame 1 exists only in the second mesh: the first is passed over, not read past its end.
  GetTriangle3D(3, 1, 1, out);
  EXPECT_EQ(out.At(0, 0), 1.0f);
  EXPECT_EQ(out.At(0, 2), 6.0f);
}

TEST(Builtins3D, QueriesAndLastHit) {
  Engine3D g;
  Strip(1, 4);
  EXPECT_FLOAT_EQ(RayDistance3D(1, 0, 3.2f, 0.2f, 4, 0, 0, -1), 4.0f);
  EXPECT_EQ(GetLastHitTriangle(), 3);  // the triangle starting at vertex 9
  EXPECT_EQ(RayDistance3D(1, 0, 9, 9, 4, 0, 0, -1), 0.0f);
  EXPECT_EQ(GetLastHitTriangle(), 0);
  EXPECT_EQ(ObjectHitsSphere3D(1, 0, 0.5f, 2.2f, 0.2f, 0.3f), 1);
  EXPECT_EQ(ObjectHitsSphere3D(1, 0, 0.5f, 2.2f, 0.2f, 0.6f), 0);
  // A box 1 wide, 1 high and 2 deep around (1.2, 0.2, 0) cuts the strip; moved up it misses.
  EXPECT_EQ(ObjectHitsBox3D(1, 0, 1.2f, 0.2f, 0.9f, 1, 1, 2), 1);
  EXPECT_EQ(ObjectHitsBox3D(1, 0, 1.2f, 0.2f, 1.1f, 1, 1, 2), 0);
  EXPECT_EQ(ObjectHitsBox3D(1, 0, 1.2f, 3, 0, 1, 3, 1), 0);
  // Neutral answers for bad numbers.
  for (int obj : {-1, 5000, 2})
    for (int frame : {0, 1, -1}) {
      EXPECT_EQ(RayDistance3D(obj, frame, 0.2f, 0.2f, 4, 0, 0, -1), 0.0f);
      EXPECT_EQ(ObjectHitsSphere3D(obj, frame, 9, 0, 0, 0), 0);
      EXPECT_EQ(ObjectHitsBox3D(obj, frame, 0, 0, 0, 9, 9, 9), 0);
    }
  DrawObject3D(-1, 0);
  DrawObject3D(5000, 0);
  ScaleObject(-1, 2, 2, 2);
  ScaleObject(5000, 2, 2, 2);
  StartObject3D(-1);
  StartObject3D(5000);
  EXPECT_EQ(g.engine.CurrentObject(), -1);
  // Scaling moves what the queries see.
  ScaleObject(1, 2, 2, 2);
  EXPECT_FLOAT_EQ(RayDistance3D(1, 0, 7.2f, 0.2f, 4, 0, 0, -1), 4.0f);
}

TEST(Builtins3D, FilesAndDebugText) {
  Engine3D g;
  LogRoot log;
  TempDir dir;
  Strip(1, 2);
  Strip(2, 3);
  std::string path = dir.File("two.ddd");
  EXPECT_EQ(SaveObjectFile(RtString(path.c_str()), 1), 1);
  EXPECT_EQ(SaveObjectFile(RtString("mem://00000000/00000000"), 1), 1);  // always 1
  EXPECT_EQ(SaveObjectFile(RtString(dir.File("none.ddd").c_str()), 9), 1);
  EXPECT_FALSE(FileExists(dir.File("none.ddd")));
  LoadObjectFile(RtString(dir.File("missing.ddd").c_str()), 2);  // not found: slot unchanged
  EXPECT_EQ(g.engine.TriangleCount(2), 3);
  LoadObjectFile(RtString(path.c_str()), 2);
  EXPECT_EQ(g.engine.TriangleCount(2), 2);
  LoadObjectFile(RtString(path.c_str()), 5000);
  ASSERT_TRUE(WriteFileText(dir.File("s.ddw"), ";DDW\n[objects]\ncount=2\n1=two.ddd\n2=two.ddd\n"));
  LoadObjectFile(RtString(dir.File("s.ddw").c_str()), 4);
  EXPECT_EQ(g.engine.Slot(4)->isScene, 1);
  EXPECT_EQ(g.engine.TriangleCount(4), 4);

  int32_t saved = ProjectSettings.debugReport;
  CaptureStdout();
  ProjectSettings.debugReport = 0;
  PrintDebugText3D("quiet");
  ProjectSettings.debugReport = 1;
  PrintDebugText3D("loud");
  ProjectSettings.debugReport = saved;
  EXPECT_EQ(GetCapturedStdout(), "loud\n");

  RtArray<float> values;
  values.Resize(3);
  values.At(0) = 0.5f;
  values.At(1) = -7e30f;
  values.At(2) = NAN;
  Ignored3DByteArray(values);
  Ignored3DPair(1e30f, -2.5f);
  EXPECT_EQ(g.engine.builtinWords[0], INT32_MAX);
  EXPECT_EQ(g.engine.builtinWords[1], -2);
  SetCameraProjection(1, 100, 60);  // clears them
  EXPECT_EQ(g.engine.builtinWords[0], 0);
}

TEST(Builtins3D, ByteArrayOfAnEmptyArrayIsAnIndexError) {
  // There is no byte 0 to hand over: the index report, error 9 and the program end.
  for (int32_t rows : {0, -3}) {
    ChildResult r = RunInChild([rows] {
      RtArray<float> empty;
      empty.Resize(rows);
      Ignored3DByteArray(empty);
      printf("went on\n");
    });
    EXPECT_EQ(r.status, 0) << rows;
    EXPECT_EQ(r.out.find("went on"), std::string::npos) << rows;
    EXPECT_NE(r.out.find("bounds: [   0]\naccess: [   0]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("OST Error: 9\n"), std::string::npos) << r.out;
  }
  // One element is enough.
  ChildResult r = RunInChild([] {
    RtArray<float> one;
    one.Resize(1);
    one(0) = 1.0f;
    Ignored3DByteArray(one);
    _exit(7);
  });
  EXPECT_EQ(r.status, 7) << r.out;
}

struct Builtins3DScreen : DeviceFixture {
  Engine3D* g = nullptr;
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    dev->SetViewport2D();
    g = new Engine3D;
  }
  void TearDown() override {
    delete g;
    DeviceFixture::TearDown();
  }
};

TEST_F(Builtins3DScreen, ScreenAndWorldAreInverses) {
  SetCameraProjection(1, 100, 60);
  EXPECT_EQ(g_Builtin3DState.boundImage, -1);
  float x = 0, y = 0, d = 0;
  ASSERT_EQ(WorldToScreen(0, 0, -10, x, y, d), 1);
  EXPECT_NEAR(x, 160.0f, 1e-3);
  EXPECT_NEAR(y, 120.0f, 1e-3);
  EXPECT_GT(d, 0.5f);
  EXPECT_LT(d, 1.0f);
  // Up in the world is up on the screen (smaller y); the round trip gives the point back.
  SetCamera(1, 2, 3, 1, 2, -7);
  ASSERT_EQ(WorldToScreen(2, 3, -7, x, y, d), 1);
  EXPECT_GT(x, 160.0f);
  EXPECT_LT(y, 120.0f);
  float wx = 0, wy = 0, wz = 0;
  ASSERT_EQ(ScreenToWorld(x, y, d, wx, wy, wz), 1);
  EXPECT_NEAR(wx, 2.0f, 1e-3);
  EXPECT_NEAR(wy, 3.0f, 1e-3);
  EXPECT_NEAR(wz, -7.0f, 2e-2);
  // Screen row 0 is the top of the view: its world point lies above the axis.
  ASSERT_EQ(ScreenToWorld(160, 0, 0.9f, wx, wy, wz), 1);
  EXPECT_GT(wy, 2.0f);
  // A point on the eye plane has no screen position; outputs stay as they were.
  x = y = d = 7;
  EXPECT_EQ(WorldToScreen(1, 2, 3, x, y, d), 0);
  EXPECT_EQ(x, 7.0f);
}
