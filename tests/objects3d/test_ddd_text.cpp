#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object_fixture.h"
#include "objects3d/ddd_file.h"
#include "objects3d/ddd_text.h"

namespace {

const char* kExample =
    "DDDA 1.1\n"
    "3  0 0  1 0  1 1\n"
    "1  255 0 0 3  0 0  1 1  2 2\n"
    "1  3  0 0 0 0 0 1  1 0 0 0 0 1  1 1 0 0 0 1\n";

int Triangles(const MeshObject& m) {
  int n = 0;
  if (m.frames.count) ForEachTriangle(m.frames[0].vertices.data, m.frames[0].vertices.count,
                                      [&](int32_t, int32_t, int32_t) { n++; });
  return n;
}

int Load(MeshObject* m, const std::string& text) {
  MemFile f(text);
  return LoadDddFile(m, f.name);
}

}  // namespace

TEST(DddText, ExampleGivesOneFanOfFourVertices) {
  LogRoot log;
  MeshObject m;
  ASSERT_EQ(Load(&m, kExample), 1);
  ASSERT_EQ(m.frames.count, 1);
  ASSERT_EQ(m.frames[0].vertices.count, 4);
  EXPECT_EQ(m.frames[0].vertices[0].colour, kCodeFan);
  float wantV[3] = {-0.0f, -0.0f, -1.0f};
  for (int i = 1; i < 4; i++) {
    const MeshVertex& v = m.frames[0].vertices[i];
    EXPECT_EQ(v.colour, 0x000000FFu);
    EXPECT_EQ(v.v, wantV[i - 1]);
    EXPECT_EQ(v.nx, 0);
    EXPECT_EQ(v.nz, 1);
    EXPECT_EQ(v.r, 1.0f);
  }
  EXPECT_TRUE(std::signbit(m.frames[0].vertices[1].v));
  EXPECT_EQ(m.frames[0].vertices[2].x, 1);
  EXPECT_EQ(m.frames[0].vertices[3].y, 1);
  EXPECT_EQ(m.colours.count, 2);
  EXPECT_EQ(m.normalsValid, 1u);
  EXPECT_EQ(log.Log(), "");
}

TEST(DddText, Version10HasNoNormalNumbers) {
  MeshObject a, b;
  ASSERT_EQ(Load(&a, kExample), 1);
  ASSERT_EQ(Load(&b, "DDDA 1.0 3 0 0 1 0 1 1 1 255 0 0 3 0 0 1 1 2 2 1 3 0 0 0 1 0 0 1 1 0"), 1);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(a.frames[0].vertices[i].x, b.frames[0].vertices[i].x);
    EXPECT_EQ(a.frames[0].vertices[i].y, b.frames[0].vertices[i].y);
  }
  // Normals are made from the faces instead of left unset.
  EXPECT_FLOAT_EQ(b.frames[0].vertices[1].nz, -1.0f);
  EXPECT_EQ(b.normalsValid, 1u);
}

TEST(DddText, HeaderRefusals) {
  struct {
    const char* text;
    int ok;
  } cases[] = {{"DDDA 1.1 0 0 0", 1},  {"DDDA 1.2 0 0 0", 0}, {"DDDB 1.0 0 0 0", 0},
               {"DDDA nan 0 0 0", 0},  {"DDDA -7 0 0 0", 1},  {"", 0},
               {"  \n\t DDDA 1.1", 1},  {"DDDA1.1", 0},        {"DDDA 1.10000001", 1}};
  for (auto& c : cases) {
    LogRoot log;
    MeshObject m;
    MemFile f(std::string(c.text));
    EXPECT_EQ(LoadDddFile(&m, f.name), c.ok) << c.text;
    EXPECT_EQ(log.Log(), c.ok ? "" : std::string("# read error\n") + f.name + "\n") << c.text;
  }
}

