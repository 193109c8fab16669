// A slow rasterizer written straight from the formulas, the variant chosen at run time.
// The templated routines must match it bit for bit.
#pragma once
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/rasterizer.h"
#include "swr/shader_variants.h"

namespace ref {

struct Variant {
  bool tex, col, inten, z, blend;
  int count;  // interpolants
};
Variant VariantOf(const swr::ShaderVariant& v);

struct Clip {
  int32_t x0, y0, x1, y1, offset, mask;
};
// The clip rectangle and scanline filter r draws with.
inline Clip ClipOf(const swr::RasterizerTemplateShaderBase& r) {
  return {r.clipX0, r.clipY0, r.clipX1, r.clipY1, r.scanlineOffset, r.scanlineMask};
}

// One pixel from the values in affine slot order (slot 0 z, 1.. interpolants).
void Pixel(const Variant& v, const swr::RenderState& st, int32_t x, int32_t y,
           const int32_t* slots);
// count pixels; pixel j gets values + j * steps.
void Span(const Variant& v, const swr::RenderState& st, int32_t x, int32_t y,
          const int32_t* values, const int32_t* steps, int32_t count);
// A row from an affine left edge state (x, values) to right x, cut to [clipX0, clipX1).
void AffineRow(const Variant& v, const swr::RenderState& st, int32_t y, int32_t leftX,
               const int32_t* values, const int32_t* dx, int32_t rightX, int32_t clipX0,
               int32_t clipX1);
// The same from a perspective edge state (slot 0 1/w, 1 z, 2.. interpolants / w).
void PerspectiveRow(const Variant& v, const swr::RenderState& st, int32_t y, int32_t leftX,
                    const int32_t* values, const int32_t* dx, int32_t rightX, int32_t clipX0,
                    int32_t clipX1);
void Line(const Variant& v, const swr::RenderState& st, const Clip& c, const PipelineVertex& a,
          const PipelineVertex& b);
void Point(const Variant& v, const swr::RenderState& st, const Clip& c, const PipelineVertex& p);
struct TriangleOptions {
  bool perspective;
  int32_t affineMaxWidth, affineMaxHeight;
};
void Triangle(const Variant& v, const swr::RenderState& st, const Clip& c,
              const TriangleOptions& o, const PipelineVertex& a, const PipelineVertex& b,
              const PipelineVertex& cv);

int64_t FloorDiv(int64_t n, int64_t d);

}  // namespace ref
