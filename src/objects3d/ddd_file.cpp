/*
 * Reads .ddd object files into a MeshObject and writes them back in the binary version 2.0 form.
 * LoadDddFile opens the file and passes its bytes to LoadDddBytes. LoadDddBytes uses ParseBinary
 * when the magic number leads and the text parser otherwise. Any parse failure or allocation error
 * there clears the mesh and writes log lines. ParseBinary moves a ByteCursor through the data and
 * checks each count against the bytes left before it sizes an array. SaveDddFile checks that the
 * mesh fits the format, builds the whole file in memory, then replaces the file with one call.
 */
#include "objects3d/ddd_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "files/error_log.h"
#include "files/mem_blocks.h"
#include "files/safe_save.h"
#include "objects3d/ddd_normal_table.h"
#include "objects3d/ddd_text.h"
#include "objects3d/mesh_object.h"
#include "objects3d/object_input.h"

// ByteCursor::F32 and the version 2 position copy take the stored f32 bytes as they are, which
// gives the right floats only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "f32 fields are copied as stored");

namespace {

enum LoadResult { kLoaded, kBadVersion, kBadFile };

// It does no bounds checks of its own, so every caller compares Left() with the bytes it is about
// to read.
struct ByteCursor {
  const uint8_t* p;
  const uint8_t* end;
  uint64_t Left() const { return (uint64_t)(end - p); }
  uint32_t U32() {
    uint32_t w = LoadLe32(p);
    p += 4;
    return w;
  }
  float F32() {
    float f;
    memcpy(&f, p, 4);  // little-endian hosts only (x86, the console's ARM)
    p += 4;
    return f;
  }
  // Negative stored counts read as 0, so the loops below run zero times and the byte checks never
  // multiply by a negative number.
  int32_t Count() {
    int32_t c = (int32_t)U32();
    return c > 0 ? c : 0;
  }
};

void SetNormal(MeshVertex* v, const float* n) {
  v->nx = n[0];
  v->ny = n[1];
  v->nz = n[2];
}

LoadResult ParseBinary(MeshObject* mesh, const uint8_t* data, uint32_t size, double* version) {
  // Starts past the 4-byte magic that LoadDddBytes already matched; the 20 bytes are the version's
  // 8 and three 4-byte counts.
  ByteCursor in = {data + 4, data + size};
  if (in.Left() < 20) return kBadFile;
  uint32_t hi = in.U32(), lo = in.U32();
  // The high word is stored first, so joining the two words before the memcpy gives back the
  // stored double.
  uint64_t bits = (uint64_t)hi << 32 | lo;
  memcpy(version, &bits, 8);
  int32_t frameCount = in.Count(), colourCount = in.Count(), texCount = in.Count();
  if (!(*version >= 1.02 && *version <= 2.0)) return kBadVersion;
  bool v2 = *version >= 2.0;

  // Every count is held against the bytes that must follow before anything is made.
  if (in.Left() < 4ull * colourCount) return kBadFile;
  mesh->colours.step = mesh->colours.firstCapacity = 1;
  mesh->colours.Resize(colourCount);
  for (int32_t i = 0; i < colourCount; i++) mesh->colours[i] = in.U32();

  if (in.Left() < 8ull * texCount) return kBadFile;
  // Texture pairs are indexed by vertex index, which is why a frame may not have more vertices
  // than texCount.
  const uint8_t* uv = in.p;  // pairs f32 u, v, read in place
  in.p += 8ull * texCount;
  // Each table colour's components once, not once per vertex.
  std::vector<MeshVertex> shade((size_t)colourCount);
  for (int32_t i = 0; i < colourCount; i++) shade[(size_t)i].SetColour(mesh->colours[i]);

  // Version 2 frames carry only the vertex count; version 1 adds six f32s for origin and scale (4
  // + 24 = 28). Records are 12 + 1 + 1 = 14 or 5 bytes.
  uint64_t frameHeader = v2 ? 4 : 28, record = v2 ? 14 : 5;
  if (frameCount > 0) {
    // Every frame has frame 0's vertex count: all of them must fit in what is left.
    if (in.Left() < 4) return kBadFile;
    int32_t k0 = (int32_t)LoadLe32(in.p);
    if (k0 <= 0) return kLoaded;  // frames without vertices: nothing to keep
    // Dividing instead of multiplying cannot overflow. For example, version 2 with k0 = 10 needs 4
    // + 140 = 144 bytes per frame, so 3 frames need 432 bytes left.
    if (in.Left() / (frameHeader + record * (uint64_t)k0) < (uint64_t)frameCount) return kBadFile;
  }
  mesh->frames.step = mesh->frames.firstCapacity = 1;
  mesh->frames.Resize(frameCount);
  int32_t k = 0;
  for (int32_t f = 0; f < frameCount; f++) {
    if (in.Left() < frameHeader) return kBadFile;
    int32_t n = in.Count();
    if (f == 0) k = n;
    if (n != k || n > texCount) return kBadFile;
    float origin[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    if (!v2)
      for (int a = 0; a < 6; a++) (a < 3 ? origin[a] : scale[a - 3]) = in.F32();
    if (in.Left() < record * n) return kBadFile;
    MeshFrame& frame = mesh->frames[f];
    frame.vertices.Resize(n);
    MeshVertex* v = frame.vertices.data;
    const uint8_t* p = in.p;
    for (int32_t i = 0; i < n; i++, v++, p += record) {
      uint32_t normal, colour;
      if (v2) {
        memcpy(&v->x, p, 12);
        normal = p[12];
        colour = p[13];
      } else {
        // Dequantises: a stored 200 with origin 128 and scale 0.5 gives (200 - 128) * 0.5 = 36.
        v->x = ((float)p[0] - origin[0]) * scale[0];
        v->y = ((float)p[1] - origin[1]) * scale[1];
        v->z = ((float)p[2] - origin[2]) * scale[2];
        normal = p[3];
        colour = p[4];
      }
      // Both indexes come from the file, so they are bounded before the normal table and shade are
      // indexed.
      if (normal >= (uint32_t)kDddNormalCount || colour >= (uint32_t)colourCount) return kBadFile;
      SetNormal(v, kDddNormalTable[normal]);
      memset(v->reserved, 0, sizeof v->reserved);
      memcpy(&v->u, uv + 8 * i, 8);
      if (v2) {
        memset(v->tangent, 0, sizeof v->tangent + sizeof v->bitangent);
      } else {
        memcpy(v->tangent, kDddNormalTable[0], sizeof v->tangent);
        memcpy(v->bitangent, kDddNormalTable[0], sizeof v->bitangent);
        v->v = -v->v;  // version 1 files hold v unflipped
      }
      const MeshVertex& c = shade[colour];
      v->colour = c.colour;
      v->r = c.r;
      v->g = c.g;
      v->b = c.b;
      v->a = 1.0f;
      v->colourIndex = colour;
    }
    // Records were read through p, so the cursor moves on to the next frame header only here.
    in.p = p;
  }
  mesh->normalsValid = 1;
  return kLoaded;
}

// The error line, then the file's name on a line of its own.
void LogLoadError(const char* line, const char* name) {
  WriteErrorLog(line);
  WriteErrorLog((std::string(name) + "\n").c_str());
}

int LoadText(MeshObject* mesh, const uint8_t* data, uint32_t size) {
  DddTextModel model;
  if (!ParseDddText(&model, data, size)) return 0;
  return DddTextToMesh(model, mesh) ? 1 : 0;
}

}  // namespace

int LoadDddBytes(MeshObject* mesh, const uint8_t* data, uint32_t size, const char* name) {
  mesh->Clear(true);
  bool binary = size >= 4 && LoadLe32(data) == kDddMagic;
  LoadResult r = kBadFile;
  double version = 0.0;
  try {
    // Both parsers allocate through Resize and vectors; a bad_alloc from them lands in the handler
    // below.
    if (binary) r = ParseBinary(mesh, data, size, &version);
    else r = LoadText(mesh, data, size) ? kLoaded : kBadFile;
  } catch (const std::bad_alloc&) {
    mesh->Clear(true);
    LogLoadError("# malloc error\n", name);
    return 0;
  }
  if (r == kLoaded) return 1;
  mesh->Clear(true);
  // A version outside the range gets its own line with the value read, before the common
  // read-error lines.
  if (r == kBadVersion) {
    char line[128];
    snprintf(line, sizeof line, "Wrong .ddd version: %.2f. Can use 1.02-%.2f\n", version, 2.0);
    WriteErrorLog(line);
  }
  LogLoadError("# read error\n", name);
  return 0;
}

int LoadDddFile(MeshObject* mesh, const char* name) {
  // The mesh is cleared before the name check, so a call that fails here also leaves it empty.
  mesh->Clear(true);
  if (!name || !*name) return 0;
  ObjectInput input;
  if (!input.Open(name)) return 0;
  return LoadDddBytes(mesh, input.data, input.size, name);
}

void StoreDddHeader(uint8_t* out, uint32_t frameCount, uint32_t colourCount, uint32_t texCount) {
  double version = 2.0;
  uint64_t bits;
  memcpy(&bits, &version, 8);
  StoreLe32(out, kDddMagic);
  StoreLe32(out + 4, (uint32_t)(bits >> 32));  // high word first
  StoreLe32(out + 8, (uint32_t)bits);
  StoreLe32(out + 12, frameCount);
  StoreLe32(out + 16, colourCount);
  StoreLe32(out + 20, texCount);
}

int SaveDddFile(const MeshObject* mesh, const char* name) {
  if (!mesh || mesh->frames.count == 0 || !name || !*name || IsMemName(name)) return 0;
  int32_t colourCount = mesh->colours.count;
  // The colour index is stored as one byte; with at most 256 colours, every checked index fits.
  if (colourCount > 256) return 0;
  int32_t frameCount = mesh->frames.count;
  int32_t k = mesh->frames[0].vertices.count;
  for (const MeshFrame& f : mesh->frames) {
    if (f.vertices.count != k) return 0;
    for (const MeshVertex& v : f.vertices)
      if (v.colourIndex >= (uint32_t)colourCount) return 0;
  }
  // Header, colour words, one u, v pair per vertex, then per frame a count and 14-byte records.
  // For example, 2 colours, k = 3 and 2 frames give 24 + 8 + 24 + 2 * (4 + 42) = 148.
  uint64_t size = kDddHeaderSize + 4ull * colourCount + 8ull * k + (uint64_t)frameCount * (4 + 14ull * k);
  // Keeps the size within the uint32 that is passed to ReplaceFileContents.
  if (size > 0x7FFFFFFFu) return 0;

  std::vector<uint8_t> bytes;
  try {
    bytes.resize((size_t)size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uint8_t* p = bytes.data();
  auto put32 = [&p](uint32_t w) {
    StoreLe32(p, w);
    p += 4;
  };
  auto putF = [&put32](float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    put32(w);
  };
  StoreDddHeader(p, (uint32_t)frameCount, (uint32_t)colourCount, (uint32_t)k);
  p += kDddHeaderSize;
  for (int32_t i = 0; i < colourCount; i++) put32(mesh->colours[i]);
  // Texture pairs come from frame 0 only and texCount is written as k, matching the loader's
  // per-vertex indexing.
  for (const MeshVertex& v : mesh->frames[0].vertices) {
    putF(v.u);
    putF(v.v);
  }
  for (const MeshFrame& f : mesh->frames) {
    put32((uint32_t)k);
    for (const MeshVertex& v : f.vertices) {
      // Normals are saved as the index of the nearest table direction, so reloading gives the
      // table entry rather than the exact normal.
      putF(v.x);
      putF(v.y);
      putF(v.z);
      *p++ = (uint8_t)NearestDddNormal(v.nx, v.ny, v.nz);
      *p++ = (uint8_t)v.colourIndex;
    }
  }
  return ReplaceFileContents(name, bytes.data(), (uint32_t)size);
}
