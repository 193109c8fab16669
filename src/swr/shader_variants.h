// The 32 shader variants by name: every routine of a variant under the name
// <Role>_<Feat>_<Depth>_<Write>, and one list of all of them to loop over.
#pragma once
#include <cstdint>

#include "swr/clipped_span.h"
#include "swr/edge_setup.h"
#include "swr/perspective_span.h"
#include "swr/shader_table.h"
#include "swr/span_core.h"

namespace swr {

// The four variants of each row: depth, write mode. V(name, depth, write, Shader<...>).
#define SWR_ROW_VARIANTS(V, name)                   \
  V(name, Z, Blend, Shader<Row##name, true, true>)   \
  V(name, NoZ, Blend, Shader<Row##name, false, true>) \
  V(name, Z, Store, Shader<Row##name, true, false>)  \
  V(name, NoZ, Store, Shader<Row##name, false, false>)

#define SWR_VARIANT_ALIASES(name, depth, write, ...)                                         \
  inline constexpr auto SpanCore_##name##_##depth##_##write = &SpanCore<__VA_ARGS__>;           \
  inline constexpr auto PlotPixel_##name##_##depth##_##write = &PlotPixel<__VA_ARGS__>;         \
  inline constexpr auto ClippedSpan_##name##_##depth##_##write = &ClippedSpan<__VA_ARGS__>;     \
  inline constexpr auto PerspectiveSpan_##name##_##depth##_##write =                          \
      &PerspectiveSpan<__VA_ARGS__>;                                                           \
  inline constexpr auto EdgeInit_##name##_##depth##_##write = &EdgeInit<__VA_ARGS__>;           \
  inline constexpr auto EdgeInitPersp_##name##_##depth##_##write = &EdgeInitPersp<__VA_ARGS__>; \
  inline constexpr auto EdgeStep_##name##_##depth##_##write = &EdgeStep<__VA_ARGS__>;
#define SWR_ROW_ALIASES(name, t, c, i) SWR_ROW_VARIANTS(SWR_VARIANT_ALIASES, name)
SWR_SHADER_ROWS(SWR_ROW_ALIASES)
#undef SWR_ROW_ALIASES
#undef SWR_VARIANT_ALIASES

typedef void (*SpanCoreFn)(const RenderState&, int32_t, int32_t, const SpanValues&, const int32_t*,
                           int32_t);
typedef void (*PlotPixelFn)(const RenderState&, int32_t, int32_t, const SpanValues*);
typedef void (*ClippedSpanFn)(const RenderState&, const EdgeWalker*, const EdgeWalker*, int32_t,
                              int32_t);
typedef void (*PerspectiveSpanFn)(const RenderState&, const EdgeWalkerPersp*,
                                  const EdgeWalkerPersp*, int32_t, int32_t);

// One variant: its place in the table, its pixel routines and its bound triple (the edge
// routines are reached by their names above).
struct ShaderVariant {
  const char* name;  // "TexCol_Z_Store"
  int row;
  bool depth, blend;
  SpanCoreFn spanCore;
  PlotPixelFn plotPixel;
  ClippedSpanFn clippedSpan;
  PerspectiveSpanFn perspectiveSpan;
  ShaderTriple triple;
};

enum { kShaderVariantCount = 32 };
// Row by row, in the order Z_Blend, NoZ_Blend, Z_Store, NoZ_Store.
extern const ShaderVariant kShaderVariants[kShaderVariantCount];

}  // namespace swr
