#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "gl/vertex_pipeline.h"
#include "gl/vertex_stages.h"
#include "recording_rasterizer.h"

namespace {

const int32_t kOne = 0x10000;

uint32_t Three() { return 3; }

// A pipeline on a 320 x 240 viewport feeding a recording rasterizer; vertices are put
// straight into its buffer in clip space.
struct Pipe : ::testing::Test {
  RecordingRasterizer rec;
  std::unique_ptr<VertexPipeline> p{new VertexPipeline(&rec)};
  void SetUp() override {
    p->SetViewport(0, 0, 320, 240);
    p->interpolantCount = Three;
  }
  // Adds a clip-space vertex with interpolants i, i + 1, i + 2; answers its number.
  uint32_t Vertex(int32_t x, int32_t y, int32_t z, int32_t w, int32_t i = 0) {
    uint32_t n = p->vertexCount;
    PipelineVertex* v = p->AllocVertex();
    *v = PipelineVertex{x, y, z, w, {i, i + 1, i + 2, 0, 0, 0, 0, 0}};
    return n;
  }
  void Queue(std::initializer_list<uint32_t> entries) {
    for (uint32_t e : entries) p->queue[p->indexCount++] = e;
  }
  std::vector<uint32_t> Queued() const { return {p->queue, p->queue + p->indexCount}; }
};

}  // namespace

TEST_F(Pipe, ViewportAndDepthMapping) {
  VertexPipeline q(&rec);
  q.SetViewport(0, 0, 321, 240);
  EXPECT_EQ(q.halfWidth, 160);
  EXPECT_EQ(q.centreX, 160 << 16);
  EXPECT_EQ(q.centreY, 120 << 16);

  p->mode = VertexPipeline::kPoints;
  Vertex(0, 0, 0, kOne);                  // centre
  Vertex(kOne, kOne, -kOne, kOne);        // right, top, near
  Vertex(-2 * kOne, -2 * kOne, 2 * kOne, 2 * kOne);  // left, bottom, far (w = 2)
  Queue({0, 1, 2});
  p->FlushPoints();
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0].v[0].x, 160 << 4);
  EXPECT_EQ(rec.calls[0].v[0].y, 120 << 4);
  EXPECT_EQ(rec.calls[0].v[0].z, 0x1FFFFFFF);
  EXPECT_EQ(rec.calls[1].v[0].x, 320 << 4);
  EXPECT_EQ(rec.calls[1].v[0].y, 0);
  EXPECT_EQ(rec.calls[1].v[0].z, 0);
  EXPECT_EQ(rec.calls[2].v[0].x, 0);
  EXPECT_EQ(rec.calls[2].v[0].y, 240 << 4);
  EXPECT_EQ(rec.calls[2].v[0].z, 0x3FFFFFFE);
  EXPECT_EQ(rec.calls[2].v[0].w, 2 * kOne);  // w stays clip-space
  EXPECT_EQ(p->indexCount, 0u);
  EXPECT_EQ(p->vertexCount, 0u);
}

