// The 32 shader variants: 8 feature rows x {depth, no depth} x {blend callback, store}.
// The rendering context picks a row and binds one of its triples into the rasterizer.
#pragma once
#include <cstdint>

#include "swr/rasterizer.h"

namespace swr {

// Feature rows in table order.
enum ShaderRow : int {
  kRowTexColInt = 0,
  kRowTexCol,
  kRowTexInt,
  kRowTex,
  kRowColInt,
  kRowCol,
  kRowInt,
  kRowWhite,
  kShaderRowCount
};

struct ShaderTriple {
  RasterizerSubdivAffine::LineRoutine line;
  RasterizerSubdivAffine::PointRoutine point;
  RasterizerSubdivAffine::TriangleRoutine triangle;
};

// One row of a half: the depth-tested triple and the triple without depth.
struct ShaderRowRoutines {
  ShaderTriple z;
  ShaderTriple noZ;
};

// Pixels through the blend callback, and pixels stored directly.
extern const ShaderRowRoutines ShaderTableBlend[kShaderRowCount];
extern const ShaderRowRoutines ShaderTableStore[kShaderRowCount];

typedef uint32_t (*InterpolantCountFn)();
uint32_t InterpolantCount_TexColInt();
uint32_t InterpolantCount_TexCol();
uint32_t InterpolantCount_TexInt();
uint32_t InterpolantCount_Tex();
uint32_t InterpolantCount_ColInt();
uint32_t InterpolantCount_Col();
uint32_t InterpolantCount_Int();
uint32_t InterpolantCount_White();
extern const InterpolantCountFn InterpolantCountOfRow[kShaderRowCount];

// Binds row's triple (depth or not, blend half or store half) and its interpolant count.
void BindShaderRow(RasterizerSubdivAffine* r, int row, bool depth, bool blend);

}  // namespace swr
