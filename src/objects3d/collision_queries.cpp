// Queries against the triangles of an object in one animation frame. Each works in the
// object's own space: the current level matrix is the object's placement; its rigid
// inverse carries the query's points over, so the stored triangle lists are used as
// they are. Radii and lengths are not rescaled (a scaled level gives scaled answers).
#include "objects3d/collision_queries.h"

#include <cmath>
#include <cstring>

#include "objects3d/collision_geometry.h"
#include "objects3d/rainbows3d.h"

// First vertex index of the triangle that decided the last mesh query, -1 after a miss; each Mesh
// query resets it first, and cone queries never touch it.
int32_t lastHitVertex = -1;

// The triangle list of frame f, or null when f is out of range or holds no triangle.
static const GrowArray<MeshVertex>* FrameTriangles(const MeshObject* mesh, int32_t frame,
                                                   const MeshFrame** outFrame = nullptr) {
  // The unsigned cast turns a negative frame into a huge value, so it is rejected together with
  // frames past the end.
  if (!mesh || (uint32_t)frame >= (uint32_t)mesh->frames.count) return nullptr;
  const MeshFrame& f = mesh->frames[frame];
  if (f.triangles.count < 3) return nullptr;
  // outFrame is written only when a list is returned.
  if (outFrame) *outFrame = &f;
  return &f.triangles;
}

// Only positions are copied; texture coordinates, colour and normals play no part in collision.
static void Corners(const GrowArray<MeshVertex>& list, int32_t first, float tri[9]) {
  for (int k = 0; k < 3; k++) {
    const MeshVertex& v = list[first + k];
    tri[3 * k] = v.x;
    tri[3 * k + 1] = v.y;
    tri[3 * k + 2] = v.z;
  }
}

// Squared, for comparison with a squared reach without a square root.
static float Distance2(const float a[3], const float b[3]) {
  float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// False when g lies farther than r from the triangle's bounding box, with a slack of
// 1% of the box for the angle-sum test, which also takes points a hair outside an edge:
// such a triangle cannot touch the sphere, and its costly test is skipped.
static bool NearTriangleBox(const float tri[9], const float g[3], float r) {
  // extent is the box's longest side; with sides 10, 4 and 0 the slack is 0.1 beyond r.
  float lo[3], hi[3], extent = 0.0f;
  for (int k = 0; k < 3; k++) {
    lo[k] = fminf(tri[k], fminf(tri[3 + k], tri[6 + k]));
    hi[k] = fmaxf(tri[k], fmaxf(tri[3 + k], tri[6 + k]));
    extent = fmaxf(extent, hi[k] - lo[k]);
  }
  float m = r + 0.01f * extent;
  for (int k = 0; k < 3; k++)
    if (g[k] < lo[k] - m || g[k] > hi[k] + m) return false;
  return true;
}

void Rainbows3D::ObjectSpaceInverse(float out[16]) {
  // The level matrix is brought up to date before it is copied and inverted, so placement changes
  // made since take effect.
  UpdateLevelMatrix();
  memcpy(out, levels[depth].matrix, 16 * sizeof(float));
  InvertRigidMatrix4(out);
}

// Keeps the nearest hit in front (smallest positive t) and, apart, the nearest behind.
struct RayBest {
  float front = 0.0f, back = 0.0f;
  int32_t frontHit = -1, backHit = -1;
  void Offer(float t, int32_t hit) {
    // t = 0 is the miss value of IntersectRayTriangle and is dropped; offers 3, -1, 2 give 2,
    // while offers of only -1 and -0.5 give -0.5.
    if (t > 0.0f) {
      if (frontHit < 0 || t < front) front = t, frontHit = hit;
    } else if (t < 0.0f) {
      if (backHit < 0 || t > back) back = t, backHit = hit;
    }
  }
  float Result(int32_t* hit) const {
    if (frontHit >= 0) return *hit = frontHit, front;
    if (backHit >= 0) return *hit = backHit, back;
    // No hit at all: hit -1 and distance 0.
    return *hit = -1, 0.0f;
  }
};

float Rainbows3D::MeshRayDistance(const MeshObject* mesh, int32_t frame, float sx, float sy, float sz,
                                  float dx, float dy, float dz) {
  lastHitVertex = -1;
  const GrowArray<MeshVertex>* list = FrameTriangles(mesh, frame);
  if (!list) return 0.0f;
  float d[3] = {dx, dy, dz};
  // The direction is normalised before its tip is placed, so p1 is one unit from p0 and t counts
  // distance along the ray.
  Normalize3(d);
  float inv[16];
  ObjectSpaceInverse(inv);
  float p0[3] = {sx, sy, sz}, p1[3] = {sx + d[0], sy + d[1], sz + d[2]};
  // Both points are moved, not the direction alone, so the inverse's translation applies to the
  // start while the tip keeps the direction.
  TransformPoint3(inv, p0, p0);
  TransformPoint3(inv, p1, p1);
  RayBest best;
  float tri[9];
  // i + 2 < count drops a trailing partial triangle.
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    Corners(*list, i, tri);
    best.Offer(IntersectRayTriangle(tri, p0, p1), i);
  }
  return best.Result(&lastHitVertex);
}