TEST_F(Pipe, CullingAndWindingForEachMode) {
  // Counter-clockwise in clip space (y up), clockwise, and zero area.
  struct Case {
    int shape;  // 0 ccw, 1 cw, 2 zero area
    uint32_t cull;
    int handed;  // 0 dropped, 1 as given, 2 reversed
  } cases[] = {{0, 0, 1}, {0, 2, 1}, {0, 1, 0}, {1, 0, 2}, {1, 1, 2},
               {1, 2, 0}, {2, 2, 0}, {2, 0, 2}, {2, 1, 2}, {0, 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " cull " << c.cull);
    rec.calls.clear();
    p->SetCullMode(c.cull);
    p->mode = VertexPipeline::kTriangles;
    // ccw (0,0) (0.5,0) (0.5,0.5); cw (0,0) (0,0.5) (0.5,0); zero area on a line.
    const int32_t h = kOne / 2, q = kOne / 4;
    const int32_t xy[3][4] = {{h, 0, h, h}, {0, h, h, 0}, {q, q, h, h}};
    const int32_t* s = xy[c.shape];
    uint32_t a = Vertex(0, 0, 0, kOne, 10);
    uint32_t b = Vertex(s[0], s[1], 0, kOne, 20);
    uint32_t d = Vertex(s[2], s[3], 0, kOne, 30);
    Queue({a, b, d});
    p->FlushTriangles();
    if (c.handed == 0) {
      EXPECT_TRUE(rec.calls.empty());
      continue;
    }
    ASSERT_EQ(rec.calls.size(), 1u);
    const RecordedCall& r = rec.calls[0];
    EXPECT_EQ(r.v[0].interpolants[0], c.handed == 1 ? 10 : 30);
    EXPECT_EQ(r.v[2].interpolants[0], c.handed == 1 ? 30 : 10);
    // What the rasterizer gets never has a negative area.
    int64_t area = (int64_t)(r.v[0].x - r.v[1].x) * (r.v[2].y - r.v[1].y) +
                   (int64_t)(r.v[2].x - r.v[1].x) * (r.v[1].y - r.v[0].y);
    EXPECT_GE(area, 0);
  }
}

TEST_F(Pipe, SharedVertexProjectedOnceAndUnusedOnesStayInClipSpace) {
  p->SetCullMode(0);
  Vertex(0, 0, 0, kOne);
  Vertex(kOne / 2, 0, 0, kOne);
  Vertex(0, kOne / 2, 0, kOne);
  Vertex(kOne / 2, kOne / 2, 0, kOne);
  uint32_t unused = Vertex(kOne / 3, kOne / 3, 0, kOne);
  Queue({0, 1, 2, 2, 1, 3});
  p->ClipTriangles();
  p->ProjectVertices();
  EXPECT_EQ(p->vertices[1].x, 240 << 4);  // once, not divided again as a 28.4 value
  EXPECT_EQ(p->vertices[2].y, 60 << 4);
  EXPECT_EQ(p->vertices[unused].x, kOne / 3);
}

TEST_F(Pipe, AllInsideLeavesTheFlushUntouched) {
  Vertex(0, 0, 0, kOne);
  Vertex(kOne, 0, 0, kOne);  // on the boundary: inside
  Vertex(0, kOne, 0, kOne);
  Queue({0, 1, 2});
  p->ClipTriangles();
  EXPECT_EQ(p->vertexCount, 3u);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(Pipe, OneCornerBeyondXBecomesAQuadrilateral) {
  // Corner 0 at x = 1.5w; corners 1, 2 inside; a second triangle lies wholly inside.
  Vertex(kOne + kOne / 2, 0, 0, kOne, 100);
  Vertex(kOne / 2, kOne / 2, 0, kOne, 200);
  Vertex(kOne / 2, -kOne / 2, 0, kOne, 300);
  Vertex(0, 0, 0, kOne);
  Vertex(kOne / 4, 0, 0, kOne);
  Vertex(0, kOne / 4, 0, kOne);
  Queue({0, 1, 2, 3, 4, 5});
  p->vertices[7].interpolants[3] = 12345;
  p->ClipTriangles();
  ASSERT_EQ(p->vertexCount, 8u);  // two new corners
  // Polygon: new(0->1), 1, 2, new(0->2); the triangle keeps the first three corners,
  // the inside triangle comes back as it was, and one triangle is appended.
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{6, 1, 2, 3, 4, 5, 6, 2, 7}));
  // Both cuts lie exactly on x = w, halfway along their edges (d = -0.5 and +0.5).
  for (uint32_t n : {6u, 7u}) {
    EXPECT_EQ(p->vertices[n].x, kOne);
    EXPECT_EQ(p->vertices[n].w, kOne);
  }
  EXPECT_EQ(p->vertices[6].y, kOne / 4);
  EXPECT_EQ(p->vertices[6].interpolants[0], 150);  // halfway from 100 to 200
  EXPECT_EQ(p->vertices[7].interpolants[2], 202);  // halfway from 102 to 302
  EXPECT_EQ(p->vertices[7].interpolants[3], 12345);  // beyond the row's count: untouched
}

