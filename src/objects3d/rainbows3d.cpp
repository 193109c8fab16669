/*
 * Implements the engine's object slots: building an object vertex by vertex into mesh 0 of a slot,
 * loading and saving object files, bounds, scaling and the engine's lifetime. Building runs
 * StartObject, then AddVertex, AppendControlVertex and NewFrame against currentObject and
 * currentFrame, then EndObject. EndObject checks that every frame has frame 0's vertex count, then
 * builds the colour table, the normals when chosen, the batches and the bounds. Loading resets the
 * slot and hands ";DDW" data to the scene reader and anything else to the object reader. The
 * single engine lives in g_Rainbows3D, whose shut-down step deletes it.
 */
#include "objects3d/rainbows3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/program_end.h"
#include "gfx2d/graphics_device.h"
#include "objects3d/collision_geometry.h"
#include "objects3d/ddd_file.h"
#include "objects3d/object_input.h"
#include "objects3d/scene_reader.h"

Rainbows3D* g_Rainbows3D = nullptr;

Rainbows3D::Rainbows3D(OpenGLRainbows* dev) : device(dev) {
  for (TransformLevel& l : levels) l.Reset();
  SetIdentity4(projectionMatrix);
  SetIdentity4(viewMatrix);
  up[0] = 0;
  up[1] = 1;
  up[2] = 0;
  eye[0] = eye[1] = eye[2] = 0;
  centre[0] = centre[1] = 0;
  centre[2] = -1;
  objects.step = 128;
  objects.firstCapacity = 512;
  // Every slot exists from the start, so object numbers index the slots directly.
  objects.Resize(kObjectSlotCount);
  // The device is told its engine; the destructor clears this only while the device is still the
  // live one.
  if (device) device->engine3D = this;
}

Rainbows3D::~Rainbows3D() {
  objects.Free();
  // Shut-down releases the device first; only a device still alive is told.
  if (device && device == g_GraphicsDevice && device->engine3D == this) device->engine3D = nullptr;
}

void End3DFrameHook(int32_t) {}

// ---- building

MeshObjectX* Rainbows3D::BuildingMesh() {
  // Answers mesh 0 of the object being built, or null when no object is open, the slot has no
  // mesh, or currentFrame is past the last frame.
  if (currentObject < 0) return nullptr;
  ObjectSlot& s = objects[currentObject];
  if (s.meshes.count < 1) return nullptr;
  MeshObjectX* m = &s.meshes[0];
  if (currentFrame >= m->frames.count) return nullptr;
  return m;
}

static uint32_t ControlCode(int32_t mode) {
  return mode == 0 ? kCodeTriangles : mode == 2 ? kCodeFan : kCodeStrip;
}

void Rainbows3D::StartObject(int32_t object, int32_t mode) {
  if (!ValidObject(object)) return;
  currentFrame = 0;
  ObjectSlot& s = objects[object];
  for (int32_t i = 0; i < s.meshes.count; i++) {
    s.meshes[i].Clear(false);
    if (i > 0) s.meshes[i].ReleaseBatches();  // only mesh 0 is rebuilt
  }
  s.textures.Reset();
  // Reset keeps the blocks, so after Resize(1) mesh 0 still holds its batch run, which
  // RecordBatches reuses when the frame count matches.
  s.meshes.Reset();
  s.inUse = 0;
  s.isScene = 0;
  s.SetSteps();
  s.meshes.Resize(1);
  currentObject = object;
  s.meshes[0].frames.Append(MeshFrame());
  // Frame 0 opens with the control vertex for the chosen mode.
  AppendControlVertex(mode);
}

void Rainbows3D::AppendControlVertex(int32_t mode) {
  MeshObjectX* m = BuildingMesh();
  if (!m) return;
  MeshVertex v = {};
  v.SetColour(ControlCode(mode));
  m->frames[currentFrame].vertices.Append(v);
}

void Rainbows3D::AddVertex(float x, float y, float z, float u, float v, int32_t colour) {
  MeshObjectX* m = BuildingMesh();
  if (!m) return;
  MeshVertex p = {};
  p.x = x;
  p.y = y;
  p.z = z;
  p.u = u;
  // v is stored negated, following the convention noted on MeshVertex.
  p.v = -v;
  p.SetColour((uint32_t)colour);
  GrowArray<MeshVertex>& list = m->frames[currentFrame].vertices;
  list.Append(p);
  // Prints the current frame and its vertex count after each vertex is appended.
  printf("%d %d\n", currentFrame, list.count);
}

