// The 3D object engine: 4096 object slots built vertex by vertex or loaded from object
// and scene files, a 16-level transform stack, camera and projection set-up, and
// drawing through the front end's recorded batches. Created for the graphics device at
// start-up, told of every frame by showscreen, deleted at shut-down.
//
// Object numbers from a program are checked everywhere (0..4095); a bad one does
// nothing and answers 0.
#pragma once
#include <cstdint>

#include "core/grow_array.h"
#include "objects3d/object_slot.h"
#include "objects3d/transform_level.h"

class OpenGLRainbows;

enum { kObjectSlotCount = 4096, kTransformLevels = 16, kMaxObjectFrames = 65536 };

class Rainbows3D {
 public:
  explicit Rainbows3D(OpenGLRainbows* device);
  virtual ~Rainbows3D();
  Rainbows3D(const Rainbows3D&) = delete;
  Rainbows3D& operator=(const Rainbows3D&) = delete;

  static bool ValidObject(int32_t n) { return n >= 0 && n < kObjectSlotCount; }
  ObjectSlot* Slot(int32_t n) { return ValidObject(n) ? &objects[n] : nullptr; }

  void SetFrameState(uint8_t value) { frameState = value; }
  uint8_t FrameState() const { return frameState; }

  // ---- building: StartObject, then AddVertex / AppendControlVertex / NewFrame, then
  // EndObject. Mode 0 starts independent triangles, 2 a fan, anything else a strip.
  void StartObject(int32_t object, int32_t mode);
  // Prints "<frame> <vertex count>" for every vertex added.
  void AddVertex(float x, float y, float z, float u, float v, int32_t colour);
  void AppendControlVertex(int32_t mode);
  void NewFrame(int32_t frame);
  void EndObject();
  int32_t CurrentObject() const { return currentObject; }

  // ---- files. A file starting with ";DDW" goes to the scene reader.
  int LoadObject(const char* name, int32_t object);
  // Writes mesh 0 of the object; the writer's answer (0 without a mesh).
  int SaveObject(const char* name, int32_t object);

  // ---- meshes
  static void ComputeBounds(MeshObject* mesh);
  // Scales positions and directions, recomputes the bounds and records the batches again.
  void ScaleMesh(MeshObjectX* mesh, float sx, float sy, float sz);
  int32_t FirstFreeObject() const;
  int32_t TriangleCount(int32_t object) const;
  // n % 3 keeping the sign of n: 1 flat, 2 smooth, anything else keeps the normals.
  void SetSmoothingMode(int32_t n) { smoothingMode = n % 3; }
  int32_t SmoothingMode() const { return smoothingMode; }

  // ---- transform stack
  TransformLevel& Level() { return levels[depth]; }
  int32_t Depth() const { return depth; }
  void UpdateLevelMatrix();
  void PushLevel();
  void PopLevel();
  void SetLevelPosition(float x, float y, float z);
  void SetLevelScale(float x, float y, float z);
  void AddRotation(float angle, float x, float y, float z);
  void AddLevelMatrix(const float m[16]);

  // ---- camera, projection, modes
  void Setup3D(float zNear, float zFar, float fovDegrees);
  void SetCamera(float ex, float ey, float ez, float cx, float cy, float cz);
  void SetUpVector(float x, float y, float z);
  void SetCullMode(int32_t mode);
  int8_t CullMode() const { return cullMode; }
  void Set3DMode(bool on);
  void ClearDepth();

  // ---- drawing: frame `frame` of a finished object under the current level.
  void DrawObject(int32_t object, int32_t frame);
  void DrawMesh(MeshObjectX* mesh, int32_t frame);

  // ---- collision and picking (collision_queries.cpp), in the object's own space under
  // the current level matrix. Frames out of range, frames without triangles and slots
  // without meshes answer 0. The ray answers the distance to the nearest surface ahead
  // of the start, else minus the distance to the nearest behind it, else 0.
  float ObjectRayDistance(int32_t object, int32_t frame, float sx, float sy, float sz, float dx, float dy, float dz);
  float MeshRayDistance(const MeshObject* mesh, int32_t frame, float sx, float sy, float sz, float dx, float dy,
                        float dz);
  int ObjectTouchesSphere(int32_t object, int32_t frame, float r, float x, float y, float z);
  int MeshTouchesSphere(const MeshObject* mesh, int32_t frame, float r, float x, float y, float z);
  // The box centre c + l1 h1 + l2 h2 + l3 h3 (|li| <= 1), all in world space.
  int ObjectTouchesBox(int32_t object, int32_t frame, const float c[3], const float h1[3], const float h2[3],
                       const float h3[3]);
  int MeshTouchesBox(const MeshObject* mesh, int32_t frame, const float c[3], const float h1[3],
                     const float h2[3], const float h3[3]);
  // The sphere against the box of half extents hx, hy, hz placed by the current level.
  int SphereTouchesPlacedBox(float x, float y, float z, float radius, float hx, float hy, float hz);
  // The cone of apex a, direction d and half angle (degrees) against the triangles: 1.0 / 0.0.
  float ObjectTouchesCone(int32_t object, int32_t frame, float ax, float ay, float az, float dx, float dy,
                          float dz, float halfAngle);
  float MeshTouchesCone(const MeshObject* mesh, int32_t frame, float ax, float ay, float az, float dx, float dy,
                        float dz, float halfAngle);

  GrowArray<ObjectSlot> objects;
  // The matrices the screen projection queries read: the projection of the last 3D
  // set-up and the viewing matrix of the camera calls since (column-major).
  float projectionMatrix[16];
  float viewMatrix[16];
  float up[3];
  float eye[3];
  float centre[3];
  float viewTangent = 0;
  // Stored for the built-ins; no engine operation reads them.
  int32_t builtinWords[2] = {0, 0};

 private:
  MeshObjectX* BuildingMesh();
  void ResetLevel0();
  // The rigid inverse of the current level matrix (brought up to date first).
  void ObjectSpaceInverse(float out[16]);

  OpenGLRainbows* device;
  int32_t currentFrame = 0;
  int32_t currentObject = -1;
  uint8_t frameState = 0;
  int8_t cullMode = 0;
  int32_t smoothingMode = 2;
  TransformLevel levels[kTransformLevels];
  int32_t depth = 0;
};

extern Rainbows3D* g_Rainbows3D;

// The engine's end-of-frame hook; does nothing.
void End3DFrameHook(int32_t value);

// Start-up: creates the engine and registers its shut-down step.
Rainbows3D* CreateRainbows3D(OpenGLRainbows* device);

// Column-major perspective frustum and orthographic matrices into out; the orthographic
// one keeps its translation in elements 3, 7 and 11 like the front end's.
void BuildFrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]);
void BuildOrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]);
