/*
 * Implements the drawable mesh's batch handling and the slot reset. BuildBatches expands each
 * frame's control-coded sequence into a plain triangle list and copies frame 0's list into the
 * mesh. It then converts every list to BatchRecords and records one batch per frame. The mesh
 * holds its batches as one run of consecutive numbers. It gives them back in the destructor, on
 * move assignment, when its frame count changes, and when it has no frames.
 */
#include "objects3d/object_slot.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "objects3d/mesh_batches.h"

MeshObjectX::~MeshObjectX() { ReleaseBatches(); }

MeshObjectX::MeshObjectX(MeshObjectX&& o) noexcept
    : MeshObject(std::move(o)), hasRealColours(o.hasRealColours), textureA(o.textureA), textureB(o.textureB) {}

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& o) noexcept {
  if (this != &o) {
    // The batches held before are given back before the moved-in list replaces them.
    ReleaseBatches();
    MeshObject::operator=(std::move(o));
    hasRealColours = o.hasRealColours;
    textureA = o.textureA;
    textureB = o.textureB;
  }
  return *this;
}

void MeshObjectX::ReleaseBatches() {
  // Releasing passes only the first number and the count, which relies on the run being
  // consecutive, as RecordBatches allocates it.
  if (batches.count > 0) ReleaseMeshBatches(batches[0], batches.count);
  batches.Free();
}

void MeshObjectX::BuildBatches() {
  BuildTriangleLists();
  RecordBatches();
}

void MeshObjectX::BuildTriangleLists() {
  if (frames.count == 0) return;
  for (MeshFrame& f : frames) {
    f.triangles.Reset();
    const MeshVertex* v = f.vertices.data;
    // The sequence length is reserved up front; strips and fans can need up to about three times
    // as many entries, and the list grows past it.
    f.triangles.Reserve(f.vertices.count);
    ForEachTriangle(v, f.vertices.count, [&](int32_t a, int32_t b, int32_t c) {
      f.triangles.Append(v[a]);
      f.triangles.Append(v[b]);
      f.triangles.Append(v[c]);
    });
  }
  const MeshFrame& f0 = frames[0];
  triangles.Reset();
  triangles.Reserve(f0.triangles.count);
  for (const MeshVertex& v : f0.triangles) triangles.Append(v);

  // hasRealColours is set when any colour in the table is neither white 0x00FFFFFF nor one of the
  // codes -4..-1.
  hasRealColours = 0;
  for (uint32_t c : colours)
    if (c != 0x00FFFFFFu && c < kCodeWhite) hasRealColours = 1;
}

void MeshObjectX::RecordBatches() {
  if (frames.count == 0) {
    ReleaseBatches();
    return;
  }
  // Batches are handed out in consecutive runs; a mesh keeps its run while its frame
  // count stays.
  if (batches.count != frames.count) {
    ReleaseBatches();
    // Frames and batches are paired by index: frame i uses batch first + i.
    int32_t first = AllocMeshBatches(frames.count);
    batches.Resize(frames.count);
    for (int32_t i = 0; i < frames.count; i++) batches[i] = first + i;
  }
  // One record buffer, sized for the longest frame, serves every frame.
  int32_t longest = 0;
  for (const MeshFrame& f : frames)
    if (f.triangles.count > longest) longest = f.triangles.count;
  std::vector<BatchRecord> records((size_t)longest);
  for (int32_t i = 0; i < frames.count; i++) {
    const MeshFrame& f = frames[i];
    bool coloured = false;
    for (int32_t k = 0; k < f.triangles.count; k++) {
      const MeshVertex& s = f.triangles[k];
      BatchRecord& r = records[(size_t)k];
      r.x = s.x;
      r.y = s.y;
      r.z = s.z;
      r.nx = s.nx;
      r.ny = s.ny;
      r.nz = s.nz;
      r.u = s.u;
      r.v = s.v;
      uint32_t c = s.colour >= kCodeWhite ? 0x00FFFFFFu : s.colour;  // -4 corners are white
      r.colour[0] = (uint8_t)c;  // the front end reads red, green, blue
      r.colour[1] = (uint8_t)(c >> 8);
      r.colour[2] = (uint8_t)(c >> 16);
      r.colour[3] = 255;
      // The batch counts as coloured once any corner is not pure white: colour 0x00FFFFFE gives
      // red 254, so the AND is not 255.
      if ((r.colour[0] & r.colour[1] & r.colour[2]) != 255) coloured = true;
    }
    RecordMeshBatch(batches[i], records.data(), f.triangles.count, coloured);
  }
}

void ObjectSlot::Reset() {
  meshes.Free();  // each mesh releases its batches as it goes
  textures.Free();
  inUse = 0;
  isScene = 0;
  // Freeing the arrays is followed by setting their growth steps to 1 again.
  SetSteps();
}
