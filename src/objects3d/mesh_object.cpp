/*
 * Implements the MeshObject base: unpacking vertex colours, clearing, a table of distinct colour
 * words, and recomputing normals. ComputeNormals walks each frame's sequence with ForEachTriangle
 * and adds each triangle's unnormalised face normal into a shared sum per key. The key is either
 * the vertex index or the exact bits of its position. It then normalises each sum and writes it
 * back, and control vertices get zero normals. RebuildNormals puts the normalsValid guard around
 * it and then calls BuildBatches, which subclasses override.
 */
#include "objects3d/mesh_object.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "objects3d/collision_geometry.h"

void MeshVertex::SetColour(uint32_t c) {
  colour = c;
  a = 1.0f;
  // The strip codes -1..-3 and the white code -4 all compare at or above kCodeWhite, so they
  // become opaque white instead of being split into bytes.
  if (c >= kCodeWhite) {
    r = g = b = 1.0f;
    return;
  }
  // Bytes are read from low to high as red, green, blue: 0x0000FF80 gives r = 128/255, g = 1, b =
  // 0.
  r = (float)(c & 0xFF) / 255.0f;
  g = (float)((c >> 8) & 0xFF) / 255.0f;
  b = (float)((c >> 16) & 0xFF) / 255.0f;
}

MeshObject::~MeshObject() { Clear(true); }

void MeshObject::Clear(bool freeAll) {
  if (freeAll) {
    colours.Free();
    triangles.Free();
    frames.Free();
  } else {
    colours.Reset();
    triangles.Reset();
    // Each frame's own arrays are reset before the frame array itself, so their blocks stay with
    // the frames for refilling.
    for (MeshFrame& f : frames) {
      f.vertices.Reset();
      f.triangles.Reset();
    }
    frames.Reset();
  }
  // Clearing also forgets the normals, so the next RebuildNormals computes them again.
  normalsValid = 0;
}

void MeshObject::BuildColourTable() {
  colours.Reset();
  // Most meshes use few colours and repeat the last one; files may hold many.
  std::unordered_map<uint32_t, int32_t> index;
  int32_t last = -1;
  for (MeshFrame& f : frames) {
    for (MeshVertex& v : f.vertices) {
      // A run of vertices with one colour reuses the last index and skips the hash lookup.
      if (last < 0 || colours[last] != v.colour) {
        auto it = index.find(v.colour);
        if (it != index.end()) {
          last = it->second;
        } else {
          last = colours.Append(v.colour);
          index.emplace(v.colour, last);
        }
      }
      v.colourIndex = (uint32_t)last;
    }
  }
}

namespace {

// Shared-vertex records of one frame: a normal sum per distinct key, found through an
// open-addressed hash of the keys.
struct NormalSums {
  // Three key words and the running normal sum for every vertex that shares that key.
  struct Record {
    uint32_t key[3];
    float n[3];
  };
  std::vector<Record> records;
  std::vector<int32_t> slots;  // record index + 1; 0 = empty
  uint32_t mask = 0;

  // Sizes the slot table to a power of two of at least 16 and at least twice the expected count,
  // so it stays at most half full: 20 expected gives 64 slots.
  void Start(int32_t expected) {
    records.clear();
    records.reserve((size_t)expected);
    uint32_t size = 16;
    while (size < (uint32_t)expected * 2u) size <<= 1;
    slots.assign(size, 0);
    mask = size - 1;
  }
  int32_t Find(const uint32_t key[3]) {
    // Mixes the three key words with multiplicative constants; collisions are settled by the
    // linear probing below.
    uint32_t h = key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du;
    h ^= h >> 15;
    // Probing wraps through mask. It ends because ComputeNormals adds at most `expected` records,
    // so empty slots remain.
    for (uint32_t s = h & mask;; s = (s + 1) & mask) {
      int32_t r = slots[s];
      // An empty slot means the key is new: a record with a zero sum is appended and its index + 1
      // is stored in the slot.
      if (r == 0) {
        Record rec = {{key[0], key[1], key[2]}, {0.0f, 0.0f, 0.0f}};
        records.push_back(rec);
        slots[s] = (int32_t)records.size();
        return (int32_t)records.size() - 1;
      }
      const Record& rec = records[(size_t)r - 1];
      if (rec.key[0] == key[0] && rec.key[1] == key[1] && rec.key[2] == key[2]) return r - 1;
    }
  }
};

uint32_t PositionBits(float f) {
  f += 0.0f;  // -0 and +0 are one position
  uint32_t u;
  // The raw float bits are the key, so merging needs exactly equal positions: 1.0f and 1.0000001f
  // stay separate.
  memcpy(&u, &f, 4);
  return u;
}

}  // namespace

void MeshObject::RebuildNormals(bool computeNormals, bool mergeByPosition) {
  // A mesh with no frames, or with an empty first frame, is left untouched.
  if (frames.count == 0 || frames[0].vertices.count == 0) return;
  if (normalsValid) computeNormals = false;
  if (!computeNormals) return;
  ComputeNormals(mergeByPosition);
  BuildBatches();
}

void MeshObject::ComputeNormals(bool mergeByPosition) {
  // The flag is set before any work, so RebuildNormals skips this mesh from now on until Clear
  // resets it.
  normalsValid = 1;
  NormalSums sums;
  std::vector<int32_t> recordOf;
  for (MeshFrame& f : frames) {
    int32_t n = f.vertices.count;
    MeshVertex* v = f.vertices.data;
    // recordOf maps each sequence index to its sum record; -1 marks control vertices, which form
    // no triangle.
    recordOf.assign((size_t)n, -1);
    sums.Start(n);
    for (int32_t i = 0; i < n; i++) {
      if (IsControlColour(v[i].colour)) continue;
      uint32_t key[3];
      if (mergeByPosition) {
        key[0] = PositionBits(v[i].x);
        key[1] = PositionBits(v[i].y);
        key[2] = PositionBits(v[i].z);
      } else {
        // Without merging, the key is the vertex index, so every vertex has a sum of its own.
        key[0] = (uint32_t)i;
        key[1] = key[2] = 0;
      }
      recordOf[(size_t)i] = sums.Find(key);
    }
    ForEachTriangle(v, n, [&](int32_t a, int32_t b, int32_t c) {
      const MeshVertex &p0 = v[a], &p1 = v[b], &p2 = v[c];
      // The face normal is (p2 - p1) × (p1 - p0), left unnormalised, so larger triangles weigh
      // more in the sums.
      float ex = p2.x - p1.x, ey = p2.y - p1.y, ez = p2.z - p1.z;
      float fx = p1.x - p0.x, fy = p1.y - p0.y, fz = p1.z - p0.z;
      float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
      for (int32_t k : {c, b, a}) {
        float* s = sums.records[(size_t)recordOf[(size_t)k]].n;
        s[0] += nx;
        s[1] += ny;
        s[2] += nz;
      }
    });
    // Each sum is normalised once, after every face of the frame has been added.
    for (NormalSums::Record& r : sums.records) Normalize3(r.n);
    for (int32_t i = 0; i < n; i++) {
      int32_t r = recordOf[(size_t)i];
      if (r < 0) {
        // Control vertices get a zero normal.
        v[i].nx = v[i].ny = v[i].nz = 0.0f;
        continue;
      }
      const float* s = sums.records[(size_t)r].n;
      v[i].nx = s[0];
      v[i].ny = s[1];
      v[i].nz = s[2];
    }
  }
}
