// The engine's transform stack, camera, projection, modes and drawing.
#include <cmath>
#include <cstring>

#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "objects3d/mesh_batches.h"
#include "objects3d/rainbows3d.h"


// No texture for what is drawn next.
static void UnbindTexture(OpenGLRainbows* device) {
  // Without a device, the texture is cleared directly on the software context.
  if (device) device->BindImageTexture(-1);
  else g_SwrContext.SetTexture(nullptr, 0, 0);
}

// ---- transform stack

void Rainbows3D::UpdateLevelMatrix() { levels[depth].Update(); }

void Rainbows3D::PushLevel() {
  // A push at the top level is ignored. Otherwise the new level starts from the up-to-date matrix
  // of the level below.
  if (depth >= kTransformLevels - 1) return;
  levels[depth].Update();
  const float* below = levels[depth].matrix;
  depth++;
  levels[depth].Restart(below);
  levels[depth].valid = 1;
}

void Rainbows3D::PopLevel() {
  // Popping at level 0 resets that level instead of going below it.
  if (depth > 0) depth--;
  else levels[0].Reset();
}

// Starts level `depth` again from the one below, keeping its position and scale.
static TransformLevel& RestartLevel(TransformLevel* levels, int32_t depth) {
  // Restart is given the matrix of the level below (none at level 0). Position and scale are saved
  // around it and put back.
  TransformLevel& l = levels[depth];
  float position[3], scale[3];
  memcpy(position, l.position, sizeof position);
  memcpy(scale, l.scale, sizeof scale);
  l.Restart(depth > 0 ? levels[depth - 1].matrix : nullptr);
  memcpy(l.position, position, sizeof position);
  memcpy(l.scale, scale, sizeof scale);
  return l;
}