TEST_F(Pipe, TrianglesWhollyOutsideAreRemoved) {
  p->SetCullMode(0);
  Vertex(0, 3 * kOne, 0, kOne);
  Vertex(kOne, 2 * kOne, 0, kOne);
  Vertex(0, 2 * kOne, 0, kOne);
  Vertex(0, 0, 0, kOne);
  Vertex(kOne / 2, 0, 0, kOne);
  Vertex(0, kOne / 2, 0, kOne);
  Queue({0, 1, 2, 3, 4, 5});
  p->ClipTriangles();
  EXPECT_EQ(p->queue[0], VertexPipeline::kRemoved);
  EXPECT_EQ(p->queue[1], VertexPipeline::kRemoved);
  EXPECT_EQ(p->queue[2], VertexPipeline::kRemoved);
  EXPECT_EQ(p->queue[3], 3u);
  p->ProjectVertices();
  EXPECT_EQ(p->vertices[0].y, 3 * kOne);  // removed: still clip space
}

TEST_F(Pipe, CornersOnABoundaryMakeNoExtraVertices) {
  // Corner 1 exactly on x = w between inside corners; the flush has another vertex
  // beyond x = w, so the boundary is visited. Nothing is cut and no vertex is made far
  // off the edge (a tiny distance toward a corner on the boundary must not overshoot).
  Vertex(kOne - 7, 0, 0, kOne);
  Vertex(kOne, kOne / 2, 0, kOne);
  Vertex(0, kOne / 2, 0, kOne);
  Vertex(2 * kOne, 0, 0, kOne);
  Queue({0, 1, 2});
  p->ClipTriangles();
  EXPECT_EQ(p->vertexCount, 4u);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(Pipe, HugeTrianglesClipInsideTheArraysAndOnScreen) {
  // 32 triangles reaching far beyond all six boundaries: every cut is kept within the
  // vertex buffer and the queue, and everything handed over lies on the viewport.
  p->SetCullMode(0);
  p->mode = VertexPipeline::kTriangles;
  const int32_t big = 0x7FFF0000;
  for (int t = 0; t < 32; ++t) {
    uint32_t a = Vertex(-big, -big, -big, kOne);
    uint32_t b = Vertex(big, -big / 2, big, kOne);
    uint32_t c = Vertex(0, big, (t & 1) ? big : -big, kOne);
    Queue({a, b, c});
  }
  p->ClipTriangles();
  EXPECT_LE(p->vertexCount, VertexPipeline::kMaxVertices);
  EXPECT_LE(p->indexCount, VertexPipeline::kQueueSize);
  p->ProjectVertices();
  uint32_t n = p->indexCount;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t e = p->queue[k];
    if (e == VertexPipeline::kRemoved) continue;
    ASSERT_LT(e, p->vertexCount);
    EXPECT_GE(p->vertices[e].x, -16);
    EXPECT_LE(p->vertices[e].x, 321 << 4);
    EXPECT_GE(p->vertices[e].y, -16);
    EXPECT_LE(p->vertices[e].y, 241 << 4);
  }
}

TEST_F(Pipe, LinesAreCutAtBothEnds) {
  p->mode = VertexPipeline::kLines;
  // 0-1: end 1 beyond x = w and y = w; cut at the larger fraction (y: 2/3 of the way
  // from end 1). 2-3: passes the corner x = w, y = w, its cuts add up to 1: dropped.
  // 4-5: inside, kept as they are.
  Vertex(0, 0, 0, kOne);
  Vertex(2 * kOne, 3 * kOne, 0, kOne);
  Vertex(2 * kOne, 0, 0, kOne);
  Vertex(0, 2 * kOne, 0, kOne);
  Vertex(0, 0, 0, kOne);
  Vertex(kOne / 2, 0, 0, kOne);
  Queue({0, 1, 2, 3, 4, 5});
  p->ClipLines();
  ASSERT_EQ(p->indexCount, 6u);
  EXPECT_EQ(p->queue[0], 0u);  // inside end unchanged
  uint32_t cut = p->queue[1];
  ASSERT_EQ(cut, 6u);
  EXPECT_NEAR(p->vertices[cut].y, kOne, 8);
  EXPECT_NEAR(p->vertices[cut].x, 2 * kOne / 3, 8);
  EXPECT_EQ(p->queue[2], VertexPipeline::kRemoved);
  EXPECT_EQ(p->queue[3], VertexPipeline::kRemoved);
  EXPECT_EQ(p->queue[4], 4u);
  EXPECT_EQ(p->queue[5], 5u);
}

