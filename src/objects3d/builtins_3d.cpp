/*
 * Maps the dialect's 3D built-ins onto the engine and the graphics device, which are read from
 * their globals on every call, so a call made while either is absent does nothing or answers 0.
 * Besides those globals the only state is g_Builtin3DState. SetObjectTexture records the image
 * that DrawObject3D binds before each draw. SetCullMode3D and SetCameraProjection record the cull
 * mode that Ignored3DDrawHook puts back after drawing with front faces culled. The hit queries
 * pass their points to the engine, and GetLastHitTriangle reads the vertex index the last of them
 * left in lastHitVertex.
 */
#include "objects3d/builtins_3d.h"

#include <cstdio>

#include "core/current_font.h"
#include "core/project_settings.h"
#include "core/saturate.h"
#include "core/system_builtins.h"
#include "files/file_resolver.h"
#include "gfx2d/graphics_device.h"
#include "objects3d/collision_queries.h"
#include "objects3d/rainbows3d.h"

// Shared by the texture and culling built-ins; see the field notes in builtins_3d.h.
Builtin3DState g_Builtin3DState;

// Re-read on every call rather than cached, so an engine or device set up or removed later is seen
// at once.
static Rainbows3D* Engine() { return g_Rainbows3D; }
static OpenGLRainbows* Device() { return g_GraphicsDevice; }
static void BindTexture(int32_t image) {
  if (OpenGLRainbows* d = Device()) d->BindImageTexture(image);
}

// ---- objects

void StartObject3D(int32_t obj) {
  if (Rainbows3D* e = Engine()) e->StartObject(obj, 1);
}

void AddVertex3D(float x, float y, float z, float u, float v, int32_t colour) {
  if (Rainbows3D* e = Engine()) e->AddVertex(x, y, z, u, v, colour);
}

void StartStrip() {
  if (Rainbows3D* e = Engine()) e->AppendControlVertex(1);
}

void NewFrame3D(int32_t frame) {
  if (Rainbows3D* e = Engine()) e->NewFrame(frame);
}

void EndObject3D() {
  if (Rainbows3D* e = Engine()) e->EndObject();
}

// Each mesh of the slot is scaled in turn; an object without a slot is left as it is.
void ScaleObject(int32_t obj, float sx, float sy, float sz) {
  Rainbows3D* e = Engine();
  ObjectSlot* s = e ? e->Slot(obj) : nullptr;
  if (!s) return;
  for (MeshObjectX& m : s->meshes) e->ScaleMesh(&m, sx, sy, sz);
}

void LoadObjectFile(const RtString& name, int32_t obj) {
  Rainbows3D* e = Engine();
  // The object number is checked before the name is resolved, so an invalid number touches no
  // file.
  if (!e || !Rainbows3D::ValidObject(obj)) return;
  char path[kResolvedPathSize];
  if (!ResolveFilePath(g_DataResolver, name.c_str(), path, 1)) return;
  e->LoadObject(path, obj);
}

int32_t SaveObjectFile(const RtString& name, int32_t obj) {
  if (Rainbows3D* e = Engine()) e->SaveObject(name.c_str(), obj);
  return 1;
}

// ---- camera, modes, transforms

void SetCameraProjection(float zNear, float zFar, float fov) {
  Rainbows3D* e = Engine();
  if (!e) return;
  // Saved cull mode and bound images are reset here to match the fresh setup, because
  // Ignored3DDrawHook restores savedCullMode after every hook draw.
  e->Setup3D(zNear, zFar, fov);  // culls nothing
  g_Builtin3DState.savedCullMode = 0;
  g_Builtin3DState.boundImage = g_Builtin3DState.secondImage = -1;
  BindTexture(-1);
}

void SetCamera(float ex, float ey, float ez, float cx, float cy, float cz) {
  if (Rainbows3D* e = Engine()) e->SetCamera(ex, ey, ez, cx, cy, cz);
}

void SetCameraUp(float x, float y, float z) {
  if (Rainbows3D* e = Engine()) e->SetUpVector(x, y, z);
}

void SetCullMode3D(int32_t mode) {
  // Only the sign is passed on, so 5 becomes 1 and -3 becomes -1; the same value is saved for
  // Ignored3DDrawHook.
  int32_t sign = mode > 0 ? 1 : mode < 0 ? -1 : 0;
  g_Builtin3DState.savedCullMode = sign;
  if (Rainbows3D* e = Engine()) e->SetCullMode(sign);
}

void Enable3DMode(int32_t on) {
  if (Rainbows3D* e = Engine()) e->Set3DMode(on != 0);
}