void Rainbows3D::NewFrame(int32_t frame) {
  // currentObject is set only by StartObject, which gives the slot its mesh 0.
  MeshObjectX* m = currentObject < 0 ? nullptr : &objects[currentObject].meshes[0];
  // A frame past the end grows the list: with frames 0..1, asking for frame 4 adds frames 2, 3 and
  // 4, all empty.
  if (frame < 0 || frame >= kMaxObjectFrames || !m || m->frames.count == 0) return;
  int32_t old = m->frames.count;
  if (frame >= old) {
    m->frames.Resize(frame + 1);
    for (int32_t i = old; i <= frame; i++) {  // the block's frames may hold old lists
      m->frames[i].vertices.Reset();
      m->frames[i].triangles.Reset();
    }
  }
  MeshFrame& f = m->frames[frame];
  currentFrame = frame;
  // A frame that already has vertices is reopened as it is, and new vertices are appended to it.
  if (f.vertices.count > 0) return;
  const GrowArray<MeshVertex>& first = m->frames[0].vertices;
  // A new frame starts with frame 0's first vertex, which for a built object is its leading
  // control vertex, so every frame shares the mode.
  if (first.count > 0) f.vertices.Append(first[0]);
}

void Rainbows3D::EndObject() {
  if (currentObject < 0) return;
  ObjectSlot& s = objects[currentObject];
  // The object is closed first, so every return below leaves no object open.
  currentObject = -1;
  s.isScene = 0;
  MeshObjectX& m = s.meshes[0];
  int32_t k = m.frames.count ? m.frames[0].vertices.count : 0;
  // A frame 0 of fewer than three vertices cannot form a triangle. The mesh is emptied, its
  // batches are given back and the slot is freed.
  if (m.frames.count == 0 || k < 3) {
    m.Clear(true);
    m.ReleaseBatches();
    s.inUse = 0;
    return;
  }
  // Every frame must match frame 0's count so their vertices correspond. On a mismatch the slot
  // stays unused but keeps its data and batches.
  for (int32_t i = 1; i < m.frames.count; i++) {
    int32_t n = m.frames[i].vertices.count;
    if (n != k) {
      printf("Frame %d has %d nodes, but must have (like frame 0) %d nodes\n", i, n, k);
      s.inUse = 0;
      return;
    }
  }
  s.inUse = 1;
  m.BuildColourTable();
  // Mode 1 sums faces per vertex and mode 2 merges by position; any other mode keeps the normals
  // as they were added.
  if (smoothingMode == 1 || smoothingMode == 2) m.ComputeNormals(smoothingMode == 2);
  m.BuildBatches();
  ComputeBounds(&m);
}

// ---- files

int Rainbows3D::LoadObject(const char* name, int32_t object) {
  if (!ValidObject(object)) return 0;
  ObjectSlot& s = objects[object];
  // Loading over the object being built abandons that build.
  if (currentObject == object) currentObject = -1;
  s.Reset();
  if (!name || !*name) return 0;
  ObjectInput input;
  if (!input.Open(name)) return 0;
  if (input.size >= 4 && memcmp(input.data, ";DDW", 4) == 0)
    return LoadDdwScene(name, input.data, input.size, &s, device ? device->imageColourKey : 0);
  s.meshes.Resize(1);
  MeshObjectX& m = s.meshes[0];
  // A failed read, or an object with no vertices in frame 0, leaves the slot reset and answers 0.
  if (!LoadDddBytes(&m, input.data, input.size, name) || m.frames.count == 0 ||
      m.frames[0].vertices.count == 0) {
    s.Reset();
    return 0;
  }
  s.isScene = 0;
  s.inUse = 1;
  // The object reader's normals are used as read; no normals are computed on load.
  m.BuildBatches();
  ComputeBounds(&m);
  return 1;
}

int Rainbows3D::SaveObject(const char* name, int32_t object) {
  if (!ValidObject(object) || objects[object].meshes.count < 1) return 0;
  return SaveDddFile(&objects[object].meshes[0], name);
}

// ---- meshes

