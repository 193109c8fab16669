// make_object_seeds: writes the seed corpora of the object-file fuzz targets.
//
//   make_object_seeds BINARY_FOLDER TEXT_FOLDER
//
// Binary seeds are written by the object writer (without their 4-byte magic, which the
// fuzz target puts back); text seeds are small "DDDA" files of every section form.
#include <cstdio>
#include <string>
#include <vector>

#include "objects3d/ddd_file.h"
#include "objects3d/mesh_object.h"
#include "write_file.h"

// Writes seed files for the object-file fuzz targets. Binary seeds come from meshes built in
// memory: SaveSeed saves each with SaveDddFile, reads the file back through ReadWhole and rewrites
// it without its first 4 bytes. One binary seed is a fixed byte array, and the text seeds are
// string literals written as they stand. Every seed is tried even after a failure, and ok gathers
// the results for the exit code.
static std::vector<unsigned char> ReadWhole(const std::string& path) {
  std::vector<unsigned char> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((unsigned char)c);
  fclose(f);
  return b;
}

// Texture coordinates copy x and the negated y, and the normal is +z. The colour may also be a
// kCode value, as the animated mesh uses.
static MeshVertex Vertex(float x, float y, float z, uint32_t colour) {
  MeshVertex v = {};
  v.x = x;
  v.y = y;
  v.z = z;
  v.u = x;
  v.v = -y;
  v.nz = 1;
  v.SetColour(colour);
  return v;
}

// The colour table is built before saving. The seed fails if the file can't be read back or holds
// 4 bytes or fewer, because ReadWhole returns an empty vector when open fails.
static bool SaveSeed(MeshObject& m, const std::string& folder, const char* name) {
  m.BuildColourTable();
  std::string path = folder + "/" + name;
  if (!SaveDddFile(&m, path.c_str())) return false;
  std::vector<unsigned char> b = ReadWhole(path);
  // Overwrites the saved file in place with everything after its first 4 bytes.
  return b.size() > 4 && WriteWholeFile(path, b.data() + 4, b.size() - 4);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_object_seeds BINARY_FOLDER TEXT_FOLDER\n");
    return 2;
  }
  std::string bin = argv[1], text = argv[2];
  bool ok = true;

  MeshObject tri;
  MeshFrame& f = tri.frames[tri.frames.Append(MeshFrame())];
  f.vertices.Append(Vertex(0, 0, 0, 0xFF));
  f.vertices.Append(Vertex(1, 0, 0, 0xFF));
  f.vertices.Append(Vertex(1, 1, 0, 0xFF));
  // SaveSeed comes before && so it still runs when an earlier seed has failed.
  ok = SaveSeed(tri, bin, "triangle") && ok;

  MeshObject anim;
  // Each of the 3 frames holds 12 vertices: a kCodeStrip entry, 6 strip vertices, a kCodeFan entry
  // and 4 fan vertices. For i=2 the strip colour is 0x10203*2 = 0x20406.
  for (int k = 0; k < 3; k++) {
    MeshFrame& g = anim.frames[anim.frames.Append(MeshFrame())];
    g.vertices.Append(Vertex(0, 0, 0, kCodeStrip));
    for (int i = 0; i < 6; i++) g.vertices.Append(Vertex((float)i, (float)(i & 1), (float)k, 0x10203 * i));
    g.vertices.Append(Vertex(0, 0, 0, kCodeFan));
    for (int i = 0; i < 4; i++) g.vertices.Append(Vertex((float)(i & 1), (float)(i >> 1), -1, kCodeWhite));
  }
  ok = SaveSeed(anim, bin, "strip_fan_3_frames") && ok;

  // A version 1.5 file: quantised frames.
  const unsigned char v15[] = {
      0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00,  // 1.5, high word first
      1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0,              // frames, colours, pairs
      0xFF, 0, 0, 0,                                   // colour
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,
      3, 0, 0, 0,                                      // vertex count
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // origin
      0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F,     // scale 0.5
      2, 4, 6, 5, 0, 0, 0, 0, 5, 0, 255, 1, 1, 161, 0};
  // Written whole, without SaveSeed's 4-byte trim.
  ok = WriteWholeFile(bin + "/version_1_5", v15, sizeof v15) && ok;

  const char* texts[][2] = {
      {"example", "DDDA 1.1\n3  0 0  1 0  1 1\n1  255 0 0 3  0 0  1 1  2 2\n1  3  0 0 0 0 0 1  1 0 0 0 0 1  1 1 0 0 0 1\n"},
      {"version_1_0", "DDDA 1.0 # no normals\n4 0 0 1 0 1 1 0 1\n1 10 20 30 4 0 0 1 1 2 2 3 3\n"
                      "2\n4 0 0 0 1 0 0 1 1 0 0 1 0\n4 0 0 1 1 0 1 1 1 1 0 1 1\n"},
      {"comments", "DDDA 1.1#c\n0 # none\n2\n0 0 0 3 0 0 1 0 2 0\n1 1 1 3 2 0 1 0 0 0\n1\n3\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n"},
  };
  for (auto& t : texts) {
    std::string s = t[1];
    // Writes s.size() bytes, so no terminating zero goes into the file.
    ok = WriteWholeFile(text + "/" + t[0], (const unsigned char*)s.data(), s.size()) && ok;
  }
  if (!ok) fprintf(stderr, "make_object_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