TEST_F(Pipe, LineEndBeyondABoundaryMovesOntoIt) {
  // The flush also visits z = w (vertex 2); the line only crosses x = w.
  Vertex(0, 0, 0, kOne);
  Vertex(kOne + kOne / 2, 0, 0, kOne);
  Vertex(0, 0, 2 * kOne, kOne);  // makes z a boundary of the flush, not on the line
  Queue({0, 1});
  p->ClipLines();
  EXPECT_EQ(p->queue[0], 0u);
  ASSERT_EQ(p->queue[1], 3u);
  EXPECT_NEAR(p->vertices[3].x, kOne, 2);
  EXPECT_EQ(p->vertices[3].z, 0);
}

TEST_F(Pipe, PointsOutsideAreDroppedPointsOnTheBoundaryKept) {
  p->mode = VertexPipeline::kPoints;
  Vertex(kOne, 0, 0, kOne);
  Vertex(kOne + 1, 0, 0, kOne);
  Vertex(0, 0, -kOne, kOne);
  Queue({0, 1, 2});
  p->FlushPoints();
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].v[0].x, 320 << 4);
  EXPECT_EQ(rec.calls[1].v[0].z, 0);
}

TEST_F(Pipe, QueueFlushesAtTheModesBatch) {
  struct Case {
    uint32_t mode, at;
  } cases[] = {{VertexPipeline::kTriangles, 96}, {VertexPipeline::kLines, 64}, {VertexPipeline::kPoints, 32}};
  for (const Case& c : cases) {
    p->mode = c.mode;
    p->flushAt = c.at;
    for (uint32_t i = 0; i + 1 < c.at; ++i) {
      Vertex(0, 0, 0, kOne);
      ASSERT_EQ(p->QueueIndex(i), 0);
    }
    Vertex(0, 0, 0, kOne);
    EXPECT_EQ(p->QueueIndex(c.at - 1), 1);
    EXPECT_EQ(p->indexCount, 0u);
    EXPECT_EQ(p->vertexCount, 0u);
  }
  // A flush of fewer than three triangle entries draws nothing and empties the queue.
  p->mode = VertexPipeline::kTriangles;
  Vertex(0, 0, 0, kOne);
  Vertex(0, 0, 0, kOne);
  Queue({0, 1});
  rec.calls.clear();
  p->FlushPrimitives();
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(p->indexCount, 0u);
  // Another mode leaves the queue alone.
  Queue({0});
  p->mode = 9;
  p->FlushPrimitives();
  EXPECT_EQ(p->indexCount, 1u);
}

// ---- vertex stages

namespace {

struct Stage : Pipe {
  std::vector<BatchVertex> verts;
  FixedMatrix identity;
  int32_t light[3] = {0, 0, 0};
  void SetUp() override {
    Pipe::SetUp();
    SetIdentityMatrix(&identity);
    p->transform = &identity;
    p->lightDirection = light;
    p->SetCullMode(0);
    for (int i = 0; i < 40; ++i) {
      BatchVertex v = {};
      v.x = (i % 5) * kOne / 8;
      v.y = (i / 5) * kOne / 8;
      v.u = i;
      v.v = 1000 + i;
      v.r = 0x10000;
      v.g = 0x8000;
      v.b = 0;
      verts.push_back(v);
    }
    p->SetVertexStream(0, sizeof(BatchVertex), verts.data());
  }
};

}  // namespace

