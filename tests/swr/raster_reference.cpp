/*
 * Models the software rasterizer in plain integer arithmetic so its output can be checked pixel
 * for pixel. Positions are in sixteenths of a pixel and slot values in 16.16 fixed point; Wrap
 * cuts intermediates to 32 bits. Triangle sorts the vertices, derives a gradient per slot and
 * walks three edges row by row, handing each row to AffineRow or PerspectiveRow. Those rows go
 * through Span, which steps the slots and calls Pixel. Line and Point call Pixel directly, and
 * Pixel applies the variant's depth test, texture, colour, intensity and blending.
 */
#include "raster_reference.h"

#include <algorithm>

namespace ref {

namespace {

// Keeps the low 32 bits as a signed value: 2^32 + 5 gives 5, and 2^32 - 1 gives -1.
int32_t Wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
// Computes 2^30 divided by floor(x / 4), about 2^32 / x. x = 65536 gives 65536; x = -5 floors to
// -2 and gives -536870912; x from 0 to 3 gives -1.
int32_t Recip(int32_t x) {
  int32_t s = (int32_t)((int64_t)x / 4 - (x < 0 && x % 4 != 0 ? 1 : 0));  // floor(x / 4)
  if (s == 0) return -1;
  return (int32_t)(0x40000000LL / s);
}
// A 16.16 product, floored and then wrapped: 3.0 (196608) times 0.5 (32768) gives 98304, which is
// 1.5.
int32_t Fix(int32_t a, int32_t b) { return Wrap(FloorDiv((int64_t)a * b, 65536)); }

}  // namespace

// Rounds toward minus infinity where / truncates: -7 / 2 gives -4, 7 / -2 gives -4, and -8 / 2
// gives -4. d must be nonzero.
int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

// The row picks texture (rows 0-3), colour (rows 0, 1, 4, 5) and intensity (even rows). count is
// the number of slots after depth: 2 for texture, 3 for colour, 1 for intensity, so row 0 has 6
// and row 7 has none.
Variant VariantOf(const swr::ShaderVariant& s) {
  static const bool kTex[8] = {1, 1, 1, 1, 0, 0, 0, 0}, kCol[8] = {1, 1, 0, 0, 1, 1, 0, 0},
                    kInt[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  Variant v;
  v.tex = kTex[s.row];
  v.col = kCol[s.row];
  v.inten = kInt[s.row];
  v.z = s.depth;
  v.blend = s.blend;
  v.count = 2 * v.tex + 3 * v.col + v.inten;
  return v;
}

void Pixel(const Variant& v, const swr::RenderState& st, int32_t x, int32_t y,
           const int32_t* s) {
  // s holds depth in slot 0, then u and v, then r, g, b, then intensity, as far as the variant has
  // them. A pixel is dropped when the stored depth is below the new one, so smaller depth wins.
  // Depth is written before the colour key is checked.
  int64_t index = x + (int64_t)st.pitch * y;
  if (v.z) {
    int32_t nz = (int32_t)FloorDiv(s[0], 65536);
    if (st.zBuffer[index] < nz) return;
    st.zBuffer[index] = (int16_t)nz;
  }
  int slot = 1;
  uint32_t t = 0;
  if (v.tex) {
    // Only the fractional part of u and v is kept, so the texture repeats, and v counts up from
    // the last row. With a 64x64 texture, u = 32768 and v = 0 read column 32 of row 63.
    uint32_t u = (uint32_t)s[slot++] % 65536, vv = (uint32_t)s[slot++] % 65536;
    uint64_t column = (uint64_t)st.textureWidth * u / 65536;
    uint64_t row = st.textureHeight - 1 - (uint64_t)st.textureHeight * vv / 65536;
    t = st.texturePixels[row * st.textureWidth + column];
    if (st.colourKeyEnable && t == st.colourKey) return;
  }
  uint32_t r = 0, g = 0, b = 0;
  if (v.col) {
    r = (uint32_t)s[slot];
    g = (uint32_t)s[slot + 1];
    b = (uint32_t)s[slot + 2];
    slot += 3;
  }
  uint32_t level = 0;
  if (v.inten) level = (uint32_t)std::clamp((int32_t)FloorDiv(s[slot], 65536), 0, 255);
  uint32_t colour;
  if (v.tex && !v.col) {
    colour = t;  // Tex and TexInt: the texel, intensity ignored
  } else if (v.tex) {
    // Widens the texel's fields to 8 bits and keeps each product with a 16.16 colour to 32 bits.
    // Without intensity, colour 65536 with full red gives 248 * 65536 / 2^19 = 31.
    uint32_t r8 = (t / 2048) * 8, g8 = (t / 32) % 64 * 4, b8 = t % 32 * 8;
    uint32_t rr = (uint32_t)((uint64_t)r * r8 % 0x100000000ULL),
             gg = (uint32_t)((uint64_t)g * g8 % 0x100000000ULL),
             bb = (uint32_t)((uint64_t)b * b8 % 0x100000000ULL);
    uint32_t R, G, B;
    if (v.inten) {
      R = (uint32_t)((uint64_t)level * (rr / 65536) % 0x100000000ULL) / 2048;
      G = (uint32_t)((uint64_t)level * (gg / 65536) % 0x100000000ULL) / 1024;
      B = (uint32_t)((uint64_t)level * (bb / 65536) % 0x100000000ULL) / 2048;
    } else {
      R = rr / (1u << 19);
      G = gg / (1u << 18);
      B = bb / (1u << 19);
    }
    colour = R * 2048 + G * 32 + B;
  } else if (v.col) {
    // Maps a 16.16 colour to 0..255: 65536 gives 255, so without intensity R = 31 and G = 63.
    auto scale = [](uint32_t c) { return (uint32_t)Wrap(FloorDiv(Wrap((int64_t)c * 255), 65536)); };
    uint32_t R, G, B;
    if (v.inten) {
      R = (uint32_t)Wrap((int64_t)level * (int32_t)scale(r)) / 2048;
      G = (uint32_t)Wrap((int64_t)level * (int32_t)scale(g)) / 1024;
      B = (uint32_t)Wrap((int64_t)level * (int32_t)scale(b)) / 2048;
    } else {
      R = scale(r) / 8;
      G = scale(g) / 4;
      B = scale(b) / 8;
    }
    colour = R * 2048 + G * 32 + B;
  } else if (v.inten) {
    // Grey from the level alone: level 255 gives 65025, and 31 * 2048 + 63 * 32 + 31 = 0xFFFF.
    colour = level * 255 / 2048 * 2048 + level * 255 / 1024 * 32 + level * 255 / 2048;
  } else {
    colour = 0xFFFF;
  }
  uint16_t* dst = st.colourBuffer + index;
  // Tex and TexInt variants always store the texel; only the other variants go through the blend
  // callback.
  if (v.blend && !(v.tex && !v.col))
    st.blendCallback(dst, (uint16_t)colour);
  else
    *dst = (uint16_t)colour;
}

void Span(const Variant& v, const swr::RenderState& st, int32_t x, int32_t y,
          const int32_t* values, const int32_t* steps, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    int32_t s[9] = {};
    // Depth is stepped only when the variant tests it; each value is wrapped to 32 bits after
    // adding j steps.
    for (int k = v.z ? 0 : 1; k <= v.count; ++k) s[k] = Wrap(values[k] + (int64_t)j * steps[k]);
    Pixel(v, st, x + j, y, s);
  }
}

void AffineRow(const Variant& v, const swr::RenderState& st, int32_t y, int32_t leftX,
               const int32_t* values, const int32_t* dx, int32_t rightX, int32_t clipX0,
               int32_t clipX1) {
  // Columns run from leftX up to but not including rightX, cut to the clip columns; the start
  // values advance by the skipped columns.
  int32_t start = std::max(leftX, clipX0), end = std::min(rightX, clipX1);
  if (end <= start) return;
  int32_t s[9] = {};
  for (int k = v.z ? 0 : 1; k <= v.count; ++k)
    s[k] = Wrap(values[k] + (int64_t)dx[k] * (start - leftX));
  Span(v, st, start, y, s, dx, end - start);
}

// Rows arrive here with 1/w in slot 0, depth in slot 1 and each interpolant times 1/w from slot 2.
// Exact values are recovered at the ends of each 24-pixel run and stepped linearly between them,
// and Span receives depth first, then the plain interpolants.
void PerspectiveRow(const Variant& v, const swr::RenderState& st, int32_t y, int32_t leftX,
                    const int32_t* values, const int32_t* dx, int32_t rightX, int32_t clipX0,
                    int32_t clipX1) {
  int32_t start = std::max(leftX, clipX0), end = std::min(rightX, clipX1);
  if (end <= start) return;
  bool white = v.count == 0;
  int64_t skip = start - leftX;
  // Exact slots at column start + d.
  auto at = [&](int k, int64_t d) { return Wrap(values[k] + (int64_t)dx[k] * (skip + d)); };
  // Multiplying by the reciprocal of the interpolated 1/w undoes the division by w.
  auto corrected = [&](int k, int64_t d) { return Fix(at(2 + k, d), Recip(at(0, d))); };
  int32_t count = end - start, done = 0;
  while (count - done > 23) {
    int32_t s[9] = {}, steps[9] = {};
    if (v.z) {
      s[0] = at(1, done);
      // Integer division truncates toward zero, so 24 steps can fall short of the run's end value
      // by up to 23.
      steps[0] = Wrap(at(1, done + 24) - (int64_t)s[0]) / 24;
    }
    for (int k = 0; k < v.count; ++k) {
      s[1 + k] = corrected(k, done);
      steps[1 + k] = Wrap((int64_t)corrected(k, done + 24) - s[1 + k]) / 24;
    }
    Span(v, st, start + done, y, s, steps, 24);
    done += 24;
  }
  int32_t tail = count - done;
  if (tail > 0) {
    // A short tail scales by 65536 / tail through Fix instead of dividing: tail 5 gives 13107,
    // just under 1/5.
    int32_t t = (int32_t)(65536 / tail);
    int32_t s[9] = {}, steps[9] = {};
    if (v.z) {
      s[0] = at(1, done);
      steps[0] = Fix(Wrap((int64_t)tail * dx[1]), t);
    }
    for (int k = 0; k < v.count && !white; ++k) {
      s[1 + k] = corrected(k, done);
      steps[1 + k] = Fix(Wrap((int64_t)corrected(k, done + tail) - s[1 + k]), t);
    }
    Span(v, st, start + done, y, s, steps, tail);
  }
}

namespace {

// A half-open clip box plus a row filter: with mask 1 and offset 0 only even rows pass; with
// offset 1 only odd rows pass.
bool Visible(const Clip& c, int32_t x, int32_t y) {
  return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 &&
         (((uint32_t)y + (uint32_t)c.offset) & (uint32_t)c.mask) == 0;
}

// Slot 0 is depth and slot k is interpolant k - 1, the layout Pixel expects.
int32_t SlotOf(const PipelineVertex& p, int k) { return k == 0 ? p.z : p.interpolants[k - 1]; }

}  // namespace

// Steps one pixel along the longer axis, from the pixel after a's up to b's, so a's own pixel is
// never drawn and a line within one pixel draws nothing. From (0,0) to (3,1) it draws (1,0), (2,0)
// and (3,1), since the minor coordinate is floor(k * dy / n); the slots are interpolated the same
// way.
void Line(const Variant& v, const swr::RenderState& st, const Clip& c, const PipelineVertex& a,
          const PipelineVertex& b) {
  int64_t xa = FloorDiv(a.x, 16), ya = FloorDiv(a.y, 16), xb = FloorDiv(b.x, 16),
          yb = FloorDiv(b.y, 16);
  int64_t dx = xb - xa, dy = yb - ya;
  if (dx == 0 && dy == 0) return;
  bool xMajor = std::llabs(dx) > std::llabs(dy);
  int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
  for (int64_t k = 1; k <= n; ++k) {
    int64_t x, y;
    if (xMajor) {
      x = xa + (dx > 0 ? k : -k);
      y = ya + FloorDiv(k * dy, n);
    } else {
      y = ya + (dy > 0 ? k : -k);
      x = xa + FloorDiv(k * dx, n);
    }
    if (!Visible(c, (int32_t)x, (int32_t)y)) continue;
    int32_t s[9] = {};
    for (int j = v.z ? 0 : 1; j <= v.count; ++j) {
      int64_t diff = Wrap((int64_t)SlotOf(b, j) - SlotOf(a, j));
      s[j] = Wrap(SlotOf(a, j) + FloorDiv(k * diff, n));
    }
    Pixel(v, st, (int32_t)x, (int32_t)y, s);
  }
}

// Draws one pixel at the floored position, with the vertex's slots unchanged.
void Point(const Variant& v, const swr::RenderState& st, const Clip& c, const PipelineVertex& p) {
  int32_t x = (int32_t)FloorDiv(p.x, 16), y = (int32_t)FloorDiv(p.y, 16);
  if (!Visible(c, x, y)) return;
  int32_t s[9] = {};
  for (int j = v.z ? 0 : 1; j <= v.count; ++j) s[j] = SlotOf(p, j);
  Pixel(v, st, x, y, s);
}

namespace {

// Gradient of a slot: floor(D * m / 2^28), cut to 32 bits.
void Gradient(int64_t dx1, int64_t dx2, int64_t dy1, int64_t dy2, int64_t m, int32_t qa,
              int32_t qb, int32_t qc, int32_t* gx, int32_t* gy) {
  // The differences follow the edge vectors in Triangle (a - b, c - a), so the cross products
  // below match its area.
  int64_t dq1 = Wrap((int64_t)qa - qb), dq2 = Wrap((int64_t)qc - qa);
  // Bits 28..59 of the product are all the result keeps, and they depend only on the
  // low 64 bits of each factor: wrapping 64-bit arithmetic gives them on every target.
  uint64_t Dx = (uint64_t)dy1 * (uint64_t)dq2 - (uint64_t)dq1 * (uint64_t)dy2;
  uint64_t Dy = (uint64_t)dq1 * (uint64_t)dx2 - (uint64_t)dq2 * (uint64_t)dx1;
  // m is minus Recip(area), about -2^32 / area, so the result is about -16 * D / area. That is a
  // change per whole pixel, because positions are in sixteenths.
  auto cut = [&](uint64_t d) { return (int32_t)(uint32_t)((d * (uint64_t)m) >> 28); };
  *gx = cut(Dx);
  *gy = cut(Dy);
}

// One edge from p down to q. firstRow is the first pixel row at or below p.y, and rows counts the
// rows above q.y: p.y 20 and q.y 64 give rows 2 and 3.
struct RefEdge {
  const PipelineVertex* p;
  const PipelineVertex* q;
  int32_t firstRow, rows;
  // Column of the edge on row r (the first column at or right of it).
  int64_t ColumnAt(int64_t r) const {
    // Adding 16 * dy - 1 turns the floor into a ceiling of the edge's x at the top of row r. From
    // (0,0) to (32,32), row 1 gives 1023 / 512, which is column 1. dy must be positive.
    int64_t dx = (int64_t)q->x - p->x, dy = (int64_t)q->y - p->y;
    return FloorDiv(16 * r * dx + dy * (p->x + 16) - 1 - (int64_t)p->y * dx, 16 * dy);
  }
};

RefEdge MakeEdge(const PipelineVertex* p, const PipelineVertex* q) {
  RefEdge e{p, q, (int32_t)FloorDiv(p->y + 15LL, 16), 0};
  e.rows = (int32_t)FloorDiv(q->y + 15LL, 16) - e.firstRow;
  return e;
}

}  // namespace

void Triangle(const Variant& v, const swr::RenderState& st, const Clip& c,
              const TriangleOptions& o, const PipelineVertex& a, const PipelineVertex& b,
              const PipelineVertex& cv) {
  int32_t minX = (int32_t)FloorDiv(std::min({a.x, b.x, cv.x}), 16);
  int32_t maxX = (int32_t)FloorDiv(std::max({a.x, b.x, cv.x}), 16);
  int32_t minY = (int32_t)FloorDiv(std::min({a.y, b.y, cv.y}), 16);
  int32_t maxY = (int32_t)FloorDiv(std::max({a.y, b.y, cv.y}), 16);
  if (minX >= c.x1 || minY >= c.y1 || maxX < c.x0 || maxY < c.y0) return;
  int64_t dx1 = (int64_t)a.x - b.x, dx2 = (int64_t)cv.x - a.x, dy1 = (int64_t)a.y - b.y,
          dy2 = (int64_t)cv.y - a.y;
  int64_t area = dx1 * dy2 - dx2 * dy1;
  // area is the cross product in squared sixteenths. An area of 15 or less draws nothing, and that
  // includes every triangle wound the other way.
  if (area <= 15) return;
  bool white = v.count == 0;
  int64_t m = -(int64_t)Recip((int32_t)area);
  // Sort by y with the drawer's tie rules.
  const PipelineVertex *top, *mid, *bot;
  // Strict comparisons settle ties: when a.y equals b.y and both are below cv.y, b becomes top and
  // a becomes mid.
  if (a.y < b.y && a.y < cv.y)
    top = &a, mid = b.y < cv.y ? &b : &cv, bot = b.y < cv.y ? &cv : &b;
  else if (a.y < b.y)
    top = &cv, mid = &a, bot = &b;
  else if (b.y < cv.y)
    top = &b, mid = a.y < cv.y ? &a : &cv, bot = a.y < cv.y ? &cv : &a;
  else
    top = &cv, mid = &b, bot = &a;
  // True when mid follows top in the cyclic order a, b, cv; the short edges then lie on the left.
  bool middleLeft = (top == &a && mid == &b) || (top == &b && mid == &cv) ||
                    (top == &cv && mid == &a);
  // Perspective correction applies only when the bounding box exceeds the affine limits, so
  // smaller triangles take the affine path even with perspective on.
  bool persp = o.perspective && (maxX - minX > o.affineMaxWidth || maxY - minY > o.affineMaxHeight);

  // Per-vertex slot values of the chosen path and their gradients.
  const PipelineVertex* vs[3] = {&a, &b, &cv};
  // Perspective layout is 1/w, depth, then interpolants times 1/w; affine layout is depth, then
  // interpolants. White variants carry no 1/w.
  int slots = persp ? 10 : 9;
  int32_t val[3][10] = {}, gx[10] = {}, gy[10] = {};
  bool used[10] = {};
  for (int i = 0; i < 3; ++i) {
    int32_t r = white ? 0 : Recip(vs[i]->w);
    if (persp) {
      if (!white) val[i][0] = r, used[0] = true;
      if (v.z) val[i][1] = vs[i]->z, used[1] = true;
      for (int k = 0; k < v.count; ++k) val[i][2 + k] = Fix(vs[i]->interpolants[k], r), used[2 + k] = true;
    } else {
      if (v.z) val[i][0] = vs[i]->z, used[0] = true;
      for (int k = 0; k < v.count; ++k) val[i][1 + k] = vs[i]->interpolants[k], used[1 + k] = true;
    }
  }
  for (int k = 0; k < slots; ++k)
    if (used[k]) Gradient(dx1, dx2, dy1, dy2, m, val[0][k], val[1][k], val[2][k], &gx[k], &gy[k]);
  auto vertexIndex = [&](const PipelineVertex* p) { return p == &a ? 0 : p == &b ? 1 : 2; };

  RefEdge upper = MakeEdge(top, mid), lng = MakeEdge(top, bot), lower = MakeEdge(mid, bot);
  auto drawRow = [&](const RefEdge& left, const RefEdge& right, int32_t r) {
    // The same row filter as Visible, applied before any work on the row.
    if (!(r >= c.y0 && r < c.y1 && (((uint32_t)r + (uint32_t)c.offset) & (uint32_t)c.mask) == 0))
      return;
    // Left edge state on row r, closed form: first-row value plus whole-row and column terms.
    int64_t x0 = left.ColumnAt(left.firstRow), xr = left.ColumnAt(r), xRight = right.ColumnAt(r);
    // Offsets in sixteenths from the edge's first vertex to the first row's start pixel; the
    // gradient products are shifted down 4 bits to whole units.
    int32_t ox = Wrap(16 * x0 - left.p->x), oy = Wrap(16 * (int64_t)left.firstRow - left.p->y);
    int pi = vertexIndex(left.p);
    int32_t values[10] = {};
    for (int k = 0; k < slots; ++k) {
      if (!used[k]) continue;
      int64_t first = (int64_t)val[pi][k] + (Wrap((int64_t)gx[k] * ox) >> 4) +
                      (Wrap((int64_t)gy[k] * oy) >> 4);
      // Each row's values come in closed form from the first row instead of by stepping, so no
      // rounding builds up down the edge.
      values[k] = Wrap(first + (int64_t)gy[k] * (r - left.firstRow) + (int64_t)gx[k] * (xr - x0));
    }
    if (persp)
      PerspectiveRow(v, st, r, (int32_t)xr, values, gx, (int32_t)xRight, c.x0, c.x1);
    else
      AffineRow(v, st, r, (int32_t)xr, values, gx, (int32_t)xRight, c.x0, c.x1);
  };
  // The lower edge starts exactly where the upper edge stops, since both use ceil(mid.y / 16), so
  // no row is drawn twice.
  for (int32_t r = upper.firstRow; r < upper.firstRow + upper.rows; ++r)
    middleLeft ? drawRow(upper, lng, r) : drawRow(lng, upper, r);
  for (int32_t r = lower.firstRow; r < lower.firstRow + lower.rows; ++r)
    middleLeft ? drawRow(lower, lng, r) : drawRow(lng, lower, r);
}

}  // namespace ref
