#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <sys/stat.h>

#include "gfx2d/image_files.h"
#include "object_fixture.h"
#include "objects3d/rainbows3d.h"
#include "objects3d/scene_reader.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A folder of scene fixtures: object files of 1 or 2 triangles and two small pictures.
struct SceneDir {
  LogRoot log;  // the object reader logs its failures
  TempDir dir;
  Rainbows3D engine{nullptr};

  SceneDir() {
    SaveTriangles(dir.File("room.ddd"), 2);
    SaveTriangles(dir.File("lamp.ddd"), 1);
    DecodedImage p;
    EXPECT_TRUE(p.Allocate(2, 2));
    for (int i = 0; i < 16; i++) p.pixels[i] = (uint8_t)(i * 16 + 15);
    EXPECT_EQ(PngSaveFile(dir.File("wall.png").c_str(), p.pixels, 2, 2), 1);
    EXPECT_EQ(SaveBmpFile(dir.File("floor.bmp").c_str(), p), 1);
  }
  void SaveTriangles(const std::string& path, int n) {
    CaptureStdout();
    engine.StartObject(4000, 0);
    for (int t = 0; t < n; t++) {
      engine.AddVertex((float)t, 0, 0, 0, 0, 0xFF);
      engine.AddVertex((float)t + 1, 0, 0, 1, 0, 0xFF);
      engine.AddVertex((float)t, 1, 0, 0, 1, 0xFF);
    }
    engine.EndObject();
    GetCapturedStdout();
    EXPECT_EQ(engine.SaveObject(path.c_str(), 4000), 1);
  }
  std::string Scene(const std::string& name, const std::string& text) {
    EXPECT_TRUE(WriteFileText(dir.File(name), text));
    return dir.File(name);
  }
  ObjectSlot* Load(const std::string& path, int answer = 1) {
    EXPECT_EQ(engine.LoadObject(path.c_str(), 9), answer) << path;
    return engine.Slot(9);
  }
};

int Triangles(const MeshObjectX& m) { return m.frames.count ? m.frames[0].triangles.count / 3 : -1; }

const char* kExample =
    ";DDW\n[textures]\ncount=2\n1=wall.png\n2=floor.bmp\n[objects]\ncount=2\n1=room.ddd\n1ta=1\n1tb=2\n"
    "2=lamp.ddd\n2ta=2\n";

}  // namespace

TEST(SceneFile, ExampleScene) {
  SceneDir d;
  ObjectSlot* s = d.Load(d.Scene("a.ddw", kExample));
  EXPECT_EQ(s->inUse, 1);
  EXPECT_EQ(s->isScene, 1);
  EXPECT_EQ(s->textures.count, 2);
  ASSERT_EQ(s->meshes.count, 2);
  EXPECT_EQ(Triangles(s->meshes[0]), 2);
  EXPECT_EQ(Triangles(s->meshes[1]), 1);
  EXPECT_EQ(s->meshes[0].textureA, 0);
  EXPECT_EQ(s->meshes[0].textureB, 1);
  EXPECT_EQ(s->meshes[1].textureA, 1);
  EXPECT_EQ(s->meshes[1].textureB, 0);
  // Ready for drawing and queries: batches and bounds.
  EXPECT_EQ(s->meshes[1].batches.count, 1);
  EXPECT_NEAR(s->meshes[1].frames[0].centre[0], 1.0f / 3.0f, 1e-6);
  EXPECT_EQ(d.engine.TriangleCount(9), 3);
  EXPECT_FLOAT_EQ(d.engine.ObjectRayDistance(9, 0, 1.2f, 0.2f, 3, 0, 0, -1), 3.0f);
  EXPECT_EQ(d.log.Log(), "");
}