TEST_F(Stage, CacheSharesRecentVertices) {
  p->vertexStage = VertexStage_TexCol;
  const uint32_t a[] = {0, 0, 1};
  p->DrawIndexedTriangles(3, a);
  ASSERT_EQ(rec.calls.size(), 1u);  // zero area, handed reversed
  EXPECT_EQ(rec.calls[0].p[1], rec.calls[0].p[2]);  // vertex 0 transformed once
  EXPECT_EQ(rec.calls[0].v[1].interpolants[0], 0);
  EXPECT_EQ(rec.calls[0].v[0].interpolants[0], 1);
  EXPECT_EQ(rec.calls[0].v[0].interpolants[1], 1001);
  EXPECT_EQ(rec.calls[0].v[0].interpolants[2], 0x10000);
  EXPECT_EQ(rec.calls[0].v[0].interpolants[3], 0x8000);

  rec.calls.clear();
  const uint32_t b[] = {1, 17, 1};  // 1 and 17 share a cache slot
  p->DrawIndexedTriangles(3, b);
  ASSERT_EQ(rec.calls.size(), 1u);
  const RecordedCall& r = rec.calls[0];
  EXPECT_NE(r.p[0], r.p[1]);
  EXPECT_NE(r.p[1], r.p[2]);
  EXPECT_NE(r.p[0], r.p[2]);

  // A strip of 10 triangles: 12 transforms, two per triangle shared.
  rec.calls.clear();
  std::vector<uint32_t> strip;
  for (uint32_t i = 2; i < 12; ++i) {
    if (i & 1) strip.insert(strip.end(), {i, i - 1, i - 2});
    else strip.insert(strip.end(), {i - 2, i - 1, i});
  }
  p->DrawIndexedTriangles((uint32_t)strip.size(), strip.data());
  ASSERT_EQ(rec.calls.size(), 10u);
  std::set<const PipelineVertex*> slots;
  for (const RecordedCall& c : rec.calls)
    for (const PipelineVertex* v : c.p) slots.insert(v);
  EXPECT_EQ(slots.size(), 12u);
}

TEST_F(Stage, EveryRowWritesItsInterpolants) {
  BatchVertex s = {};
  s.x = kOne;
  s.y = 2 * kOne;
  s.z = 3 * kOne;
  s.nx = 0x10000;
  s.r = 1, s.g = 2, s.b = 3, s.u = 4, s.v = 5;
  FixedMatrix m;
  SetIdentityMatrix(&m);
  m.m[3] = 10 * kOne;  // translation x
  struct Case {
    int row;
    std::vector<int32_t> words;
  } cases[] = {
      {swr::kRowTexColInt, {4, 5, 1, 2, 3, 0xF8000}}, {swr::kRowTexCol, {4, 5, 1, 2, 3}},
      {swr::kRowTexInt, {4, 5, 0xF8000}},              {swr::kRowTex, {4, 5}},
      {swr::kRowColInt, {1, 2, 3, 0xF8000}},           {swr::kRowCol, {1, 2, 3}},
      {swr::kRowInt, {0xF8000}},                        {swr::kRowWhite, {}},
  };
  for (const Case& c : cases) {
    PipelineVertex o;
    for (int32_t& w : o.interpolants) w = -77;
    TransformVertex(c.row, m, light, s, &o);
    EXPECT_EQ(o.x, 11 * kOne);
    EXPECT_EQ(o.y, 2 * kOne);
    EXPECT_EQ(o.z, 3 * kOne);
    EXPECT_EQ(o.w, kOne);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(o.interpolants[i], i < c.words.size() ? c.words[i] : -77) << c.row << " " << i;
  }
  // Intensity along, against and across the light.
  const int32_t along[3] = {0x10000, 0, 0}, against[3] = {-0x10000, 0, 0}, across[3] = {0, 0x10000, 0};
  PipelineVertex o;
  TransformVertex(swr::kRowInt, m, along, s, &o);
  EXPECT_EQ(o.interpolants[0], 31 << 16);
  TransformVertex(swr::kRowInt, m, against, s, &o);
  EXPECT_EQ(o.interpolants[0], 0);
  TransformVertex(swr::kRowInt, m, across, s, &o);
  EXPECT_EQ(o.interpolants[0], 0xF8000);
}

