#include "swr/shader_table.h"

namespace swr {

uint32_t InterpolantCount_TexColInt() { return 6; }
uint32_t InterpolantCount_TexCol() { return 5; }
uint32_t InterpolantCount_TexInt() { return 3; }
uint32_t InterpolantCount_Tex() { return 2; }
uint32_t InterpolantCount_ColInt() { return 4; }
uint32_t InterpolantCount_Col() { return 3; }
uint32_t InterpolantCount_Int() { return 1; }
uint32_t InterpolantCount_White() { return 0; }

const InterpolantCountFn InterpolantCountOfRow[kShaderRowCount] = {
    InterpolantCount_TexColInt, InterpolantCount_TexCol, InterpolantCount_TexInt,
    InterpolantCount_Tex,       InterpolantCount_ColInt, InterpolantCount_Col,
    InterpolantCount_Int,       InterpolantCount_White};

// Placeholder until the variants exist: every routine unbound, so draws do nothing.
const ShaderRowRoutines ShaderTableBlend[kShaderRowCount] = {};
const ShaderRowRoutines ShaderTableStore[kShaderRowCount] = {};

void BindShaderRow(RasterizerSubdivAffine* r, int row, bool depth, bool blend) {
  if (row < 0 || row >= kShaderRowCount) return;
  const ShaderRowRoutines& routines = blend ? ShaderTableBlend[row] : ShaderTableStore[row];
  const ShaderTriple& t = depth ? routines.z : routines.noZ;
  r->lineFn = t.line;
  r->pointFn = t.point;
  r->triangleFn = t.triangle;
  r->interpolantCount = InterpolantCountOfRow[row]();
}

}  // namespace swr
