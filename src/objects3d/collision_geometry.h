// Small single-precision geometry tests behind the engine's collision and picking
// queries. Vectors are three floats x, y, z; a triangle is three vectors in a row
// (nine floats); a polygon is n vectors, vertex i joined to vertex (i + 1) mod n; a
// segment or line is A then B (six floats). Flags are 1 / 0. Comparisons are exact unless a guard
// is named: 1e-7 for squared lengths before a division, 1e-8 for degenerate products of
// lengths.
#pragma once
#include <cstdint>

// out := a x b (out may alias neither a nor b).
void Cross3(const float a[3], const float b[3], float out[3]);
// Divides by the length when the squared length is above 1e-7; a shorter vector is
// left as it is.
void Normalize3(float v[3]);

// Sphere (centre g, radius r) against the plane through p with normal n: 1 cuts it,
// 2 wholly in front, 0 otherwise (touching from the front counts as 0). *dist gets the
// signed distance n.g - n.p.
int ClassifySphereToPlane(const float g[3], const float n[3], const float p[3], float r, float* dist);
// The sphere around p of squared radius r2 touches the axis-aligned box of half extents
// hx, hy, hz centred at the origin (touching counts).
int SphereTouchesBox(const float p[3], float r2, float hx, float hy, float hz);
// The oriented box g + l1 a1 + l2 a2 + l3 a3 (|li| <= 1) and the triangle p0 p1 p2
// overlap (separating axes; touching projections do not separate).
int BoxTouchesTriangle(const float g[3], const float a1[3], const float a2[3], const float a3[3],
                       const float p0[3], const float p1[3], const float p2[3]);
// The triangle reaches into the one-sided unbounded cone with apex v, unit axis a and
// half-angle cosine cosHalf.
int ConeTouchesTriangle(const float a[3], const float v[3], float cosHalf, const float tri[9]);
// The parameter t of the point p0 + t (p1 - p0) where the line meets the triangle (edges
// and vertices included); 0 for no hit, a parallel line, a degenerate triangle or a
// result that is not a finite number. t < 0 lies behind p0.
float IntersectRayTriangle(const float tri[9], const float p0[3], const float p1[3]);
// out := where the line AB meets the plane n.x + d = 0 (A when the line is parallel).
void IntersectLinePlane(float out[3], const float n[3], const float line[6], float d);
// Angle-sum test: q lies inside the polygon when the angles it sees the edges under add
// up to at least 0.99 turns. A vertex is outside; n < 1 is outside.
int PointInPolygon(const float q[3], const float poly[], int32_t n);
// The segment crosses the polygon's plane (spanned by its first three vertices) at a
// point inside it; an end on the plane does not count.
int SegmentTouchesPolygon(const float poly[], const float seg[6], int32_t n);
// out := the point of segment AB nearest to p (A for a segment shorter than 1e-8).
void ClosestPointOnSegment(float out[3], const float a[3], const float b[3], const float p[3]);
// Some edge of the polygon passes nearer than r to g (strictly).
int SphereTouchesEdges(const float g[3], const float poly[], int32_t n, float r);
// The sphere touches the triangle: its centre drops into the triangle within r of the
// plane, or an edge passes within r.
int SphereTouchesPolygon(const float tri[9], const float g[3], int32_t n, float r);

// A 64 x 64 grid of cells of 16 words; cell (x, y) starts at word ((x & 63) * 64 + (y & 63)) * 16.
enum { kGridSide = 64, kGridCellEntries = 16, kGridWords = kGridSide * kGridSide * kGridCellEntries };
// Enters value at the front of cell (x, y); the oldest of 16 entries is dropped.
void PushGridCell(uint32_t* grid, int32_t x, int32_t y, uint32_t value);