float Rainbows3D::ObjectRayDistance(int32_t object, int32_t frame, float sx, float sy, float sz,
                                    float dx, float dy, float dz) {
  ObjectSlot* s = Slot(object);
  if (!s || s->meshes.count == 0) return 0.0f;
  RayBest best;
  for (const MeshObjectX& m : s->meshes) {
    float t = MeshRayDistance(&m, frame, sx, sy, sz, dx, dy, dz);
    // Each mesh's answer competes again, with the vertex index it left; misses return 0 and are
    // dropped. The final index does not say which mesh held the triangle.
    best.Offer(t, lastHitVertex);
  }
  return best.Result(&lastHitVertex);
}

int Rainbows3D::MeshTouchesSphere(const MeshObject* mesh, int32_t frame, float r, float x, float y, float z) {
  lastHitVertex = -1;
  const MeshFrame* f = nullptr;
  const GrowArray<MeshVertex>* list = FrameTriangles(mesh, frame, &f);
  if (!list) return 0;
  float inv[16];
  ObjectSpaceInverse(inv);
  float g[3] = {x, y, z};
  TransformPoint3(inv, g, g);
  // Rejects when the sphere cannot reach the frame's bounding sphere.
  float reach = r + f->radius;
  if (reach * reach < Distance2(g, f->centre)) return 0;
  const MeshVertex& v0 = (*list)[0];
  float first[3] = {v0.x, v0.y, v0.z};
  // The first vertex inside the sphere answers 1 at once; lastHitVertex stays -1 then, so
  // GetLastHitTriangle reports 0.
  if (r * r >= Distance2(g, first)) return 1;
  float tri[9];
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    Corners(*list, i, tri);
    // The cheap box check runs first and skips the angle-sum test for far triangles.
    if (NearTriangleBox(tri, g, r) && SphereTouchesPolygon(tri, g, 3, r)) {
      lastHitVertex = i;
      return 1;
    }
  }
  return 0;
}

int Rainbows3D::ObjectTouchesSphere(int32_t object, int32_t frame, float r, float x, float y, float z) {
  ObjectSlot* s = Slot(object);
  if (!s || s->meshes.count == 0) return 0;
  for (const MeshObjectX& m : s->meshes)
    if (MeshTouchesSphere(&m, frame, r, x, y, z)) return 1;
  return 0;
}

