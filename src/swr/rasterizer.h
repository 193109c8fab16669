// The rasterizer interface and the context's rasterizer object.
#pragma once
#include <cstdint>

#include "swr/pipeline_vertex.h"

namespace swr {

class IRasterizer {
 public:
  virtual ~IRasterizer() {}
  // Clip rectangle in pixels, ends exclusive, each bound kept at 0 or above.
  virtual void setClipRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
  virtual void drawTriangle(const PipelineVertex* a, const PipelineVertex* b,
                            const PipelineVertex* c) = 0;
  virtual void drawLine(const PipelineVertex* a, const PipelineVertex* b) = 0;
  virtual void drawPoint(const PipelineVertex* a) = 0;
};

// Draws through the routines the shader selection binds; with none bound a draw
// does nothing.
class RasterizerSubdivAffine : public IRasterizer {
 public:
  typedef void (RasterizerSubdivAffine::*LineRoutine)(const PipelineVertex*,
                                                      const PipelineVertex*);
  typedef void (RasterizerSubdivAffine::*PointRoutine)(const PipelineVertex*);
  typedef void (RasterizerSubdivAffine::*TriangleRoutine)(const PipelineVertex*,
                                                          const PipelineVertex*,
                                                          const PipelineVertex*);

  RasterizerSubdivAffine();
  ~RasterizerSubdivAffine() override;

  void setClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void drawTriangle(const PipelineVertex* a, const PipelineVertex* b,
                    const PipelineVertex* c) override;
  void drawLine(const PipelineVertex* a, const PipelineVertex* b) override;
  void drawPoint(const PipelineVertex* a) override;

  // Clip rectangle (pixels, x1 and y1 exclusive).
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  // A row y is drawn only when ((y + scanlineOffset) & scanlineMask) == 0.
  int32_t scanlineOffset = 0, scanlineMask = 0;
  uint32_t interpolantCount = 0;
  LineRoutine lineRoutine = nullptr;
  PointRoutine pointRoutine = nullptr;
  TriangleRoutine triangleRoutine = nullptr;
  uint8_t perspective = 1;
  // Spans narrower and triangles smaller than these are drawn without perspective.
  int32_t affineWidth = 0, affineHeight = 0;
};

}  // namespace swr
