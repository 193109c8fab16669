// A rasterizer that draws nothing and records every call with the vertices it got
// (28.4 positions, depth, w and the first eight interpolant words).
#pragma once
#include <cstdint>
#include <vector>

#include "swr/rasterizer.h"

struct RecordedCall {
  int kind;  // 3 triangle, 2 line, 1 point
  PipelineVertex v[3];
  const PipelineVertex* p[3];  // where the vertices were (shared vertices share a slot)
};

class RecordingRasterizer : public swr::IRasterizer {
 public:
  void setClipRect(int32_t, int32_t, int32_t, int32_t) override {}
  void drawTriangle(const PipelineVertex* a, const PipelineVertex* b,
                    const PipelineVertex* c) override {
    calls.push_back({3, {*a, *b, *c}, {a, b, c}});
  }
  void drawLine(const PipelineVertex* a, const PipelineVertex* b) override {
    calls.push_back({2, {*a, *b, {}}, {a, b, nullptr}});
  }
  void drawPoint(const PipelineVertex* a) override { calls.push_back({1, {*a, {}, {}}, {a, nullptr, nullptr}}); }

  std::vector<RecordedCall> calls;
};