int Rainbows3D::MeshTouchesBox(const MeshObject* mesh, int32_t frame, const float c[3], const float h1[3],
                               const float h2[3], const float h3[3]) {
  lastHitVertex = -1;
  const MeshFrame* f = nullptr;
  const GrowArray<MeshVertex>* list = FrameTriangles(mesh, frame, &f);
  if (!list) return 0;
  float inv[16];
  ObjectSpaceInverse(inv);
  float g[3] = {c[0], c[1], c[2]};
  TransformPoint3(inv, g, g);
  float corner[3] = {h1[0] + h2[0] + h3[0], h1[1] + h2[1] + h3[1], h1[2] + h2[2] + h3[2]};
  // Length of h1 + h2 + h3, the half-diagonal when the axes are orthogonal, as ObjectHitsBox3D's
  // axes are; it widens the bounding-sphere reject.
  float q = sqrtf(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
  float reach = f->radius + q;
  if (reach * reach < Distance2(g, f->centre)) return 0;
  float axes[3][3];
  const float* h[3] = {h1, h2, h3};
  for (int a = 0; a < 3; a++) {
    // Each axis end is moved as a point and the moved centre is subtracted, so the axes get the
    // inverse's rotation but not its translation.
    float p[3] = {c[0] + h[a][0], c[1] + h[a][1], c[2] + h[a][2]};
    TransformPoint3(inv, p, p);
    for (int k = 0; k < 3; k++) axes[a][k] = p[k] - g[k];
  }
  float tri[9];
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    Corners(*list, i, tri);
    if (BoxTouchesTriangle(g, axes[0], axes[1], axes[2], tri, tri + 3, tri + 6)) {
      lastHitVertex = i;
      return 1;
    }
  }
  return 0;
}

int Rainbows3D::ObjectTouchesBox(int32_t object, int32_t frame, const float c[3], const float h1[3],
                                 const float h2[3], const float h3[3]) {
  ObjectSlot* s = Slot(object);
  if (!s || s->meshes.count == 0) return 0;
  for (const MeshObjectX& m : s->meshes)
    if (MeshTouchesBox(&m, frame, c, h1, h2, h3)) return 1;
  return 0;
}

int Rainbows3D::SphereTouchesPlacedBox(float x, float y, float z, float radius, float hx, float hy, float hz) {
  float inv[16];
  ObjectSpaceInverse(inv);
  float p[3] = {x, y, z};
  TransformPoint3(inv, p, p);
  // The box stays centred at the origin of the placed space, so only the sphere's centre is moved;
  // the radius is squared for SphereTouchesBox.
  return SphereTouchesBox(p, radius * radius, hx, hy, hz);
}

float Rainbows3D::MeshTouchesCone(const MeshObject* mesh, int32_t frame, float ax, float ay, float az,
                                  float dx, float dy, float dz, float halfAngle) {
  const MeshFrame* f = nullptr;
  const GrowArray<MeshVertex>* list = FrameTriangles(mesh, frame, &f);
  if (!list) return 0.0f;
  // Apex and unit axis in the object's space, where the triangles are.
  float d[3] = {dx, dy, dz};
  Normalize3(d);
  float inv[16];
  ObjectSpaceInverse(inv);
  float apex[3] = {ax, ay, az}, tip[3] = {ax + d[0], ay + d[1], az + d[2]};
  TransformPoint3(inv, apex, apex);
  TransformPoint3(inv, tip, tip);
  float axis[3] = {tip[0] - apex[0], tip[1] - apex[1], tip[2] - apex[2]};
  // Renormalised after the move, as ConeTouchesTriangle expects a unit axis.
  Normalize3(axis);
  // halfAngle is in degrees; the constant converts it to radians.
  float a = halfAngle * 0.017453292f;
  float cs = cosf(a), sn = sinf(a);
  // The reject is used only for half-angles under 90 degrees, where cosine is positive.
  if (cs > 0.0f) {
    // Bounding sphere wholly outside the cone: its centre is farther than the radius
    // from the cone's surface (the surface distance bounds the apex distance from below).
    float k[3] = {f->centre[0] - apex[0], f->centre[1] - apex[1], f->centre[2] - apex[2]};
    float q = k[0] * axis[0] + k[1] * axis[1] + k[2] * axis[2];
    float off[3] = {k[0] - q * axis[0], k[1] - q * axis[1], k[2] - q * axis[2]};
    float side = sqrtf(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
    if (side * cs - q * sn > f->radius) return 0.0f;
  }
  float tri[9];
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    Corners(*list, i, tri);
    if (ConeTouchesTriangle(axis, apex, cs, tri)) return 1.0f;
  }
  return 0.0f;
}

