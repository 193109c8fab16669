// The rasterizer interface and the context's rasterizer object.
#pragma once
#include <cstdint>

#include "swr/pipeline_vertex.h"

namespace swr {

typedef void (*BlendCallback)(uint16_t* destination, uint16_t colour);

// What the shader routines draw into and sample from. The rendering context above
// owns the buffers and copies their addresses here whenever it binds a shader.
struct RenderState {
  uint16_t* colourBuffer = nullptr;
  int16_t* zBuffer = nullptr;
  int32_t pitch = 0;  // pixels per row of both buffers
  const uint16_t* texturePixels = nullptr;
  int32_t textureWidth = 0, textureHeight = 0;
  uint16_t colourKey = 0;
  uint8_t colourKeyEnable = 0;
  BlendCallback blendCallback = nullptr;
};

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

class RasterizerSubdivAffine;

// Clip rectangle, scanline filter and the bound line and point routines.
class RasterizerTemplateShaderBase : public IRasterizer {
 public:
  typedef void (RasterizerSubdivAffine::*LineRoutine)(const PipelineVertex*,
                                                      const PipelineVertex*);
  typedef void (RasterizerSubdivAffine::*PointRoutine)(const PipelineVertex*);

  void setClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void drawLine(const PipelineVertex* a, const PipelineVertex* b) override;
  void drawPoint(const PipelineVertex* a) override;

  // Clip rectangle (pixels, x1 and y1 exclusive).
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  // A row y is drawn only when ((y + scanlineOffset) & scanlineMask) == 0.
  int32_t scanlineOffset = 0, scanlineMask = 0;
  uint32_t interpolantCount = 0;
  LineRoutine lineFn = nullptr;
  PointRoutine pointFn = nullptr;
  RenderState state;
};

// Draws through the routines the shader selection binds; with none bound a draw
// does nothing.
class RasterizerSubdivAffine : public RasterizerTemplateShaderBase {
 public:
  typedef void (RasterizerSubdivAffine::*TriangleRoutine)(const PipelineVertex*,
                                                          const PipelineVertex*,
                                                          const PipelineVertex*);

  RasterizerSubdivAffine();
  ~RasterizerSubdivAffine() override;

  void drawTriangle(const PipelineVertex* a, const PipelineVertex* b,
                    const PipelineVertex* c) override;

  // The routines of shader variant V (instances are bound from the shader table).
  template <class V>
  void DrawTriangleT(const PipelineVertex* a, const PipelineVertex* b, const PipelineVertex* c);
  template <class V>
  void DrawLineT(const PipelineVertex* a, const PipelineVertex* b);
  template <class V>
  void DrawPointT(const PipelineVertex* v);

  TriangleRoutine triangleFn = nullptr;
  uint8_t perspective = 1;
  // Triangles at most this many pixels wide and high are drawn without perspective.
  int32_t affineMaxWidth = 0, affineMaxHeight = 0;
};

}  // namespace swr
