/*
 * Tests for how Rainbows3D builds objects into its slot table. StartObject opens a slot, AddVertex
 * feeds it corners, NewFrame switches frames, and EndObject checks every frame against frame 0,
 * then either marks the slot in use or leaves it unused. Further tests cover bounds from
 * ComputeBounds, saving and loading .ddd files and ";DDW" scenes, a batch store that must not grow
 * over reloads, and ScaleMesh. The builder's progress lines on stdout are captured, then compared
 * or dropped.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "object_fixture.h"
#include "objects3d/ddd_file.h"
#include "objects3d/mesh_batches.h"
#include "objects3d/rainbows3d.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// One triangle as object n; as the tests below show, a second StartObject argument of 1 puts a
// kCodeStrip control vertex at index 0, while 0 gives a kCodeTriangles one.
void Triangle(Rainbows3D& e, int n) {
  e.StartObject(n, 1);
  e.AddVertex(0, 0, 0, 0, 0, 0xFF);
  e.AddVertex(1, 0, 0, 1, 0, 0xFF);
  e.AddVertex(1, 1, 0, 1, 1, 0xFF);
  e.EndObject();
}

// The triangle without the builder's progress lines on stdout.
void QuietTriangle(Rainbows3D& e, int n) {
  CaptureStdout();
  Triangle(e, n);
  GetCapturedStdout();
}

}  // namespace

// A fresh engine has 4096 slots with capacity 4224, none in use, so the first free slot is 0.
TEST(ObjectTable, SlotsAndGrowthRules) {
  Rainbows3D e(nullptr);
  EXPECT_EQ(e.objects.count, 4096);
  EXPECT_EQ(e.objects.capacity, 4224);
  EXPECT_EQ(e.FirstFreeObject(), 0);

  ObjectSlot s;
  s.meshes.Reserve(1);
  EXPECT_EQ(s.meshes.capacity, 1);
  s.meshes.Resize(1);
  s.meshes[0].frames.Append(MeshFrame());
  // Growing from capacity 1 to hold 3 gives capacity 4, and the count and the frame already in
  // mesh 0 survive; a smaller Reserve afterwards never shrinks the table.
  s.meshes.Reserve(3);
  EXPECT_EQ(s.meshes.capacity, 4);
  EXPECT_EQ(s.meshes.count, 1);  // reserving keeps the count and mesh 0
  EXPECT_EQ(s.meshes[0].frames.count, 1);
  s.meshes.Reserve(2);
  EXPECT_EQ(s.meshes.capacity, 4);
  // Reset releases the mesh table and puts its growth step back to 1.
  s.Reset();
  EXPECT_EQ(s.meshes.data, nullptr);
  EXPECT_EQ(s.meshes.step, 1);
}

TEST(EngineBuilding, ThreeVerticesMakeOneTriangle) {
  Rainbows3D e(nullptr);
  CaptureStdout();
  Triangle(e, 7);
  // Each vertex prints its frame and that frame's node count, which includes the control vertex:
  // the first corner gives "0 2", the third "0 4".
  EXPECT_EQ(GetCapturedStdout(), "0 2\n0 3\n0 4\n");
  ObjectSlot* s = e.Slot(7);
  EXPECT_EQ(s->inUse, 1);
  EXPECT_EQ(s->isScene, 0);
  const MeshObjectX& m = s->meshes[0];
  // Four nodes in all: the strip control vertex and three corners. The triangle list holds the
  // three corners of the single triangle.
  EXPECT_EQ(m.frames[0].vertices.count, 4);
  EXPECT_EQ(m.frames[0].vertices[0].colour, kCodeStrip);
  EXPECT_EQ(m.frames[0].triangles.count, 3);
  EXPECT_EQ(m.triangles.count, 3);
  EXPECT_EQ(m.frames[0].vertices[3].v, -1.0f);  // v is stored negated
  EXPECT_EQ(m.hasRealColours, 1u);
  EXPECT_EQ(m.batches.count, 1);
  EXPECT_EQ(e.TriangleCount(7), 1);
  // EndObject closes the build, so later vertex, frame and end calls find no current object and do
  // nothing.
  EXPECT_EQ(e.CurrentObject(), -1);
  // Nothing is built any more: further vertices are dropped silently.
  CaptureStdout();
  e.AddVertex(0, 0, 0, 0, 0, 0);
  e.AppendControlVertex(1);
  e.EndObject();
  e.NewFrame(1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(m.frames[0].vertices.count, 4);
  EXPECT_EQ(s->inUse, 1);
}

TEST(EngineBuilding, FramesMustMatchFrameZero) {
  Rainbows3D e(nullptr);
  CaptureStdout();
  e.StartObject(1, 1);
  for (int i = 0; i < 3; i++) e.AddVertex((float)i, 0, 0, 0, 0, 0);
  e.NewFrame(1);
  e.AddVertex(0, 0, 0, 0, 0, 0);
  e.AddVertex(0, 1, 0, 0, 0, 0);
  e.EndObject();
  std::string out = GetCapturedStdout();
  // Frame 0 has 4 nodes, but frame 1 has only 3 (control plus two corners), so EndObject prints
  // the mismatch and the slot stays unused.
  EXPECT_EQ(out, "0 2\n0 3\n0 4\n1 2\n1 3\nFrame 1 has 3 nodes, but must have (like frame 0) 4 nodes\n");
  EXPECT_EQ(e.Slot(1)->inUse, 0);
  e.DrawObject(1, 0);  // an unfinished slot draws nothing

  CaptureStdout();
  e.StartObject(2, 1);
  for (int i = 0; i < 3; i++) e.AddVertex((float)i, 0, 0, 0, 0, 0);
  // Jumping to frame 3 still creates frames 1 and 2, empty, which is enough to fail the check;
  // frame 3 holds only its control vertex.
  e.NewFrame(3);  // frames 1 and 2 stay empty
  e.EndObject();
  EXPECT_NE(GetCapturedStdout().find("Frame 1 has 0 nodes, but must have (like frame 0) 4 nodes\n"), std::string::npos);
  EXPECT_EQ(e.Slot(2)->meshes[0].frames.count, 4);
  EXPECT_EQ(e.Slot(2)->meshes[0].frames[3].vertices.count, 1);

  CaptureStdout();
  e.StartObject(3, 0);
  for (int i = 0; i < 3; i++) e.AddVertex((float)i, (float)(i & 1), 0, 0, 0, 0);
  e.NewFrame(1);
  for (int i = 0; i < 3; i++) e.AddVertex((float)i, 2, 0, 0, 0, 0);
  // Both out-of-range frame numbers are ignored, so the object keeps two matching frames of 4
  // nodes and passes.
  e.NewFrame(-1);
  e.NewFrame(kMaxObjectFrames);  // absurd frame numbers are refused
  e.EndObject();
  GetCapturedStdout();
  ObjectSlot* s = e.Slot(3);
  EXPECT_EQ(s->inUse, 1);
  EXPECT_EQ(s->meshes[0].frames.count, 2);
  EXPECT_EQ(s->meshes[0].frames[1].vertices[0].colour, kCodeTriangles);
  // One batch is recorded for each of the two frames.
  EXPECT_EQ(s->meshes[0].batches.count, 2);
}

TEST(EngineBuilding, TooFewVerticesDiscardSilently) {
  Rainbows3D e(nullptr);
  CaptureStdout();
  e.StartObject(0, 1);
  e.AddVertex(0, 0, 0, 0, 0, 0);
  e.EndObject();
  // A single corner makes no triangle: the slot is dropped without a message, its frames are
  // cleared, and slot 0 is free again.
  EXPECT_EQ(GetCapturedStdout(), "0 2\n");
  EXPECT_EQ(e.Slot(0)->inUse, 0);
  EXPECT_EQ(e.Slot(0)->meshes[0].frames.count, 0);
  EXPECT_EQ(e.FirstFreeObject(), 0);
}

TEST(EngineBuilding, ObjectNumbersAreChecked) {
  Rainbows3D e(nullptr);
  CaptureStdout();
  // Each number is out of range (4096 equals the slot count), so every call is a silent no-op and
  // Slot returns nullptr.
  for (int n : {-1, 4096, 1 << 30}) {
    e.StartObject(n, 1);
    e.AddVertex(0, 0, 0, 0, 0, 0);
    e.EndObject();
    e.DrawObject(n, 0);
    EXPECT_EQ(e.TriangleCount(n), 0);
    EXPECT_EQ(e.SaveObject("/tmp/x.ddd", n), 0);
    EXPECT_EQ(e.LoadObject("/tmp/x.ddd", n), 0);
    EXPECT_EQ(e.Slot(n), nullptr);
  }
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(e.CurrentObject(), -1);
}

TEST(EngineBuilding, FirstFreeObject) {
  Rainbows3D e(nullptr);
  QuietTriangle(e, 0);
  QuietTriangle(e, 1);
  EXPECT_EQ(e.FirstFreeObject(), 2);
  // With every slot marked used, no free slot is found.
  for (ObjectSlot& s : e.objects) s.inUse = 1;
  EXPECT_EQ(e.FirstFreeObject(), -1);
}

TEST(EngineBuilding, SmoothingModes) {
  struct {
    int32_t set, mode;
  } cases[] = {{1, 1}, {2, 2}, {3, 0}, {5, 2}, {-1, -1}, {-4, -1}};
  for (auto& c : cases) {
    Rainbows3D e(nullptr);
    e.SetSmoothingMode(c.set);
    EXPECT_EQ(e.SmoothingMode(), c.mode) << c.set;
  }
  // Mode 0 leaves the normals as built (zero); mode 1 makes face normals.
  for (int mode : {0, 1}) {
    Rainbows3D e(nullptr);
    e.SetSmoothingMode(mode);
    QuietTriangle(e, 0);
    // The corners (0,0,0), (1,0,0), (1,1,0) in this order give a face normal of -z.
    EXPECT_EQ(e.Slot(0)->meshes[0].frames[0].vertices[1].nz, mode ? -1.0f : 0.0f);
  }
}

// The centre is the mean of the corners, (2/3, 2/3, 0). The radius is the distance to the farthest
// corner (2,0,0): sqrt((4/3)^2 + (2/3)^2) = sqrt(20/9), about 1.4907.
TEST(EngineBounds, CentreAndRadius) {
  MeshObject m;
  MeshFrame& f = m.frames[m.frames.Append(MeshFrame())];
  f.triangles.Append(Corner(0, 0, 0));
  f.triangles.Append(Corner(2, 0, 0));
  f.triangles.Append(Corner(0, 2, 0));
  m.frames.Append(MeshFrame());
  Rainbows3D::ComputeBounds(&m);
  EXPECT_FLOAT_EQ(m.frames[0].centre[0], 2.0f / 3);
  EXPECT_FLOAT_EQ(m.frames[0].centre[1], 2.0f / 3);
  EXPECT_FLOAT_EQ(m.frames[0].centre[2], 0);
  EXPECT_NEAR(m.frames[0].radius, 1.4907f, 1e-4);
  EXPECT_EQ(m.frames[1].centre[0], 0);  // an empty list: centre 0, radius 0
  EXPECT_EQ(m.frames[1].radius, 0);
}

TEST(EngineLoading, LoadSaveAndRefusals) {
  LogRoot log;
  Rainbows3D e(nullptr);
  QuietTriangle(e, 4);
  std::string path = log.root.dir.File("tri.ddd");
  EXPECT_EQ(e.SaveObject(path.c_str(), 4), 1);
  EXPECT_EQ(e.SaveObject(path.c_str(), 5), 0);  // a slot without a mesh
  // Saving to a memory block name is refused.
  EXPECT_EQ(e.SaveObject("mem://00000010.00001000", 4), 0);
  ASSERT_EQ(e.LoadObject(path.c_str(), 5), 1);
  ObjectSlot* s = e.Slot(5);
  EXPECT_EQ(s->inUse, 1);
  EXPECT_EQ(s->isScene, 0);
  EXPECT_EQ(e.TriangleCount(5), 1);
  EXPECT_EQ(s->meshes[0].frames[0].vertices[3].x, 1);
  EXPECT_NEAR(s->meshes[0].frames[0].radius, e.Slot(4)->meshes[0].frames[0].radius, 1e-6);

  // A failed load still resets the slot, clearing it of its earlier mesh.
  EXPECT_EQ(e.LoadObject("", 5), 0);
  EXPECT_EQ(s->inUse, 0);
  EXPECT_EQ(s->meshes.count, 0);
  EXPECT_EQ(e.LoadObject(log.root.dir.File("missing.ddd").c_str(), 5), 0);
  // A file without vertices loads nothing; the slot is left reset.
  MemFile empty(std::string("DDDA 1.1 0 0 0"));
  EXPECT_EQ(e.LoadObject(empty.name, 5), 0);
  EXPECT_EQ(s->meshes.count, 0);
  // ";DDW" goes to the scene reader whatever follows; a shorter block is no scene.
  MemFile scene(std::string(";DDW not really a scene"));
  EXPECT_EQ(e.LoadObject(scene.name, 6), 1);
  EXPECT_EQ(e.Slot(6)->isScene, 1);
  EXPECT_EQ(e.Slot(6)->inUse, 1);
  MemFile shortBlock(std::string(";DD"));
  EXPECT_EQ(e.LoadObject(shortBlock.name, 6), 0);
  EXPECT_EQ(e.Slot(6)->isScene, 0);
}

TEST(EngineLoading, ReloadingKeepsTheBatchStoreConstant) {
  LogRoot log;
  Rainbows3D e(nullptr);
  QuietTriangle(e, 0);
  std::string path = log.root.dir.File("tri.ddd");
  ASSERT_EQ(e.SaveObject(path.c_str(), 0), 1);
  ASSERT_EQ(e.LoadObject(path.c_str(), 1), 1);
  // The size is taken after one reload, so the next 1000 reloads must reuse the same records
  // rather than add new ones.
  int32_t size = MeshBatchStoreSize();
  for (int i = 0; i < 1000; i++) ASSERT_EQ(e.LoadObject(path.c_str(), 1), 1);
  EXPECT_EQ(MeshBatchStoreSize(), size);
  // Rebuilding, smoothing and scaling record in place too.
  CaptureStdout();
  for (int i = 0; i < 100; i++) Triangle(e, 0);
  GetCapturedStdout();
  for (int i = 0; i < 100; i++) e.ScaleMesh(&e.Slot(1)->meshes[0], 1, 1, 1);
  for (int i = 0; i < 100; i++) e.Slot(1)->meshes[0].RebuildNormals(true, true);
  EXPECT_EQ(MeshBatchStoreSize(), size);
}

TEST(EngineLoading, ScaleMesh) {
  Rainbows3D e(nullptr);
  QuietTriangle(e, 0);
  MeshObjectX& m = e.Slot(0)->meshes[0];
  float r = m.frames[0].radius;
  // Doubling moves the corner at x = 1 to 2 and doubles the radius. The triangle-list normals are
  // multiplied by 2 (nz -2), while the sequence normals end up at -1/sqrt(3).
  e.ScaleMesh(&m, 2, 2, 2);
  EXPECT_FLOAT_EQ(m.frames[0].radius, 2 * r);
  EXPECT_EQ(m.frames[0].vertices[3].x, 2);
  EXPECT_EQ(m.frames[0].triangles[2].y, 2);
  EXPECT_EQ(m.triangles[2].y, 2);
  EXPECT_FLOAT_EQ(m.frames[0].triangles[0].nz, -2);                // list normals times 2
  EXPECT_FLOAT_EQ(m.frames[0].vertices[1].nz, -1 / sqrtf(3.0f));  // sequence normals by the unit scale
  // A zero scale collapses every position and gives a radius of 0.
  e.ScaleMesh(&m, 0, 0, 0);
  EXPECT_EQ(m.frames[0].radius, 0);
  EXPECT_EQ(m.frames[0].vertices[3].x, 0);
}