TEST_F(Stage, LongRunsFlushEvery32TrianglesAndEmptyRunsOnlyFlush) {
  p->vertexStage = VertexStage_White;
  std::vector<uint32_t> list;
  for (uint32_t t = 0; t < 33; ++t) list.insert(list.end(), {t % 40, (t + 1) % 40, (t + 5) % 40});
  p->DrawIndexedTriangles((uint32_t)list.size(), list.data());
  EXPECT_EQ(rec.calls.size(), 33u);
  EXPECT_EQ(p->indexCount, 0u);
  rec.calls.clear();
  p->DrawIndexedTriangles(0, list.data());
  p->DrawIndexedTriangles(3, nullptr);
  EXPECT_TRUE(rec.calls.empty());
  p->vertexStage = nullptr;
  p->DrawIndexedTriangles(3, list.data());
  EXPECT_TRUE(rec.calls.empty());
}

// The stage tests its vertices against the clip planes while it makes them; a corner
// outside must still be clipped in whichever flush it falls, and vertices already
// queued when the stage starts are tested too.
TEST_F(Stage, CornersOutsideAreClippedInEveryFlush) {
  BatchVertex beyond = verts[0];
  beyond.x = 2 * kOne;  // beyond x = w
  verts.push_back(beyond);  // index 40
  p->SetVertexStream(0, sizeof(BatchVertex), verts.data());
  p->vertexStage = VertexStage_TexCol;
  auto onScreen = [&] {
    for (const RecordedCall& c : rec.calls)
      for (const PipelineVertex& v : c.v) EXPECT_LE(v.x, 320 << 4);
  };
  struct Case {
    uint32_t outsideAt;  // triangle with the corner beyond x = w
  } cases[] = {{0}, {31}, {32}};
  for (const Case& c : cases) {
    rec.calls.clear();
    std::vector<uint32_t> list;
    for (uint32_t t = 0; t < 33; ++t)
      list.insert(list.end(), {t % 20, (t + 1) % 20, t == c.outsideAt ? 40u : (t + 5) % 20});
    p->DrawIndexedTriangles((uint32_t)list.size(), list.data());
    EXPECT_EQ(rec.calls.size(), 34u) << c.outsideAt;  // the cut one became a quadrilateral
    onScreen();
  }

  // A triangle left in the queue before the stage runs.
  rec.calls.clear();
  Vertex(0, 0, 0, kOne);
  Vertex(2 * kOne, 0, 0, kOne);
  Vertex(0, kOne / 2, 0, kOne);
  Queue({0, 1, 2});
  const uint32_t one[] = {0, 1, 5};
  p->DrawIndexedTriangles(3, one);
  EXPECT_EQ(rec.calls.size(), 3u);
  onScreen();
}

TEST_F(Stage, LinesAndPointsReachTheRasterizer) {
  p->vertexStage = VertexStage_Col;
  const uint32_t lines[] = {0, 4, 5, 9, 3};  // two lines; the odd index is ignored
  p->DrawIndexedLines(5, lines);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].kind, 2);
  EXPECT_EQ(rec.calls[0].v[0].x, 160 << 4);  // vertex 0 at the origin
  EXPECT_EQ(rec.calls[0].v[1].x, (160 + 80) << 4);  // x = 0.5
  EXPECT_EQ(rec.calls[1].v[1].y, (120 - 15) << 4);  // y = 0.125
  EXPECT_EQ(rec.calls[1].v[1].interpolants[1], 0x8000);  // green
  rec.calls.clear();
  const uint32_t points[] = {1, 1, 2};
  p->DrawIndexedPoints(3, points);
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0].p[0], rec.calls[1].p[0]);  // one vertex for the repeated index
  EXPECT_EQ(rec.calls[2].v[0].x, (160 + 40) << 4);
  EXPECT_EQ(p->mode, (uint32_t)VertexPipeline::kPoints);
}
