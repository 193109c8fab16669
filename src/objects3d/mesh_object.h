// MeshObject: one 3D object as animation frames of vertex sequences. Control vertices
// (colour words -1, -2, -3) in a sequence say how the vertices after them form
// triangles: independent triangles, a strip or a fan.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

enum : uint32_t {
  kCodeTriangles = 0xFFFFFFFFu,  // -1
  kCodeStrip = 0xFFFFFFFEu,      // -2
  kCodeFan = 0xFFFFFFFDu,        // -3
  kCodeWhite = 0xFFFFFFFCu,      // -4: a white corner, not a control vertex
};

inline bool IsControlColour(uint32_t colour) { return colour >= kCodeFan; }

struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;  // v is stored negated against what building and text files give
  float reserved[3];
  float tangent[3];
  float bitangent[3];
  uint32_t colour;       // 0x00BBGGRR or a strip code
  uint32_t colourIndex;  // into the mesh's colour table (wider than a file can store)
  float r, g, b, a;

  // Stores the colour word and its 0..1 components; strip codes are white.
  void SetColour(uint32_t c);
};

struct MeshFrame {
  GrowArray<MeshVertex> vertices;   // the sequence, control vertices included
  GrowArray<MeshVertex> triangles;  // three vertices per triangle, built from the sequence
  float radius = 0.0f;
  float centre[3] = {0.0f, 0.0f, 0.0f};
};

// Calls fn(i0, i1, i2) with the sequence indices of every triangle that the vertices
// form, in drawing order: after -1 every three vertices, after -2 a strip whose every
// second triangle is turned round so all keep one facing, after -3 a fan around the
// first vertex. A sequence that starts without a control vertex is read as -1.
template <typename Fn>
void ForEachTriangle(const MeshVertex* v, int32_t n, Fn fn) {
  uint32_t mode = kCodeTriangles;
  int parity = 0, filled = 0;
  int32_t w[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; i++) {
    uint32_t c = v[i].colour;
    if (IsControlColour(c)) {
      mode = c;
      if (c == kCodeStrip) parity = 0;
      filled = 0;
      continue;
    }
    w[filled++] = i;
    if (filled < 3) continue;
    fn(w[0], w[1], w[2]);
    if (mode == kCodeTriangles) {
      filled = 0;
    } else if (mode == kCodeStrip) {
      parity = 1 - parity;
      if (parity) w[0] = w[2];
      else w[1] = w[2];
      filled = 2;
    } else {
      w[1] = w[2];
      filled = 2;
    }
  }
}

class MeshObject {
 public:
  MeshObject() = default;
  virtual ~MeshObject();
  MeshObject(MeshObject&&) = default;
  MeshObject& operator=(MeshObject&&) = default;

  // Empties the mesh. freeAll false keeps every block for refilling; true releases
  // them. The batch list is left alone either way.
  void Clear(bool freeAll);
  // Gives every vertex of every frame the index of its colour word in the table of
  // distinct colour words (in order of first appearance).
  void BuildColourTable();
  // Recomputes vertex normals from the faces of the triangles drawn: without merging
  // each vertex sums the faces it is a corner of; with merging every vertex at the
  // same position shares one sum. Ends with BuildBatches. Does nothing to the normals
  // once they are known (normalsValid).
  void RebuildNormals(bool computeNormals, bool mergeByPosition);
  // The normal computation of RebuildNormals alone, whatever normalsValid says.
  void ComputeNormals(bool mergeByPosition);
  // Records the frames for drawing; nothing in a bare mesh.
  virtual void BuildBatches() {}

  GrowArray<MeshFrame> frames;
  GrowArray<MeshVertex> triangles;  // frame 0's triangle list
  GrowArray<uint32_t> colours;
  uint32_t normalsValid = 0;
  GrowArray<int32_t> batches;  // one draw batch per frame
};
