/*
 * Single-precision vector helpers and intersection tests on plain float arrays, with no state
 * except the grid array a caller passes to PushGridCell. The tests build on one another.
 * SegmentTouchesPolygon finds where the segment crosses the plane through IntersectLinePlane, then
 * checks that point with PointInPolygon. SphereTouchesPolygon drops the centre onto the plane for
 * PointInPolygon and falls back to SphereTouchesEdges, which uses ClosestPointOnSegment.
 * BoxTouchesTriangle runs the separating-axis check Separates over thirteen axes, and
 * ConeTouchesTriangle tests vertices, edges and then the face.
 */
#include "objects3d/collision_geometry.h"

#include <cmath>
#include <cstring>

static inline float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static inline void Sub3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

void Cross3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalize3(float v[3]) {
  float s = Dot3(v, v);
  // Written as a negated comparison so a NaN squared length also leaves v unchanged.
  if (!((double)s > 1e-7)) return;
  float l = sqrtf(s);
  if (l == 0.0f) return;
  v[0] /= l;
  v[1] /= l;
  v[2] /= l;
}

int ClassifySphereToPlane(const float g[3], const float n[3], const float p[3], float r, float* dist) {
  float d = Dot3(n, g) - Dot3(n, p);
  if (dist) *dist = d;
  // Example with n = (0,0,1), p at the origin and r = 2: g at z = 1 gives 1, z = 3 gives 2, z = -3
  // gives 0, and z = 2 exactly also gives 0.
  if (fabsf(d) < r) return 1;
  return d > r ? 2 : 0;
}

// How far p lies outside the slab [-h, h]; p = 5 with h = 2 gives 3, and any p inside gives 0.
static inline float Excess(float p, float h) { return p < -h ? p + h : p > h ? p - h : 0.0f; }

int SphereTouchesBox(const float p[3], float r2, float hx, float hy, float hz) {
  float ex = Excess(p[0], hx), ey = Excess(p[1], hy), ez = Excess(p[2], hz);
  // Compares squared distance to the box with r2, so no square root is needed.
  return ex * ex + ey * ey + ez * ez <= r2;
}

// True when axis l separates the box from the triangle.
static bool Separates(const float l[3], const float g[3], const float a1[3], const float a2[3],
                      const float a3[3], const float p0[3], const float p1[3], const float p2[3]) {
  // r is the box's half-width projected on l and c its centre's projection; the test is strict, so
  // touching intervals never separate. A zero axis (from parallel edges) gives r = 0 and all
  // projections 0, so it never separates.
  float r = fabsf(Dot3(l, a1)) + fabsf(Dot3(l, a2)) + fabsf(Dot3(l, a3));
  float c = Dot3(l, g);
  float q0 = Dot3(l, p0), q1 = Dot3(l, p1), q2 = Dot3(l, p2);
  float lo = fminf(q0, fminf(q1, q2)), hi = fmaxf(q0, fmaxf(q1, q2));
  return hi < c - r || lo > c + r;
}

int BoxTouchesTriangle(const float g[3], const float a1[3], const float a2[3], const float a3[3],
                       const float p0[3], const float p1[3], const float p2[3]) {
  // The 13 axes are the three box axes, the triangle's normal, and the nine cross products of box
  // axes with triangle edges; overlap needs every one of them to fail to separate.
  const float* axes[3] = {a1, a2, a3};
  for (const float* a : axes)
    if (Separates(a, g, a1, a2, a3, p0, p1, p2)) return 0;
  float e[3][3], n[3];
  Sub3(p1, p0, e[0]);
  Sub3(p2, p1, e[1]);
  Sub3(p0, p2, e[2]);
  float e02[3];
  Sub3(p2, p0, e02);
  Cross3(e[0], e02, n);
  if (Separates(n, g, a1, a2, a3, p0, p1, p2)) return 0;
  for (const float* a : axes)
    for (int j = 0; j < 3; j++) {
      float l[3];
      Cross3(a, e[j], l);
      if (Separates(l, g, a1, a2, a3, p0, p1, p2)) return 0;
    }
  return 1;
}

