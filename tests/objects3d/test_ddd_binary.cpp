/*
 * Checks the binary .ddd loader and saver against hand-built byte images and saved files. Bytes
 * builds an image: a 24-byte header whose words at offsets 12, 16 and 20 hold the frame, colour
 * and texture-pair counts, then the colour words, the pairs as two floats each, and per frame a
 * vertex count followed by its vertices. Version 2 vertices take 14 bytes: three floats, a
 * normal-table index and a colour index. Version 1 frames put six floats (an offset, then a scale)
 * before vertices of five bytes each. MemFile exposes an image under a name LoadDddFile opens, and
 * LogRoot captures the log so refusals can be compared line for line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "object_fixture.h"
#include "objects3d/ddd_file.h"
#include "objects3d/ddd_normal_table.h"

namespace {

// One frame of three vertices, one colour, normal index 5: the smallest useful file.
Bytes Triangle98() {
  Bytes b;
  // The header declares version 2.0, one frame, one colour and three pairs, so the file is 24 + 4
  // + 24 + 4 + 3 × 14 = 98 bytes.
  b.Header(2.0, 1, 1, 3).U32(0x000000FF);
  // The pairs are (0, 0), (1, 0) and (1, -1), one per vertex.
  b.F32(0).F32(0).F32(1).F32(0).F32(1).F32(-1);
  b.U32(3);
  float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  // Each vertex uses normal entry 5 and colour entry 0.
  for (auto& p : pos) b.F32(p[0]).F32(p[1]).F32(p[2]).U8(5).U8(0);
  return b;
}

}  // namespace

TEST(DddBinary, LoadsTheSmallestFile) {
  Bytes b = Triangle98();
  ASSERT_EQ(b.b.size(), 98u);
  MemFile f(b.b);
  MeshObject m;
  ASSERT_EQ(LoadDddFile(&m, f.name), 1);
  ASSERT_EQ(m.frames.count, 1);
  ASSERT_EQ(m.frames[0].vertices.count, 3);
  EXPECT_EQ(m.normalsValid, 1u);
  const MeshVertex& v = m.frames[0].vertices[2];
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 1);
  EXPECT_EQ(v.colour, 0xFFu);
  // The colour word 0x000000FF has only its low byte set, and it comes back as r = 1 and g = 0.
  EXPECT_EQ(v.r, 1.0f);
  EXPECT_EQ(v.g, 0.0f);
  // Normal index 5 is the table's +z entry.
  EXPECT_EQ(v.nz, 1.0f);
  EXPECT_EQ(v.u, 1.0f);
  EXPECT_EQ(v.v, -1.0f);  // version 2 files hold v as stored
}

TEST(DddBinary, SaveThenLoadRoundTrips) {
  LogRoot log;
  MeshObject m;
  const uint32_t colours[3] = {0x00102030, kCodeStrip, 0x00FFFFFF};
  for (int f = 0; f < 3; f++) {
    std::vector<MeshVertex> v;
    for (int i = 0; i < 5; i++) {
      MeshVertex x = Corner(0.1f * i + f, -2.5f * i, 1e-3f * i * f, colours[i % 3]);
      x.u = 0.25f * i;
      x.v = -0.5f * i;
      float a = 0.7f * i + f;
      x.nx = cosf(a);
      x.ny = sinf(a);
      x.nz = 0.3f;
      v.push_back(x);
    }
    AddFrame(m, v);
  }
  // The three distinct colours make a three-entry table, so each vertex's colour fits its one-byte
  // index.
  m.BuildColourTable();
  std::string path = log.root.dir.File("obj.ddd");
  ASSERT_EQ(SaveDddFile(&m, path.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 24 header bytes + 3 colours × 4 + 5 pairs × 8 + 3 frames × (4 + 5 × 14) = 24 + 12 + 40 + 222 =
  // 298.
  EXPECT_EQ(st.st_size, 24 + 3 * 4 + 5 * 8 + 3 * (4 + 5 * 14));

  MeshObject back;
  ASSERT_EQ(LoadDddFile(&back, path.c_str()), 1);
  ASSERT_EQ(back.frames.count, 3);
  for (int f = 0; f < 3; f++)
    for (int i = 0; i < 5; i++) {
      const MeshVertex &a = m.frames[f].vertices[i], &b = back.frames[f].vertices[i];
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.z, b.z);
      EXPECT_EQ(a.colour, b.colour);
      EXPECT_EQ(b.u, m.frames[0].vertices[i].u);  // every frame gets frame 0's pairs
      EXPECT_EQ(b.v, m.frames[0].vertices[i].v);
      // Normals are saved as table indices, so a loaded normal equals the nearest table entry
      // exactly, not the original direction.
      const float* t = kDddNormalTable[NearestDddNormal(a.nx, a.ny, a.nz)];
      EXPECT_EQ(b.nx, t[0]);
      EXPECT_EQ(b.ny, t[1]);
      EXPECT_EQ(b.nz, t[2]);
      // The stored direction is within the table's spacing of the real one.
      float len = sqrtf(a.nx * a.nx + a.ny * a.ny + a.nz * a.nz);
      EXPECT_GT((a.nx * b.nx + a.ny * b.ny + a.nz * b.nz) / len, 0.95f);
    }
  EXPECT_EQ(log.Log(), "");
}

TEST(DddBinary, Version1FramesAreQuantised) {
  Bytes b;
  b.Header(1.5, 1, 1, 3).U32(0x00ABCDEF);
  b.F32(0).F32(0.25f).F32(1).F32(0.5f).F32(0).F32(1);
  b.U32(3).F32(0).F32(0).F32(0).F32(0.5f).F32(0.5f).F32(0.5f);
  b.U8(2).U8(4).U8(6).U8(5).U8(0);
  b.U8(0).U8(0).U8(0).U8(5).U8(0);
  b.U8(255).U8(1).U8(1).U8(5).U8(0);
  MemFile f(b.b);
  MeshObject m;
  ASSERT_EQ(LoadDddFile(&m, f.name), 1);
  const MeshVertex& v = m.frames[0].vertices[0];
  // x = offset 0 + byte 2 × scale 0.5 = 1; y and z follow as 4 × 0.5 and 6 × 0.5.
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 3);
  EXPECT_EQ(v.v, -0.25f);  // version 1 files hold v unflipped
  EXPECT_EQ(v.tangent[0], kDddNormalTable[0][0]);
  // The largest byte, 255, gives 255 × 0.5 = 127.5.
  EXPECT_EQ(m.frames[0].vertices[2].x, 127.5f);
}

TEST(DddBinary, VersionLimits) {
  struct {
    double version;
    bool ok;
    const char* shown;
  } cases[] = {{1.02, true, ""}, {2.0, true, ""}, {1.0199, false, "1.02"},
               {2.0001, false, "2.00"}, {NAN, false, "nan"}, {-3.0, false, "-3.00"}};
  // Only 1.02 to 2.00 loads. The version is shown to two places, so the refused 1.0199 prints as
  // 1.02, and NaN fails the range test.
  for (auto& c : cases) {
    LogRoot log;
    Bytes b = Triangle98();
    Bytes h;
    h.Header(c.version, 1, 1, 3);
    // Only the header bytes are replaced, so the version 2 body stays behind them.
    std::copy(h.b.begin(), h.b.end(), b.b.begin());
    if (c.version < 2.0 && c.ok) {  // 1.02 needs version 1 frames
      b = Bytes();
      b.Header(c.version, 1, 1, 3).U32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
      b.U32(3).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
      for (int i = 0; i < 3; i++) b.U8(1).U8(2).U8(3).U8(5).U8(0);
    }
    MemFile f(b.b);
    MeshObject m;
    EXPECT_EQ(LoadDddFile(&m, f.name), c.ok ? 1 : 0) << c.version;
    if (c.ok) {
      EXPECT_EQ(log.Log(), "");
    } else {
      EXPECT_EQ(log.Log(), std::string("Wrong .ddd version: ") + c.shown + ". Can use 1.02-2.00\n# read error\n" +
                               f.name + "\n");
      EXPECT_EQ(m.frames.count, 0);
    }
  }
}

// Hostile files: each damage is refused with the read-error lines and an empty mesh.
TEST(DddBinary, RefusesDamagedFiles) {
  auto patch32 = [](Bytes b, size_t at, uint32_t w) {
    for (int i = 0; i < 4; i++) b.b[at + i] = (uint8_t)(w >> (8 * i));
    return b;
  };
  Bytes good = Triangle98();
  // Skips the 24-byte header, one 4-byte colour word and three 8-byte pairs.
  const size_t frameAt = 24 + 4 + 24;  // the frame's vertex count
  const size_t vertexAt = frameAt + 4;
  struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"normal index 162", [&] { Bytes b = good; b.b[vertexAt + 12] = 162; return b; }()},
      {"colour index past the table", [&] { Bytes b = good; b.b[vertexAt + 14 + 13] = 1; return b; }()},
      {"truncated in a vertex", [&] { Bytes b = good; b.b.resize(97); return b; }()},
      {"truncated in the header", [&] { Bytes b = good; b.b.resize(20); return b; }()},
      {"more vertices than pairs", [&] {
         // The header declares two pairs, but the frame holds three vertices.
         Bytes b;
         b.Header(2.0, 1, 1, 2).U32(0xFF).F32(0).F32(0).F32(1).F32(0).U32(3);
         for (int i = 0; i < 3; i++) b.F32(0).F32(0).F32(0).U8(5).U8(0);
         return b;
       }()},
      {"huge colour count", patch32(good, 16, 0x7FFFFFFF)},
      {"huge texture count", patch32(good, 20, 0x20000000)},
      {"huge frame count", patch32(good, 12, 0x7FFFFFFF)},
      {"huge vertex count", patch32(good, frameAt, 0x7FFFFFFF)},
      {"second frame shorter", [&] {
         // The frame count becomes 2, and the appended frame has 2 vertices against frame 0's 3.
         Bytes b = patch32(good, 12, 2);
         b.U32(2).F32(0).F32(0).F32(0).U8(5).U8(0).F32(0).F32(0).F32(0).U8(5).U8(0);
         return b;
       }()},
  };
  for (auto& c : cases) {
    LogRoot log;
    MemFile f(c.file.b);
    MeshObject m;
    EXPECT_EQ(LoadDddFile(&m, f.name), 0) << c.what;
    EXPECT_EQ(m.frames.count, 0) << c.what;
    EXPECT_EQ(m.colours.count, 0) << c.what;
    // A refusal logs two lines: the read-error line and the file name.
    EXPECT_EQ(log.Log(), std::string("# read error\n") + f.name + "\n") << c.what;
  }
  // Many frames without vertices: nothing is made of them.
  Bytes hollow;
  // This declares 100000 frames, each with a vertex count of zero.
  hollow.Header(2.0, 100000, 0, 0);
  for (int i = 0; i < 100000; i++) hollow.U32(0);
  MemFile h(hollow.b);
  MeshObject none;
  EXPECT_EQ(LoadDddFile(&none, h.name), 1);
  EXPECT_EQ(none.frames.count, 0);
  // A capacity of 0 shows that no frame storage was reserved for the empty frames.
  EXPECT_EQ(none.frames.capacity, 0);
  // A count that reads negative means no entries: a file without frames loads empty.
  MemFile empty(patch32(good, 12, 0xFFFFFFFF).b);
  MeshObject m;
  EXPECT_EQ(LoadDddFile(&m, empty.name), 1);
  EXPECT_EQ(m.frames.count, 0);
}

TEST(DddBinary, SaveRefusals) {
  LogRoot log;
  MeshObject none;
  // A mesh without frames has nothing to write.
  EXPECT_EQ(SaveDddFile(&none, log.root.dir.File("a.ddd").c_str()), 0);

  MeshObject m;
  AddFrame(m, {Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0)});
  m.BuildColourTable();
  // Memory-block names, empty names and paths into missing folders are all refused as save
  // targets.
  EXPECT_EQ(SaveDddFile(&m, "mem://00000010.00001000"), 0);
  EXPECT_EQ(SaveDddFile(&m, ""), 0);
  EXPECT_EQ(SaveDddFile(&m, log.root.dir.File("no/such/folder/a.ddd").c_str()), 0);

  MeshObject wide;
  std::vector<MeshVertex> v;
  // 257 distinct colours are one more than a one-byte colour index can address.
  for (uint32_t c = 0; c < 257; c++) v.push_back(Corner(0, 0, 0, c));
  AddFrame(wide, v);
  wide.BuildColourTable();
  std::string path = log.root.dir.File("wide.ddd");
  ASSERT_TRUE(WriteFileText(path, "old contents"));
  EXPECT_EQ(SaveDddFile(&wide, path.c_str()), 0);
  EXPECT_EQ(ReadFileText(path), "old contents");  // nothing written

  MeshObject ragged;
  AddFrame(ragged, {Corner(0, 0, 0), Corner(1, 0, 0), Corner(1, 1, 0)});
  AddFrame(ragged, {Corner(0, 0, 0)});
  ragged.BuildColourTable();
  // Frames with different vertex counts (3 and 1) cannot share one pair list, so the save is
  // refused.
  EXPECT_EQ(SaveDddFile(&ragged, path.c_str()), 0);
  EXPECT_EQ(ReadFileText(path), "old contents");

  ASSERT_EQ(SaveDddFile(&m, path.c_str()), 1);  // replaces the old file
  MeshObject back;
  EXPECT_EQ(LoadDddFile(&back, path.c_str()), 1);
  EXPECT_EQ(back.frames[0].vertices.count, 3);
}

TEST(DddBinary, MissingOrEmptyNames) {
  LogRoot log;
  MeshObject m;
  EXPECT_EQ(LoadDddFile(&m, ""), 0);
  EXPECT_EQ(LoadDddFile(&m, log.root.dir.File("missing.ddd").c_str()), 0);
  EXPECT_EQ(log.Log(), "");  // an open failure logs nothing
  // Too short for the magic: read as text, which refuses it.
  MemFile tiny(std::string("\x17\xB3"));
  // The two-byte file fails as text and logs the read-error lines, unlike the open failures above.
  EXPECT_EQ(LoadDddFile(&m, tiny.name), 0);
  EXPECT_EQ(log.Log(), std::string("# read error\n") + tiny.name + "\n");
}
