/*
 * Sets the rasterizer's clip rectangle and forwards each draw to the member routine currently
 * bound into the object by the shader table. A draw does nothing while no routine is bound.
 */
#include "swr/rasterizer.h"

namespace swr {

RasterizerSubdivAffine::RasterizerSubdivAffine() {}
RasterizerSubdivAffine::~RasterizerSubdivAffine() {}

void RasterizerTemplateShaderBase::setClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  clipX0 = x > 0 ? x : 0;
  clipY0 = y > 0 ? y : 0;
  // The sum is taken in 64 bits so that x + w cannot overflow. Example: x = -10, w = 30 gives
  // clipX0 0 and clipX1 20.
  int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + h;
  clipX1 = x1 > 0 ? (x1 > INT32_MAX ? INT32_MAX : (int32_t)x1) : 0;
  clipY1 = y1 > 0 ? (y1 > INT32_MAX ? INT32_MAX : (int32_t)y1) : 0;
}

void RasterizerSubdivAffine::drawTriangle(const PipelineVertex* a, const PipelineVertex* b,
                                          const PipelineVertex* c) {
  if (triangleFn) (this->*triangleFn)(a, b, c);
}

void RasterizerTemplateShaderBase::drawLine(const PipelineVertex* a, const PipelineVertex* b) {
  // The bound routines are members of RasterizerSubdivAffine, so this downcast relies on the
  // object being one.
  if (lineFn) (static_cast<RasterizerSubdivAffine*>(this)->*lineFn)(a, b);
}

void RasterizerTemplateShaderBase::drawPoint(const PipelineVertex* a) {
  if (pointFn) (static_cast<RasterizerSubdivAffine*>(this)->*pointFn)(a);
}

}  // namespace swr