TEST(SceneFile, FolderPrefixAndPlainNames) {
  SceneDir d;
  ASSERT_EQ(mkdir(d.dir.File("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.dir.File("data/scenes").c_str(), 0755), 0);
  d.SaveTriangles(d.dir.File("data/scenes/box.ddd"), 3);
  std::string scene = ";DDW\n[objects]\ncount=1\n1=box.ddd\n";
  ObjectSlot* s = d.Load(d.Scene("data/scenes/a.ddw", scene));
  ASSERT_EQ(s->meshes.count, 1);
  EXPECT_EQ(Triangles(s->meshes[0]), 3);
  // A scene named without a folder takes its entries as they are (from the working folder).
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(d.dir.File("data/scenes").c_str()), 0);
  s = d.Load("a.ddw");
  EXPECT_EQ(Triangles(s->meshes[0]), 3);
  ASSERT_EQ(chdir(old), 0);
}

TEST(SceneFile, DefaultsCountsAndLetterCase) {
  SceneDir d;
  ObjectSlot* s = d.Load(d.Scene("empty.ddw", ";DDW"));
  EXPECT_EQ(s->inUse, 1);
  EXPECT_EQ(s->isScene, 1);
  EXPECT_EQ(s->meshes.count, 0);
  EXPECT_EQ(s->textures.count, 0);
  d.engine.DrawObject(9, 0);  // nothing to draw, nothing breaks

  // Key 2 of 3 missing: three meshes, the second without frames; queries skip it.
  s = d.Load(d.Scene("gap.ddw", ";DDW\n[OBJECTS]\nCount=3\n1=lamp.ddd\n3=ROOM.DDD\n"));
  ASSERT_EQ(s->meshes.count, 3);
  EXPECT_EQ(Triangles(s->meshes[0]), 1);
  EXPECT_EQ(s->meshes[1].frames.count, 0);
  EXPECT_EQ(Triangles(s->meshes[2]), 2);
  EXPECT_EQ(d.engine.TriangleCount(9), 3);
  EXPECT_EQ(d.engine.ObjectTouchesSphere(9, 0, 0.5f, 1.5f, 0.2f, 0), 1);

  // Texture numbers count from 1; 0, negative and missing ones stay.
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"1", 0}, {"0", 0}, {"-2", -2}, {"3", 2}, {"x", 0}};
  for (const Case& c : cases) {
    s = d.Load(d.Scene("t.ddw", std::string(";DDW\n[objects]\ncount=1\n1=lamp.ddd\n1ta=") + c.value + "\n"));
    EXPECT_EQ(s->meshes[0].textureA, c.want) << c.value;
    EXPECT_EQ(s->meshes[0].textureB, 0);
  }

  // Counts below 0 count as 0; absurd counts fail the load and leave the slot reset.
  s = d.Load(d.Scene("neg.ddw", ";DDW\n[textures]\ncount=-5\n[objects]\ncount=-1\n"));
  EXPECT_EQ(s->meshes.count, 0);
  EXPECT_EQ(s->textures.count, 0);
  EXPECT_EQ(s->inUse, 1);
  for (const char* text : {";DDW\n[objects]\ncount=4097\n", ";DDW\n[textures]\ncount=2000000000\n"}) {
    s = d.Load(d.Scene("big.ddw", text), 0);
    EXPECT_EQ(s->inUse, 0) << text;
    EXPECT_EQ(s->meshes.count, 0);
  }
  // Key 0 is never read: count=1 looks up key 1 and tries a file named "0".
  s = d.Load(d.Scene("zero.ddw", ";DDW\n[objects]\ncount=1\n0=lamp.ddd\n"));
  EXPECT_EQ(s->meshes[0].frames.count, 0);
}

TEST(SceneFile, EntriesNeverFormMemoryNames) {
  SceneDir d;
  std::string lamp = ReadFileText(d.dir.File("lamp.ddd"));
  MemFile block(lamp);
  // A scene entry naming a memory block is refused; so is a scene nested in a scene.
  std::string text = std::string(";DDW\n[objects]\ncount=3\n1=") + block.name + "\n2=a.ddw\n3=lamp.ddd\n";
  ObjectSlot* s = d.Load(d.Scene("a.ddw", text));
  ASSERT_EQ(s->meshes.count, 3);
  EXPECT_EQ(s->meshes[0].frames.count, 0);
  EXPECT_EQ(s->meshes[1].frames.count, 0);
  EXPECT_EQ(Triangles(s->meshes[2]), 1);

  // A scene held in a memory block resolves its entries by their plain names.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(d.dir.path.c_str()), 0);
  MemFile scene(std::string(";DDW\n[objects]\ncount=2\n1=lamp.ddd\n2=") + block.name + "\n");
  s = d.Load(scene.name);
  ASSERT_EQ(s->meshes.count, 2);
  EXPECT_EQ(Triangles(s->meshes[0]), 1);
  EXPECT_EQ(s->meshes[1].frames.count, 0);
  ASSERT_EQ(chdir(old), 0);

  // Over-long entries are refused; an over-long scene name fails.
  std::string longName(1100, 'x');
  s = d.Load(d.Scene("long.ddw", ";DDW\n[objects]\ncount=1\n1=" + longName + "\n"));
  ASSERT_EQ(s->meshes.count, 1);
  EXPECT_EQ(s->meshes[0].frames.count, 0);
  ObjectSlot slot;
  std::string longScene = "/" + std::string(1030, 'a');
  EXPECT_EQ(LoadDdwScene(longScene.c_str(), nullptr, 0, &slot, 0), 0);
  EXPECT_EQ(slot.inUse, 0);
}

TEST(SceneFile, FoldersAreNotFiles) {
  SceneDir d;
  ASSERT_EQ(mkdir(d.dir.File("sub").c_str(), 0755), 0);
  // A folder opens like a file but has no size to read: refused, not allocated for.
  EXPECT_EQ(d.engine.LoadObject(d.dir.File("sub").c_str(), 9), 0);
  ObjectSlot* s = d.Load(d.Scene("a.ddw", ";DDW\n[textures]\ncount=1\n1=sub\n[objects]\ncount=2\n1=sub\n2=lamp.ddd\n"));
  ASSERT_EQ(s->meshes.count, 2);
  EXPECT_EQ(s->meshes[0].frames.count, 0);
  EXPECT_EQ(Triangles(s->meshes[1]), 1);
}

TEST(SceneFile, DamagedTexturesAreSkipped) {
  SceneDir d;
  ASSERT_TRUE(WriteFileText(d.dir.File("bad.png"), "\x89PNG\r\n\x1a\nnot really"));
  ObjectSlot* s = d.Load(d.Scene("a.ddw", ";DDW\n[textures]\ncount=3\n1=bad.png\n2=missing.bmp\n3=wall.png\n"
                                         "[objects]\ncount=1\n1=lamp.ddd\n"));
  EXPECT_EQ(s->textures.count, 3);
  EXPECT_EQ(Triangles(s->meshes[0]), 1);
}