void Rainbows3D::ComputeBounds(MeshObject* mesh) {
  // The centre is the mean of the triangle-list corners, so a shared vertex counts once per
  // triangle; the radius is the distance to the farthest corner. Corners (0,0,0), (2,0,0), (0,2,0)
  // give the centre (2/3, 2/3, 0) and a radius of about 1.49.
  for (MeshFrame& f : mesh->frames) {
    int32_t n = f.triangles.count;
    f.centre[0] = f.centre[1] = f.centre[2] = 0.0f;
    f.radius = 0.0f;
    if (n == 0) continue;
    float sx = 0, sy = 0, sz = 0;
    for (const MeshVertex& v : f.triangles) {
      sx += v.x;
      sy += v.y;
      sz += v.z;
    }
    float inv = 1.0f / (float)n;
    f.centre[0] = sx * inv;
    f.centre[1] = sy * inv;
    f.centre[2] = sz * inv;
    float radius = 0.0f;
    for (const MeshVertex& v : f.triangles) {
      float dx = v.x - f.centre[0], dy = v.y - f.centre[1], dz = v.z - f.centre[2];
      float d2 = dx * dx + dy * dy + dz * dz;
      // Squared distances at or below 1e-7 count as zero.
      float d = (double)d2 > 1e-7 ? sqrtf(d2) : 0.0f;
      if (d > radius) radius = d;
    }
    f.radius = radius;
  }
}

// Positions are scaled by the s factors, and the normal, tangent and bitangent by the u factors.
static void ScaleVertex(MeshVertex* v, float sx, float sy, float sz, float ux, float uy, float uz) {
  v->x *= sx;
  v->y *= sy;
  v->z *= sz;
  v->nx *= ux;
  v->ny *= uy;
  v->nz *= uz;
  v->tangent[0] *= ux;
  v->tangent[1] *= uy;
  v->tangent[2] *= uz;
  v->bitangent[0] *= ux;
  v->bitangent[1] *= uy;
  v->bitangent[2] *= uz;
}

void Rainbows3D::ScaleMesh(MeshObjectX* mesh, float sx, float sy, float sz) {
  if (!mesh || mesh->frames.count == 0) return;
  float u[3] = {sx, sy, sz};
  // The directions in the sequences are scaled by the normalised scale vector, so (2,2,2) gives
  // about 0.577 each; the triangle lists use the raw factors.
  Normalize3(u);
  for (MeshFrame& f : mesh->frames) {
    for (MeshVertex& v : f.triangles) ScaleVertex(&v, sx, sy, sz, sx, sy, sz);
    for (MeshVertex& v : f.vertices) ScaleVertex(&v, sx, sy, sz, u[0], u[1], u[2]);
  }
  // The mesh's own list is frame 0's.
  for (MeshVertex& v : mesh->triangles) ScaleVertex(&v, sx, sy, sz, sx, sy, sz);
  ComputeBounds(mesh);
  // Only RecordBatches runs, so the triangle lists scaled here are what get recorded, not lists
  // built again from the sequences.
  mesh->RecordBatches();
}

int32_t Rainbows3D::FirstFreeObject() const {
  // Answers the first slot that holds no finished object, or -1 when all 4096 are in use.
  for (int32_t i = 0; i < objects.count; i++)
    if (!objects[i].inUse) return i;
  return -1;
}

int32_t Rainbows3D::TriangleCount(int32_t object) const {
  if (!ValidObject(object)) return 0;
  // Adds up frame 0's triangle-list entries over every mesh, at three per triangle, in 64 bits so
  // a scene of many meshes cannot overflow before the division.
  int64_t n = 0;
  for (const MeshObjectX& m : objects[object].meshes)
    if (m.frames.count > 0) n += m.frames[0].triangles.count;
  return (int32_t)(n / 3);
}

// ---- lifetime

static void Release3DEngine() {
  // The pointer is cleared after the delete, so later code sees no engine.
  delete g_Rainbows3D;
  g_Rainbows3D = nullptr;
}

Rainbows3D* CreateRainbows3D(OpenGLRainbows* device) {
  g_Rainbows3D = new Rainbows3D(device);
  // The shut-down step deletes the engine at program end.
  SetShutdownStep(kShutdown3DEngine, Release3DEngine);
  return g_Rainbows3D;
}
