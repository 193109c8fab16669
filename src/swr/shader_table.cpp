/*
 * Builds the shader tables from the shared row list: each row's interpolant count, its blend and
 * store triples of line, point and triangle routines, and the list of named variants.
 * BindShaderRow copies one triple and its row's count into a rasterizer.
 */
#include "swr/shader_table.h"

#include "swr/line_point_drawer.h"
#include "swr/shader_variants.h"
#include "swr/triangle_drawer.h"

namespace swr {

// Each count comes from the row traits. TexColInt gives 2 + 3 + 1 = 6, and White gives 0.
#define SWR_COUNT_FN(name, t, c, i) \
  uint32_t InterpolantCount_##name() { return Row##name::kCount; }
SWR_SHADER_ROWS(SWR_COUNT_FN)
#undef SWR_COUNT_FN

#define SWR_COUNT_ENTRY(name, t, c, i) InterpolantCount_##name,
const InterpolantCountFn InterpolantCountOfRow[kShaderRowCount] = {
    SWR_SHADER_ROWS(SWR_COUNT_ENTRY)};
#undef SWR_COUNT_ENTRY

#define SWR_TRIPLE(...)                                                                        \
  ShaderTriple {                                                                              \
    &RasterizerSubdivAffine::DrawLineT<__VA_ARGS__>,                                          \
        &RasterizerSubdivAffine::DrawPointT<__VA_ARGS__>,                                     \
        &RasterizerSubdivAffine::DrawTriangleT<__VA_ARGS__>                                   \
  }
// The depth triple comes first, matching the field order {z, noZ} of ShaderRowRoutines.
#define SWR_BLEND_ROW(name, t, c, i) \
  {SWR_TRIPLE(Shader<Row##name, true, true>), SWR_TRIPLE(Shader<Row##name, false, true>)},
#define SWR_STORE_ROW(name, t, c, i) \
  {SWR_TRIPLE(Shader<Row##name, true, false>), SWR_TRIPLE(Shader<Row##name, false, false>)},
// Both arrays are indexed by ShaderRow because SWR_SHADER_ROWS lists the rows in the enum's order.
const ShaderRowRoutines ShaderTableBlend[kShaderRowCount] = {SWR_SHADER_ROWS(SWR_BLEND_ROW)};
const ShaderRowRoutines ShaderTableStore[kShaderRowCount] = {SWR_SHADER_ROWS(SWR_STORE_ROW)};
#undef SWR_BLEND_ROW
#undef SWR_STORE_ROW

// The flags come from the stringized tokens: depth is true for Z (not NoZ), and blend is true for
// Blend (not Store).
#define SWR_VARIANT_ENTRY(name, depth, write, ...)                                      \
  {#name "_" #depth "_" #write, kRow##name, #depth[0] == 'Z', #write[0] == 'B',          \
   &SpanCore<__VA_ARGS__>, &PlotPixel<__VA_ARGS__>, &ClippedSpan<__VA_ARGS__>,           \
   &PerspectiveSpan<__VA_ARGS__>, SWR_TRIPLE(__VA_ARGS__)},
#define SWR_ROW_ENTRIES(name, t, c, i) SWR_ROW_VARIANTS(SWR_VARIANT_ENTRY, name)
const ShaderVariant kShaderVariants[kShaderVariantCount] = {SWR_SHADER_ROWS(SWR_ROW_ENTRIES)};
#undef SWR_ROW_ENTRIES
#undef SWR_VARIANT_ENTRY
#undef SWR_TRIPLE

void BindShaderRow(RasterizerSubdivAffine* r, int row, bool depth, bool blend) {
  // A row out of range returns early and leaves the routines already bound untouched.
  if (row < 0 || row >= kShaderRowCount) return;
  const ShaderRowRoutines& routines = blend ? ShaderTableBlend[row] : ShaderTableStore[row];
  const ShaderTriple& t = depth ? routines.z : routines.noZ;
  r->lineFn = t.line;
  r->pointFn = t.point;
  r->triangleFn = t.triangle;
  r->interpolantCount = InterpolantCountOfRow[row]();
}

}  // namespace swr