TEST(DddText, CommentsAndTokens) {
  // "3#..." reads as 3; a comment line between numbers is skipped.
  std::string text =
      "DDDA 1.1 # version\n"
      "3# three pairs\n"
      "0 0 1 0\n# a whole comment line\n1 1\n"
      "1 255 0 0 3 0 0 1 1 2 2\n"
      "1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1";
  MeshObject m;
  ASSERT_EQ(Load(&m, text), 1);
  EXPECT_EQ(m.frames[0].vertices[3].v, -1.0f);
  // A 5,000-character token and a megabyte of blanks are handled without harm.
  std::string longToken = "DDDA 1.1 " + std::string(5000, '7') + " " + std::string(1 << 20, ' ') + " 0 0";
  MeshObject n;
  EXPECT_EQ(Load(&n, longToken), 1);
  EXPECT_EQ(n.frames.count, 0);
}

TEST(DddText, TruncatedFilesReadMissingNumbersAsZero) {
  // Ends inside the last vertex's normal: nz is missing and reads 0.
  std::string text = kExample;
  text.resize(text.size() - 3);
  MeshObject m;
  ASSERT_EQ(Load(&m, text), 1);
  EXPECT_EQ(m.frames[0].vertices[3].y, 1);
  EXPECT_EQ(m.frames[0].vertices[3].nz, 0);
  // Huge counts stop where the input ends.
  MeshObject big;
  EXPECT_EQ(Load(&big, "DDDA 1.1 2000000000 0 0 1 1"), 1);
  DddTextModel model;
  std::string huge = "DDDA 1.1 2000000000 0 0 1 1";
  EXPECT_EQ(ParseDddText(&model, (const uint8_t*)huge.data(), (uint32_t)huge.size()), 1);
  EXPECT_EQ(model.texCoords.count, 2);
}

TEST(DddText, TextsCutAtEachPlace) {
  // Where the example (three vertices, one face, one frame) is cut decides what loads.
  const std::string head = "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 0 0 1 1 2 2 ";
  const std::string v0 = " 0 0 0 0 0 1", v1 = " 1 0 0 0 0 1";
  struct {
    const char* where;
    std::string text;
    int loads;
    int frames;
    int zeroCorners;  // corners (of 3) that read as the zero vertex
  } cases[] = {
      {"at a vertex boundary", head + "1 3" + v0 + v1, 1, 1, 1},
      {"after the vertex count", head + "1 3", 1, 1, 3},
      {"inside a vertex", head + "1 3" + v0 + " 1 0", 1, 1, 1},
      {"after the frame count", head + "1", 0, 0, 0},  // no vertex list for the face
      {"between frames", head + "2 3" + v0 + v1 + " 1 1 0 0 0 1", 0, 0, 0},
      {"inside the face list", "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 0 0 1", 1, 0, 0},
      {"inside the texture pairs", "DDDA 1.1 3 0 0 1", 1, 0, 0},
      {"after the version", "DDDA 1.1", 1, 0, 0},
  };
  LogRoot log;
  for (auto& c : cases) {
    SCOPED_TRACE(c.where);
    MeshObject m;
    EXPECT_EQ(Load(&m, c.text), c.loads);
    ASSERT_EQ(m.frames.count, c.frames);
    if (!c.frames) continue;
    ASSERT_EQ(m.frames[0].vertices.count, 4);
    EXPECT_EQ(Triangles(m), 1);
    int zeros = 0;
    for (int i = 1; i < 4; i++) {
      const MeshVertex& v = m.frames[0].vertices[i];
      zeros += v.x == 0 && v.y == 0 && v.z == 0 && v.nz == 0;
    }
    EXPECT_EQ(zeros, c.zeroCorners);
  }
  // Frames the text declares but never began have no vertices: without faces they load
  // empty, an absurd number of them is refused.
  MeshObject m;
  EXPECT_EQ(Load(&m, "DDDA 1.1 0 0 3 1 0 0 0 0 0 1"), 1);
  EXPECT_EQ(m.frames.count, 3);
  EXPECT_EQ(Load(&m, "DDDA 1.1 0 0 2000000000"), 0);
  // A few bytes never make many frames of control vertices.
  std::string cornerless = "DDDA 1.1 0 100";
  for (int i = 0; i < 100; i++) cornerless += " 0 0 0 0";
  EXPECT_EQ(Load(&m, cornerless + " 60000"), 0);
  EXPECT_EQ(Load(&m, cornerless + " 600"), 1);
  EXPECT_EQ(m.frames.count, 600);
}