void Rainbows3D::SetLevelPosition(float x, float y, float z) {
  // Setting a position starts the level again from the one below, keeping its scale.
  float* p = RestartLevel(levels, depth).position;
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

void Rainbows3D::SetLevelScale(float x, float y, float z) {
  // Setting a scale likewise starts the level again, keeping its position.
  float* s = RestartLevel(levels, depth).scale;
  s[0] = x;
  s[1] = y;
  s[2] = z;
}

void Rainbows3D::AddRotation(float angle, float x, float y, float z) {
  TransformLevel& l = levels[depth];
  // The level is marked for recomputation even when the rotation list is full and this rotation is
  // dropped.
  l.valid = 0;
  if (l.rotationCount >= kMaxLevelRotations) return;
  float* r = l.rotations[l.rotationCount++];
  r[0] = angle;
  r[1] = x;
  r[2] = y;
  r[3] = z;
}

void Rainbows3D::AddLevelMatrix(const float m[16]) {
  TransformLevel& l = levels[depth];
  l.valid = 0;
  // Matrices beyond kMaxLevelMatrices are dropped, but the level is still marked for
  // recomputation.
  if (l.matrixCount >= kMaxLevelMatrices) return;
  memcpy(l.matrices[l.matrixCount++], m, 16 * sizeof(float));
}

// ---- camera and projection

// The viewing matrix of a camera at eye looking at centre (column-major); false when
// the directions are degenerate.
static bool LookAtMatrix(const float eye[3], const float centre[3], const float up[3], float out[16]) {
  // f is the unit view direction, s = f × up the right vector, and u = s × f the true up. The rows
  // become s, u and -f, and the translation is each row dotted with -eye. The default camera, at
  // the origin looking at (0,0,-1) with up (0,1,0), gives the identity.
  float f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
  float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // The negated test also rejects NaN lengths.
  if (!(fl > 0.0f)) return false;
  for (float& c : f) c /= fl;
  float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
  float sl = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // An up vector parallel to the view direction gives s a zero length.
  if (!(sl > 0.0f)) return false;
  for (float& c : s) c /= sl;
  float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  SetIdentity4(out);
  for (int i = 0; i < 3; i++) {
    out[4 * i] = s[i];
    out[4 * i + 1] = u[i];
    out[4 * i + 2] = -f[i];
  }
  out[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
  out[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
  out[14] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
  return true;
}

void Rainbows3D::ResetLevel0() {
  depth = 0;
  levels[0].Reset();
}

void Rainbows3D::Setup3D(float nearZ, float farZ, float fov) {
  // The device clears depth once for the new set-up.
  if (device) device->clearDepthOnce = 1;
  SetFrameState(0);
  float wide = fov + 5.0f;
  // viewTangent uses the field of view widened by 5 degrees, so fov 60 gives tan 65° ≈ 2.145, and
  // a fixed value is used once the widened angle passes 89 degrees.
  viewTangent = wide > 89.0f ? 57.2900390625f : (float)tan((double)(wide * 0.017453292f));
  up[0] = 0;
  up[1] = 1;
  up[2] = 0;
  // 4:3 is used when there is no device or the viewport height is zero.
  float aspect = 4.0f / 3.0f;
  if (device && device->viewportHeight != 0)
    aspect = (float)device->viewportWidth / (float)device->viewportHeight;
  g_SwrContext.SetPerspective(fov, aspect, nearZ, farZ);
  g_SwrContext.LoadIdentity();
  g_SwrContext.Set3DMode(1);
  // The same projection in floats, for the screen projection queries.
  float top = nearZ * tanf(fov * 0.5f * 0.017453292f), right = top * aspect;
  // top is half the height at the near plane: fov 90 and near 1 give top 1 and, at 4:3, right
  // 1.333. A zero top or equal planes fall back to the identity.
  if (top != 0.0f && nearZ != farZ) BuildFrustumMatrix(-right, right, -top, top, nearZ, farZ, projectionMatrix);
  else SetIdentity4(projectionMatrix);
  SetCullMode(0);
  builtinWords[0] = builtinWords[1] = 0;
  UnbindTexture(device);
  eye[0] = eye[1] = eye[2] = 0;
  centre[0] = centre[1] = 0;
  centre[2] = -1;
  g_SwrContext.LookAt(eye[0], eye[1], eye[2], centre[0], centre[1], centre[2], up[0], up[1], up[2]);
  // The identity matches the default camera set just above, whose look-at matrix is the identity.
  SetIdentity4(viewMatrix);
  ResetLevel0();
}

void Rainbows3D::SetCamera(float ex, float ey, float ez, float cx, float cy, float cz) {
  eye[0] = ex;
  eye[1] = ey;
  eye[2] = ez;
  centre[0] = cx;
  centre[1] = cy;
  centre[2] = cz;
  g_SwrContext.LookAt(ex, ey, ez, cx, cy, cz, up[0], up[1], up[2]);
  float m[16];
  // The new look-at matrix is combined into viewMatrix instead of replacing it, so successive
  // camera calls compose; a degenerate camera leaves viewMatrix unchanged.
  if (LookAtMatrix(eye, centre, up, m)) MultiplyMatrix4(viewMatrix, m);
  // Each camera call starts the transform stack again at level 0.
  ResetLevel0();
}

void Rainbows3D::SetUpVector(float x, float y, float z) {
  up[0] = x;
  up[1] = y;
  up[2] = z;
}

void Rainbows3D::SetCullMode(int32_t mode) {
  cullMode = (int8_t)mode;
  // Modes other than 0, 1 and -1 are stored but change nothing on the context.
  if (mode == 0) g_SwrContext.SetCullFace(0);
  else if (mode == 1) g_SwrContext.SetCullFace(0x405);
  else if (mode == -1) g_SwrContext.SetCullFace(0x404);
}

void Rainbows3D::Set3DMode(bool on) { g_SwrContext.Set3DMode(on ? 1 : 0); }

void Rainbows3D::ClearDepth() { g_Screen.ClearDepth(); }

void BuildFrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  // With l = -1, r = 1, b = -1, t = 1, n = 1, f = 3, this gives elements 0 and 5 = 1, element 10 =
  // -2 and element 14 = -3; element 11 = -1 makes w equal -z.
  float ra = 1.0f / (r - l), rb = 1.0f / (t - b), rc = 1.0f / (f - n);
  memset(out, 0, 16 * sizeof(float));
  out[0] = (n + n) * ra;
  out[5] = (n + n) * rb;
  out[8] = (r + l) * ra;
  out[9] = (t + b) * rb;
  out[10] = -(f + n) * rc;
  out[11] = -1.0f;
  out[14] = -(n + n) * f * rc;
}

void BuildOrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  memset(out, 0, 16 * sizeof(float));
  // With l = 0 and r = 2, element 0 is 1 and element 3 is -1.
  out[0] = 2.0f / (r - l);
  out[3] = -(r + l) / (r - l);
  out[5] = 2.0f / (t - b);
  out[7] = -(t + b) / (t - b);
  out[10] = -2.0f / (f - n);
  out[11] = -(f + n) / (f - n);
  out[15] = 1.0f;
}

// ---- drawing

void Rainbows3D::DrawMesh(MeshObjectX* mesh, int32_t frame) {
  // The frame must exist both among the frames and among the recorded batches.
  if (!mesh || frame < 0 || frame >= mesh->frames.count || frame >= mesh->batches.count) return;
  g_SwrContext.PushMatrix();
  // The level matrix is brought up to date before use. The push and pop leave the context's matrix
  // as it was.
  UpdateLevelMatrix();
  g_SwrContext.MultMatrix(levels[depth].matrix);
  DrawMeshBatch(mesh->batches[frame]);
  // Drawing marks the depth buffer as written.
  g_Screen.depthDirty = 1;
  g_SwrContext.PopMatrix();
}

void Rainbows3D::DrawObject(int32_t object, int32_t frame) {
  if (!ValidObject(object)) return;
  ObjectSlot& s = objects[object];
  if (!s.inUse) return;
  // An object that is not a scene draws only mesh 0.
  if (!s.isScene) {
    if (s.meshes.count > 0) DrawMesh(&s.meshes[0], frame);
    return;
  }
  // Drawing a mesh binds no texture: a scene without textures unbinds once.
  if (s.textures.count == 0 && s.meshes.count > 0) UnbindTexture(device);
  // Every mesh is drawn at the same frame; a mesh with fewer frames is skipped by DrawMesh's
  // guard.
  for (MeshObjectX& m : s.meshes) DrawMesh(&m, frame);
}
