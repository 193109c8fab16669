#include "gl/vertex_stages.h"

#include <cstring>

namespace {

const int32_t kNoLight[3] = {0, 0, 0};

inline int32_t Row(const int32_t* r, const BatchVertex& s) {
  uint64_t sum = Product64(r[0], s.x) + Product64(r[1], s.y) + Product64(r[2], s.z);
  // r[3] x 1.0 adds a whole multiple of 65536, so it can join after the shift.
  return (int32_t)((uint32_t)Shift16(sum) + (uint32_t)r[3]);
}

inline int32_t Intensity(const BatchVertex& s, const int32_t* l) {
  int32_t d = Shift16(Product64(s.nx, l[0]) + Product64(s.ny, l[1]) + Product64(s.nz, l[2]));
  uint32_t half = (uint32_t)(uint64_t)(((int64_t)0x8000 * d) >> 16);
  return (int32_t)((0x8000u + half) * 31u);
}

// Answers a word whose top bit is set when the vertex lies outside a clip plane.
template <bool kTex, bool kCol, bool kInt>
inline uint32_t Transform(const FixedMatrix& m, const int32_t* light, const BatchVertex& s,
                          PipelineVertex* o) {
  const int32_t x = Row(m.m, s), y = Row(m.m + 4, s), z = Row(m.m + 8, s), w = Row(m.m + 12, s);
  o->x = x;
  o->y = y;
  o->z = z;
  o->w = w;
  int32_t* out = o->interpolants;
  if (kTex) {
    out[0] = s.u;
    out[1] = s.v;
    out += 2;
  }
  if (kCol) {
    out[0] = s.r;
    out[1] = s.g;
    out[2] = s.b;
    out += 3;
  }
  if (kInt) out[0] = Intensity(s, light);
  const uint32_t uw = (uint32_t)w, ux = (uint32_t)x, uy = (uint32_t)y, uz = (uint32_t)z;
  return (uw - ux) | (uw + ux) | (uw - uy) | (uw + uy) | (uw - uz) | (uw + uz);
}

template <bool kTex, bool kCol, bool kInt>
void Stage(VertexPipeline* p, uint32_t count, const uint32_t* indices) {
  // Direct-mapped on the low four bits of the source index.
  uint32_t cachedIndex[16];
  uint32_t cachedVertex[16];
  std::memset(cachedIndex, 0xFF, sizeof cachedIndex);
  // Local copies: the compiler need not reload them after every vertex store.
  FixedMatrix m;
  if (p->transform) m = *p->transform;
  else SetIdentityMatrix(&m);
  const int32_t* l = p->lightDirection ? p->lightDirection : kNoLight;
  const int32_t light[3] = {l[0], l[1], l[2]};
  const uint8_t* base = p->streams[0].data;
  const size_t stride = p->streams[0].stride;
  if (!base) count = 0;
  // The queue and the buffer are filled through locals and handed back before a flush.
  uint32_t* queue = p->queue;
  PipelineVertex* vertices = p->vertices;
  const uint32_t flushAt = p->flushAt ? p->flushAt : 1;
  uint32_t queued = p->indexCount, used = p->vertexCount;
  if (flushAt > VertexPipeline::kTriangleFlush || queued >= flushAt ||
      used > VertexPipeline::kMaxVertices - flushAt)
    queued = used = 0;  // no room for a whole batch: start empty
  // Sign bits of the vertices this stage made: the flush skips its own test of them.
  uint32_t signsFrom = used;
  uint32_t signs = 0;
  uint32_t i = 0;
  while (i < count) {
    // Up to the next flush point without testing for it (queued < flushAt here).
    const uint32_t room = flushAt - queued;
    const uint32_t end = count - i < room ? count : i + room;
    const uint32_t* in = indices + i;
    const uint32_t* const inEnd = indices + end;
    uint32_t* q = queue + queued;
    PipelineVertex* o = vertices + used;
    for (; in != inEnd; ++in) {
      const uint32_t idx = *in;
      const uint32_t slot = idx & 15;
      uint32_t n;
      if (cachedIndex[slot] != idx) {
        n = used++;
        signs |= Transform<kTex, kCol, kInt>(
            m, light, *(const BatchVertex*)(base + stride * idx), o);
        ++o;
        cachedIndex[slot] = idx;
        cachedVertex[slot] = n;
      } else {
        n = cachedVertex[slot];
      }
      *q++ = n;
    }
    i = end;
    queued = (uint32_t)(q - queue);
    if (queued >= flushAt) {
      p->indexCount = queued;
      p->vertexCount = used;
      p->SetCheckedSigns(signsFrom, used, signs);
      p->FlushPrimitives();
      queued = used = signsFrom = signs = 0;  // a mode without a flush drops its queue
      std::memset(cachedIndex, 0xFF, sizeof cachedIndex);
    }
  }
  p->indexCount = queued;
  p->vertexCount = used;
  p->SetCheckedSigns(signsFrom, used, signs);
  p->FlushPrimitives();
}

}  // namespace

void VertexStage_TexColInt(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<1, 1, 1>(p, n, i); }
void VertexStage_TexCol(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<1, 1, 0>(p, n, i); }
void VertexStage_TexInt(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<1, 0, 1>(p, n, i); }
void VertexStage_Tex(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<1, 0, 0>(p, n, i); }
void VertexStage_ColInt(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<0, 1, 1>(p, n, i); }
void VertexStage_Col(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<0, 1, 0>(p, n, i); }
void VertexStage_Int(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<0, 0, 1>(p, n, i); }
void VertexStage_White(VertexPipeline* p, uint32_t n, const uint32_t* i) { Stage<0, 0, 0>(p, n, i); }

const VertexStageFn VertexStageOfRow[swr::kShaderRowCount] = {
    VertexStage_TexColInt, VertexStage_TexCol, VertexStage_TexInt, VertexStage_Tex,
    VertexStage_ColInt,    VertexStage_Col,    VertexStage_Int,    VertexStage_White};

void TransformVertex(int row, const FixedMatrix& m, const int32_t light[3], const BatchVertex& s,
                     PipelineVertex* o) {
  const int32_t* l = light ? light : kNoLight;
  switch (row) {
    case swr::kRowTexColInt: Transform<1, 1, 1>(m, l, s, o); break;
    case swr::kRowTexCol: Transform<1, 1, 0>(m, l, s, o); break;
    case swr::kRowTexInt: Transform<1, 0, 1>(m, l, s, o); break;
    case swr::kRowTex: Transform<1, 0, 0>(m, l, s, o); break;
    case swr::kRowColInt: Transform<0, 1, 1>(m, l, s, o); break;
    case swr::kRowCol: Transform<0, 1, 0>(m, l, s, o); break;
    case swr::kRowInt: Transform<0, 0, 1>(m, l, s, o); break;
    default: Transform<0, 0, 0>(m, l, s, o); break;
  }
}