TEST(DddText, CommentsSkipAtMost512Characters) {
  const std::string rest = " 1 255 0 0 3 0 0 1 1 2 2 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1";
  // 512 characters after the "#" are skipped and reading goes on without a line end.
  MeshObject m;
  ASSERT_EQ(Load(&m, "DDDA 1.1 3 0 0 1 0 1 1 #" + std::string(512, 'x') + rest), 1);
  ASSERT_EQ(m.frames.count, 1);
  EXPECT_EQ(Triangles(m), 1);
  EXPECT_EQ(m.frames[0].vertices[3].y, 1);
  // A 513th character is read as the start of the next token: "x1" gives 0 faces.
  MeshObject n;
  ASSERT_EQ(Load(&n, "DDDA 1.1 3 0 0 1 0 1 1 #" + std::string(512, 'x') + "x1" + rest), 1);
  EXPECT_EQ(Triangles(n), 0);
  // A line end within them ends the comment there; a comment may end the input.
  MeshObject o;
  ASSERT_EQ(Load(&o, "DDDA 1.1 3 0 0 1 0 1 1 #" + std::string(200, 'x') + "\n" + rest + " #"), 1);
  EXPECT_EQ(Triangles(o), 1);
}

TEST(DddText, BadIndicesFailTheLoad) {
  const char* cases[] = {
      "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 0 0 1 1 3 2 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1",   // vertex 3
      "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 0 0 1 1 2 3 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1",   // pair 3
      "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 -1 0 1 1 2 2 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1",  // vertex -1
      "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 nan 0 1 1 2 2 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1", // NaN
      "DDDA 1.1 3 0 0 1 0 1 1 1 255 0 0 3 1e30 0 1 1 2 2 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1", // huge
      // The second frame has fewer vertices than the faces use.
      "DDDA 1.1 0 1 255 0 0 3 0 0 1 0 2 0 2 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1 1 0 0 0 0 0 1",
  };
  for (const char* c : cases) {
    LogRoot log;
    MeshObject m;
    MemFile f{std::string(c)};
    EXPECT_EQ(LoadDddFile(&m, f.name), 0) << c;
    EXPECT_EQ(m.frames.count, 0) << c;
    EXPECT_EQ(log.Log(), std::string("# read error\n") + f.name + "\n") << c;
  }
  // Without texture pairs the texture indices are not used: u and v are 0.
  MeshObject m;
  ASSERT_EQ(Load(&m, "DDDA 1.1 0 1 1 2 3 3 0 9 1 9 2 9 1 3 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1"), 1);
  EXPECT_EQ(m.frames[0].vertices[1].u, 0);
  EXPECT_EQ(m.frames[0].vertices[1].colour, 0x00030201u);
}

TEST(DddText, FileAndMemoryBlockReadTheSame) {
  LogRoot log;
  std::string path = log.root.dir.File("t.ddd");
  ASSERT_TRUE(WriteFileText(path, kExample));
  MeshObject a, b;
  ASSERT_EQ(LoadDddFile(&a, path.c_str()), 1);
  MemFile f{std::string(kExample)};
  ASSERT_EQ(LoadDddFile(&b, f.name), 1);
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), kExample);  // block untouched
  ASSERT_EQ(a.frames[0].vertices.count, b.frames[0].vertices.count);
  for (int i = 0; i < 4; i++) EXPECT_EQ(a.frames[0].vertices[i].x, b.frames[0].vertices[i].x);
}

TEST(DddText, AbsurdMeshSizesAreRefused) {
  // Few bytes, many frames times many corners.
  std::string text = "DDDA 1.1 0 1 0 0 0 4000";
  for (int i = 0; i < 4000; i++) text += " 0 0";
  text += " 2000";
  for (int i = 0; i < 2000; i++) text += " 1 0 0 0 0 0 0";
  MeshObject m;
  EXPECT_EQ(Load(&m, text), 0);
}