float Rainbows3D::ObjectTouchesCone(int32_t object, int32_t frame, float ax, float ay, float az, float dx,
                                    float dy, float dz, float halfAngle) {
  ObjectSlot* s = Slot(object);
  // A slot with no meshes runs no loop and answers 0.
  if (!s) return 0.0f;
  for (const MeshObjectX& m : s->meshes)
    if (MeshTouchesCone(&m, frame, ax, ay, az, dx, dy, dz, halfAngle) != 0.0f) return 1.0f;
  return 0.0f;
}

// ---- screen conversions

// out := a x b for column-major 4 x 4 matrices.
static void Product4(const float a[16], const float b[16], float out[16]) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) {
      float s = 0.0f;
      // Column-major: element (r, c) is at r + 4c.
      for (int j = 0; j < 4; j++) s += a[r + 4 * j] * b[j + 4 * c];
      out[r + 4 * c] = s;
    }
}

// General inverse by cofactors; false when the determinant is 0 or not finite.
static bool Invert4(const float m[16], float out[16]) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Determinant by expansion along the first column against the cofactors already computed.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f || !std::isfinite(det)) return false;
  float r = 1.0f / det;
  for (int i = 0; i < 16; i++) out[i] = inv[i] * r;
  return true;
}

static void Apply4(const float m[16], const float in[4], float out[4]) {
  // Column-major matrix times column vector.
  for (int r = 0; r < 4; r++) out[r] = m[r] * in[0] + m[r + 4] * in[1] + m[r + 8] * in[2] + m[r + 12] * in[3];
}

int UnprojectPoint(float x, float y, float depth, float* outX, float* outY, float* outZ,
                   const int32_t viewport[4], const float p[16], const float v[16]) {
  float k[16], inv[16];
  // Combines projection and view as p x v, the order ProjectPoint applies them in.
  Product4(p, v, k);
  if (!Invert4(k, inv)) return 0;
  float vw = (float)viewport[2], vh = (float)viewport[3];
  if (vw == 0.0f || vh == 0.0f) return 0;
  // Viewport coordinates to -1..1; with viewport (0, 0, 640, 480), x = 320, y = 240 and depth 0.5
  // become (0, 0, 0).
  float ndc[4] = {2.0f * (x - (float)viewport[0]) / vw - 1.0f, 2.0f * (y - (float)viewport[1]) / vh - 1.0f,
                  2.0f * depth - 1.0f, 1.0f};
  float w[4];
  Apply4(inv, ndc, w);
  // Perspective divide; a zero w has no point to give.
  if (w[3] == 0.0f) return 0;
  *outX = w[0] / w[3];
  *outY = w[1] / w[3];
  *outZ = w[2] / w[3];
  return 1;
}

int ProjectPoint(float x, float y, float z, float* outX, float* outY, float* outDepth,
                 const int32_t viewport[4], const float p[16], const float v[16]) {
  float in[4] = {x, y, z, 1.0f}, e[4], c[4];
  Apply4(v, in, e);
  Apply4(p, e, c);
  if (c[3] == 0.0f) return 0;
  float nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
  float vw = (float)viewport[2], vh = (float)viewport[3];
  *outX = (float)viewport[0] + (nx + 1.0f) * vw * 0.5f;
  *outY = vh - ((float)viewport[1] + (ny + 1.0f) * vh * 0.5f);
  *outDepth = (nz + 1.0f) * 0.5f;
  return 1;
}