int ConeTouchesTriangle(const float a[3], const float v[3], float cosHalf, const float tri[9]) {
  const float* p0 = tri;
  float c2 = cosHalf * cosHalf;
  float d[3][3], e0[3], e1[3], e10[3];
  Sub3(p0, v, d[0]);
  Sub3(tri + 3, p0, e0);
  Sub3(tri + 6, p0, e1);
  Sub3(e1, e0, e10);
  for (int k = 0; k < 3; k++) {
    d[1][k] = d[0][k] + e0[k];
    d[2][k] = d[0][k] + e1[k];
  }
  float h[3], t[3] = {0, 0, 0};
  int mask = 0;
  for (int k = 0; k < 3; k++) {
    // h is each vertex's height along the axis; with h >= 0, t >= 0 means its angle to the axis is
    // within the half-angle, so a vertex inside the cone decides at once. mask marks vertices on
    // or in front of the apex plane.
    h[k] = Dot3(a, d[k]);
    if (h[k] >= 0.0f) {
      t[k] = h[k] * h[k] - c2 * Dot3(d[k], d[k]);
      if (t[k] >= 0.0f) return 1;
      mask |= 1 << k;
    }
  }
  struct Edge {
    int i, j;
    const float* e;
  };
  const Edge edges[3] = {{0, 1, e0}, {0, 2, e1}, {1, 2, e10}};
  for (const Edge& ed : edges) {
    int bi = 1 << ed.i, bj = 1 << ed.j;
    if (!(mask & (bi | bj))) continue;
    // Along an edge from vertex i, the cone's excess is t_i + 2 s c1 + s^2 cc2 in the edge
    // parameter s; with cc2 < 0 it peaks at s = -c1/cc2, and c1^2 >= t_i cc2 says that peak is not
    // negative. The branches check the peak lies on the edge and, when a vertex is behind, at
    // non-negative height.
    float g = h[ed.j] - h[ed.i];
    float cc2 = g * g - c2 * Dot3(ed.e, ed.e);
    if (!(cc2 < 0.0f)) continue;
    float hi = h[ed.i];
    float c1 = g * hi - c2 * Dot3(ed.e, d[ed.i]);
    if ((mask & bi) && (mask & bj)) {
      if (c1 >= 0.0f && c1 <= -cc2 && c1 * c1 >= t[ed.i] * cc2) return 1;
    } else if (mask & bi) {
      if (c1 >= 0.0f && cc2 * hi <= c1 * g && c1 * c1 >= t[ed.i] * cc2) return 1;
    } else if (c1 <= -cc2 && cc2 * hi <= c1 * g) {
      // t was left 0 for a vertex behind the apex plane, so its excess is computed here.
      float ti = hi * hi - c2 * Dot3(d[ed.i], d[ed.i]);
      if (c1 * c1 >= ti * cc2) return 1;
    }
  }
  // With every vertex behind the apex plane, the face cannot reach into the one-sided cone.
  if (mask == 0) return 0;
  float n[3], u[3], w[3];
  Cross3(e0, e1, n);
  float nA = Dot3(n, a), nD = Dot3(n, d[0]);
  // u is the offset from p0 to where the axis meets the triangle's plane, scaled by nA; dotting n
  // x u with the edges gives that point's barycentric bounds scaled by nA |n|^2, whose directions
  // flip with nA's sign.
  for (int k = 0; k < 3; k++) u[k] = nD * a[k] - nA * d[0][k];
  Cross3(n, u, w);
  float w0 = Dot3(w, e0), w1 = Dot3(w, e1), nn = nA * Dot3(n, n);
  if (nA >= 0.0f) return w0 <= 0.0f && w1 >= 0.0f && w1 - w0 <= nn;
  return w0 >= 0.0f && w1 <= 0.0f && w1 - w0 >= nn;
}

float IntersectRayTriangle(const float tri[9], const float p0[3], const float p1[3]) {
  const float* q0 = tri;
  float e1[3], e2[3], n[3], dir[3], w0[3];
  Sub3(tri + 3, q0, e1);
  Sub3(tri + 6, q0, e2);
  Cross3(e1, e2, n);
  if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) return 0.0f;
  Sub3(p1, p0, dir);
  float den = Dot3(dir, n);
  if (den == 0.0f) return 0.0f;
  Sub3(p0, q0, w0);
  // Plane hit parameter; example: triangle (0,0,0) (1,0,0) (0,1,0), p0 (0.2,0.2,1), p1 (0.2,0.2,0)
  // gives den = -1, t = 1, then s = u = 0.2 with s + u <= 1, so 1 is returned.
  float t = -Dot3(w0, n) / den;
  if (!std::isfinite(t)) return 0.0f;
  float w[3];
  for (int k = 0; k < 3; k++) w[k] = p0[k] + t * dir[k] - q0[k];
  float uu = Dot3(e1, e1), uv = Dot3(e1, e2), vv = Dot3(e2, e2);
  float wu = Dot3(w, e1), wv = Dot3(w, e2);
  float k = uv * uv - uu * vv;
  if (k == 0.0f) return 0.0f;  // sliver too thin for float: no usable parameters
  float s = (uv * wv - vv * wu) / k;
  if (!(s >= 0.0f && s <= 1.0f)) return 0.0f;  // also refuses NaN
  float u = (uv * wu - uu * wv) / k;
  if (!(u >= 0.0f) || s + u > 1.0f) return 0.0f;
  // A hit exactly at p0 yields t = 0 and so reads as no hit.
  return t;
}