void ClearDepthBuffer() {
  if (Rainbows3D* e = Engine()) e->ClearDepth();
}

void Reset2DView() {
  if (OpenGLRainbows* d = Device()) d->SetViewport2D();
}

void SetScale3D(float x, float y, float z) {
  if (Rainbows3D* e = Engine()) e->SetLevelScale(x, y, z);
}

void SetPosition3D(float x, float y, float z) {
  if (Rainbows3D* e = Engine()) e->SetLevelPosition(x, y, z);
}

void MultiplyMatrix3D(RtArray<float>& m) {
  // Any other shape, for example a 4 x 4 array, is ignored; the elements are copied into a plain
  // float[16] for the engine.
  if (m.extent0 != 16 || m.extent1 != 0) return;
  float x[16];
  for (int32_t i = 0; i < 16; i++) x[i] = m.At(i);
  if (Rainbows3D* e = Engine()) e->AddLevelMatrix(x);
}

void PushMatrix3D() {
  if (Rainbows3D* e = Engine()) e->PushLevel();
}

void GetMatrix3D(RtArray<float>& m) {
  // The reshape happens even without an engine, so m always leaves with 16 elements.
  if (m.extent0 != 16 || m.extent1 != 0) m.Resize(16, 0, 0, 0);
  Rainbows3D* e = Engine();
  if (!e) return;
  // The level matrix is brought up to date before its 16 floats are read, as ObjectSpaceInverse
  // also does.
  e->UpdateLevelMatrix();
  const float* src = e->Level().matrix;
  for (int32_t i = 0; i < 16; i++) m.At(i) = src[i];
}

// ---- drawing

void SetObjectTexture(int32_t image, int32_t second) {
  g_Builtin3DState.boundImage = image;
  g_Builtin3DState.secondImage = second;
  BindTexture(image);
}

void DrawObject3D(int32_t obj, int32_t frame) {
  Rainbows3D* e = Engine();
  if (!e) return;
  // The image chosen by SetObjectTexture is bound again before every draw, whatever was bound
  // since.
  BindTexture(g_Builtin3DState.boundImage);
  e->DrawObject(obj, frame);
}

// The second frame, factor and flag are ignored: it draws frame `frame` only.
void DrawObjectTween3D(int32_t obj, int32_t frame, int32_t, float, int32_t) { DrawObject3D(obj, frame); }

// ---- queries

float RayDistance3D(int32_t obj, int32_t frame, float sx, float sy, float sz, float dx, float dy, float dz) {
  Rainbows3D* e = Engine();
  return e ? e->ObjectRayDistance(obj, frame, sx, sy, sz, dx, dy, dz) : 0.0f;
}

int32_t ObjectHitsSphere3D(int32_t obj, int32_t frame, float radius, float x, float y, float z) {
  Rainbows3D* e = Engine();
  return e ? e->ObjectTouchesSphere(obj, frame, radius, x, y, z) : 0;
}

int32_t ObjectHitsBox3D(int32_t obj, int32_t frame, float cx, float cy, float cz, float sx, float sy, float sz) {
  Rainbows3D* e = Engine();
  if (!e) return 0;
  // Sizes become half extents; h1 lies along x, h2 along z and h3 along y, so the engine's box
  // spans sx by sy by sz around (cx, cy, cz).
  const float c[3] = {cx, cy, cz}, h1[3] = {sx / 2, 0, 0}, h2[3] = {0, 0, sz / 2}, h3[3] = {0, sy / 2, 0};
  return e->ObjectTouchesBox(obj, frame, c, h1, h2, h3);
}

int32_t SphereHitsBox3D(float x, float y, float z, float radius, float sx, float sy, float sz) {
  Rainbows3D* e = Engine();
  return e ? e->SphereTouchesPlacedBox(x, y, z, radius, sx / 2, sy / 2, sz / 2) : 0;
}

// Integer division turns the first vertex index into a triangle number (vertex 9 is triangle 3);
// the miss value -1 divides to 0.
int32_t GetLastHitTriangle() { return lastHitVertex / 3; }

