// The stage between the vertex transform and the rasterizer. Vertex stages transform
// into its vertex buffer and queue vertex numbers; a flush clips the queued primitives,
// projects their vertices to 28.4 screen positions, culls triangles by winding and hands
// everything to the rasterizer. All storage is fixed; nothing is allocated per draw.
#pragma once
#include <cstdint>

#include "gl/fixed_matrix.h"
#include "swr/pipeline_vertex.h"
#include "swr/rasterizer.h"
#include "swr/shader_table.h"

struct VertexPipeline;

// Transforms and queues count indexed vertices of stream 0, then flushes.
typedef void (*VertexStageFn)(VertexPipeline* p, uint32_t count, const uint32_t* indices);

struct VertexStream {
  uint32_t stride = 0;  // bytes
  const uint8_t* data = nullptr;
};

struct VertexPipeline {
  static constexpr uint32_t kStreamCount = 8;
  static constexpr uint32_t kMaxVertices = 480;
  // 96 queued triangle indices plus the fans of 32 clipped triangles (at most nine
  // corners each, so six more triangles).
  static constexpr uint32_t kQueueSize = 96 + 32 * 18;
  static constexpr uint32_t kRemoved = 0xFFFFFFFFu;  // queue entry dropped by clipping
  static constexpr uint32_t kTriangleFlush = 96, kLineFlush = 64, kPointFlush = 32;
  static constexpr int kPolygonMax = 12;  // corners a clipped triangle may keep

  enum Mode : uint32_t { kTriangles = 0, kLines = 1, kPoints = 2 };

  explicit VertexPipeline(swr::IRasterizer* r) : rasterizer(r) {}
  VertexPipeline(const VertexPipeline&) = delete;
  VertexPipeline& operator=(const VertexPipeline&) = delete;

  // Half sizes := w / 2, h / 2; centre := (x + w / 2, y + h / 2) in 16.16 pixels.
  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  // Depth of z/w = -1 and +1; the default is 0 .. 0x3FFFFFFE.
  void SetDepthRange(int32_t nearValue, int32_t farValue);
  // 0 no culling; 1 drops counter-clockwise, 2 clockwise and zero-area triangles.
  void SetCullMode(uint32_t mode) { cullMode = mode; }
  // Slots beyond the last are ignored.
  void SetVertexStream(uint32_t slot, uint32_t stride, const void* data);

  // Run the bound vertex stage over count indices into stream 0 (each below the
  // stream's vertex count); nothing happens without a stage.
  void DrawIndexedTriangles(uint32_t count, const uint32_t* indices);
  void DrawIndexedLines(uint32_t count, const uint32_t* indices);
  void DrawIndexedPoints(uint32_t count, const uint32_t* indices);

  // ---- used by the vertex stages
  PipelineVertex* AllocVertex() { return &vertices[vertexCount++]; }
  // Queues vertex number v; flushes when the mode's batch is full and answers 1 then.
  int QueueIndex(uint32_t v) {
    queue[indexCount++] = v;
    if (indexCount < flushAt) return 0;
    FlushPrimitives();
    if (indexCount) indexCount = vertexCount = 0;  // a mode without a flush drops its queue
    return 1;
  }
  // Vertices first .. last - 1 were tested against the clip planes while they were made:
  // signs has the top bit set when one of them lies outside. Good for the next flush.
  void SetCheckedSigns(uint32_t first, uint32_t last, uint32_t signs) {
    checkedFrom = first;
    checkedTo = last;
    checkedSigns = signs;
  }
  // Flush of the current mode; another mode value leaves everything as it is.
  void FlushPrimitives();
  void FlushTriangles();
  void FlushLines();
  void FlushPoints();

  // ---- clipping and projection (inside the flushes)
  // False when every vertex lies inside (nothing was cut or removed).
  bool ClipTriangles();
  void ClipLines();
  void ComputeOutcodes();
  // Appends vertex from + (to - from) x t (t 8.24) with the bound row's interpolants;
  // answers its number, or kRemoved when the buffer is full.
  uint32_t ClipEdgeVertex(int32_t t, uint32_t from, uint32_t to);
  // Projects, once each, the vertices the queue refers to.
  void ProjectVertices();
  // Projects every vertex of the buffer: the same when nothing was clipped, since the
  // stages queue every vertex they make.
  void ProjectAll();

  VertexStream streams[kStreamCount];
  VertexStageFn vertexStage = nullptr;
  uint32_t mode = kTriangles;
  uint32_t flushAt = kTriangleFlush;
  PipelineVertex vertices[kMaxVertices];
  uint32_t vertexCount = 0;
  uint32_t queue[kQueueSize];
  uint32_t indexCount = 0;
  int32_t centreX = 0, centreY = 0;        // 16.16 pixels
  int32_t halfWidth = 0, halfHeight = 0;   // whole pixels
  int32_t depthHalfRange = 0x1FFFFFFF;
  int32_t depthMid = 0x1FFFFFFF;
  uint32_t cullMode = 2;
  swr::InterpolantCountFn interpolantCount = nullptr;
  // What the vertex stages read besides the streams: clip = transform x position, and
  // the light direction (3 x 16.16) of the intensity rows.
  const FixedMatrix* transform = nullptr;
  const int32_t* lightDirection = nullptr;
  swr::IRasterizer* rasterizer;

 private:
  void Draw(uint32_t newMode, uint32_t count, const uint32_t* indices);
  uint32_t Interpolants() const;
  void Project(PipelineVertex& v) const;
  uint32_t checkedFrom = 0, checkedTo = 0, checkedSigns = 0;
  uint8_t outcodes[kMaxVertices];
  uint8_t projected[kMaxVertices];
};