void IntersectLinePlane(float out[3], const float n[3], const float line[6], float d) {
  const float* a = line;
  float u[3];
  Sub3(line + 3, a, u);
  // With u normalised, t is a distance along the line measured from A.
  Normalize3(u);
  float nu = Dot3(n, u);
  if (nu == 0.0f) {
    memcpy(out, a, 3 * sizeof(float));
    return;
  }
  float t = -(Dot3(n, a) + d) / nu;
  for (int k = 0; k < 3; k++) out[k] = a[k] + t * u[k];
}

static float GuardedLength(const float v[3]) {
  float s = Dot3(v, v);
  // Short vectors count as length 0, so a polygon vertex at q drops its two edges from the angle
  // sum.
  return (double)s > 1e-7 ? sqrtf(s) : 0.0f;
}

int PointInPolygon(const float q[3], const float poly[], int32_t n) {
  if (n < 1) return 0;
  float sum = 0.0f;
  for (int32_t i = 0; i < n; i++) {
    const float* vi = poly + 3 * i;
    const float* vj = poly + 3 * ((i + 1) % n);
    float a[3], b[3];
    Sub3(vi, q, a);
    Sub3(vj, q, b);
    float la = GuardedLength(a), lb = GuardedLength(b);
    float lab = la * lb;
    // An edge with an end at q adds no angle.
    if ((double)lab <= 1e-8) continue;
    // Rounding may carry the quotient past +-1 (a point on an edge); held to acos's range.
    float c = Dot3(a, b) / lab;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    sum += acosf(c);
  }
  return sum >= 6.2203536f;
}

int SegmentTouchesPolygon(const float poly[], const float seg[6], int32_t n) {
  if (n < 3) return 0;
  float e1[3], e2[3], nrm[3];
  Sub3(poly + 6, poly, e2);
  Sub3(poly + 3, poly, e1);
  Cross3(e2, e1, nrm);
  Normalize3(nrm);
  float d = -Dot3(nrm, poly);
  // The product of the ends' signed distances is negative only when they lie strictly on opposite
  // sides; the normal's orientation does not matter here.
  if ((Dot3(nrm, seg) + d) * (Dot3(nrm, seg + 3) + d) >= 0.0f) return 0;
  float x[3];
  IntersectLinePlane(x, nrm, seg, d);
  return PointInPolygon(x, poly, n);
}

void ClosestPointOnSegment(float out[3], const float a[3], const float b[3], const float p[3]) {
  float u[3], ap[3];
  Sub3(b, a, u);
  float l = sqrtf(Dot3(u, u));
  if ((double)l < 1e-8) {
    memcpy(out, a, 3 * sizeof(float));
    return;
  }
  Normalize3(u);
  Sub3(p, a, ap);
  // s is the projection of p along the unit direction, clamped to [0, l]; a = (0,0,0), b =
  // (4,0,0), p = (5,3,0) gives s = 5, hence b.
  float s = Dot3(u, ap);
  if (s <= 0.0f) {
    memcpy(out, a, 3 * sizeof(float));
  } else if (s >= l) {
    memcpy(out, b, 3 * sizeof(float));
  } else {
    for (int k = 0; k < 3; k++) out[k] = a[k] + s * u[k];
  }
}

int SphereTouchesEdges(const float g[3], const float poly[], int32_t n, float r) {
  if (n < 1) return 0;
  for (int32_t i = 0; i < n; i++) {
    float q[3], d[3];
    ClosestPointOnSegment(q, poly + 3 * i, poly + 3 * ((i + 1) % n), g);
    Sub3(g, q, d);
    if (sqrtf(Dot3(d, d)) < r) return 1;
  }
  return 0;
}

int SphereTouchesPolygon(const float tri[9], const float g[3], int32_t n, float r) {
  (void)n;  // always a triangle
  float e1[3], e2[3], nrm[3];
  Sub3(tri + 6, tri, e2);
  Sub3(tri + 3, tri, e1);
  Cross3(e2, e1, nrm);
  Normalize3(nrm);
  float dist = Dot3(nrm, g) - Dot3(nrm, tri);
  // The negated comparison also rejects a NaN distance; the sphere must cut the plane.
  if (!(r > fabsf(dist))) return 0;
  // The centre dropped onto the plane along the normal.
  float q[3] = {g[0] - nrm[0] * dist, g[1] - nrm[1] * dist, g[2] - nrm[2] * dist};
  if (PointInPolygon(q, tri, 3)) return 1;
  return SphereTouchesEdges(g, tri, 3, r);
}

void PushGridCell(uint32_t* grid, int32_t x, int32_t y, uint32_t value) {
  // Masking wraps x and y into 0..63, negatives too (x = -1 lands in column 63).
  uint32_t* cell = grid + (((uint32_t)x & 63u) * 64u + ((uint32_t)y & 63u)) * 16u;
  // memmove, since the source and destination overlap when the 15 older entries shift back by one.
  memmove(cell + 1, cell, 15 * sizeof(uint32_t));
  cell[0] = value;
}