void GetTriangle3D(int32_t obj, int32_t frame, int32_t t, RtArray<float>& out) {
  // Resized before any early return, so the caller always gets the 3 x 9 shape.
  out.Resize(3, 9, 0, 0);
  Rainbows3D* e = Engine();
  ObjectSlot* s = e ? e->Slot(obj) : nullptr;
  if (!s || t < 0) return;
  int64_t before = 0;
  for (const MeshObjectX& m : s->meshes) {
    // A mesh without the frame holds no triangles of it.
    if ((uint32_t)frame >= (uint32_t)m.frames.count) continue;
    // The unsigned cast above also skips negative frames.
    const GrowArray<MeshVertex>& list = m.frames[frame].triangles;
    int64_t n = list.count / 3;
    // Triangles are counted across meshes: with 2 and then 5 triangles in the frame, t = 3 skips
    // the first mesh (before becomes 2) and takes vertices 3..5 of the second.
    if (before + n <= t) {
      before += n;
      continue;
    }
    int32_t first = (int32_t)(3 * (t - before));
    for (int32_t k = 0; k < 3; k++) {
      const MeshVertex& v = list[first + k];
      const float row[9] = {v.x, v.y, v.z, v.u, v.v, (float)v.colour, v.nx, v.ny, v.nz};
      for (int32_t c = 0; c < 9; c++) out.At(k, c) = row[c];
    }
    return;
  }
}

// The window y of ScreenToWorld counts up from the viewport's bottom edge, that of
// WorldToScreen down from its top, both over the viewport's height: a point survives
// the round trip exactly.
int32_t ScreenToWorld(float x, float y, float depth, float& outX, float& outY, float& outZ) {
  Rainbows3D* e = Engine();
  OpenGLRainbows* d = Device();
  if (!e || !d) return 0;
  const int32_t* vp = d->GetViewport();
  float ox, oy, oz;
  // The top-down y is turned bottom-up against the viewport's height before unprojecting; outputs
  // are written only after success.
  if (!UnprojectPoint(x, (float)vp[3] - y, depth, &ox, &oy, &oz, vp, e->projectionMatrix, e->viewMatrix)) return 0;
  outX = ox, outY = oy, outZ = oz;
  return 1;
}

int32_t WorldToScreen(float x, float y, float z, float& outX, float& outY, float& outDepth) {
  Rainbows3D* e = Engine();
  OpenGLRainbows* d = Device();
  if (!e || !d) return 0;
  float ox, oy, od;
  if (!ProjectPoint(x, y, z, &ox, &oy, &od, d->GetViewport(), e->projectionMatrix, e->viewMatrix)) return 0;
  outX = ox, outY = oy, outDepth = od;
  return 1;
}

// ---- diagnostics and entries without effect

void PrintDebugText3D(const char* text) {
  // Nothing is printed while the project's debug report flag is 0.
  if (ProjectSettings.debugReport == 0 || !text) return;
  RtString line(text);
  line.Append("\n");
  PrintText(line);
}

void DrawText3D(const RtString& text, float a, float, float, float) {
  if (OpenGLRainbows* d = Device()) d->DrawText3D((int32_t)GetCurrentFont(), text.c_str(), a);
}

void DrawPoint3D(float, float, float, float, float) {}
void DrawLine3D(float, float, float, float, float, float, float, float) {}

void Ignored3DDrawHook(int32_t, float a, float b, float c, float) {
  Rainbows3D* e = Engine();
  // The hook draws with front faces culled, then the mode last chosen through SetCullMode3D or
  // SetCameraProjection is restored.
  if (e) e->SetCullMode(-1);
  if (OpenGLRainbows* d = Device()) d->Draw3DHook(a, b, c);
  if (e) e->SetCullMode(g_Builtin3DState.savedCullMode);
}

void Ignored3DOption4(float, float, float, float) {}
void Ignored3DOption3(float, float, float) {}
void Ignored3DOption9(float, float, float, float, float, float, float, float, float) {}
void Ignored3DOption2(float, float) {}

void Ignored3DPair(float a, float b) {
  if (Rainbows3D* e = Engine()) {
    // The two values are truncated to 32-bit integers and kept in the engine's first two
    // builtinWords.
    e->builtinWords[0] = TruncateToInt32(a);
    e->builtinWords[1] = TruncateToInt32(b);
  }
}

// The values 0..1 become bytes for a feature that has no effect here. An empty array is
// an index error (error 9): there is no byte 0 to hand over.
void Ignored3DByteArray(RtArray<float>& a) {
  // A byte per element, produced the same way for any length.
  const int32_t n = a.extent0;
  RtArray<uint8_t> bytes;
  bytes.Resize(n);
  for (int32_t i = 0; i < n; i++) {
    const double v = (double)a(i) * 255.0;  // the low 8 bits of its truncation
    // The range test keeps the conversion to int64_t defined and maps NaN to 0; 0.5 gives 127, 1.5
    // gives 382, whose low 8 bits are 126, and -0.1 gives -25, that is 231.
    bytes(i) = (uint8_t)(v > -9.0e18 && v < 9.0e18 ? (int64_t)v : 0);
  }
  (void)&bytes(0);
}
