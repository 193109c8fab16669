#include "objects3d/ddd_text.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "objects3d/mesh_object.h"

namespace {

// Text objects are small; these bound what a hostile file can make a mesh of.
const int64_t kMaxTextMeshVertices = 1 << 22;
const int32_t kMaxTextFrames = 1 << 16;
// Frames the input ended before cost memory without bytes behind them: a small budget.
const int64_t kMaxNotBegunVertices = 1 << 16;
// A comment skips at most this many characters after its "#".
const size_t kCommentLength = 512;

struct TextReader {
  const uint8_t* p;
  const uint8_t* end;
  char token[1024];

  static bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // Skips blanks and comments; true when a token follows.
  bool More() {
    for (;;) {
      while (p < end && Blank(*p)) p++;
      if (p < end && *p == '#') {
        // To the line's end, but no further than kCommentLength characters after the "#":
        // reading goes on after them when no line end comes within them.
        p++;
        const size_t span = (size_t)(end - p) < kCommentLength ? (size_t)(end - p) : kCommentLength;
        const void* nl = memchr(p, '\n', span);
        p = nl ? (const uint8_t*)nl + 1 : p + span;
        continue;
      }
      return p < end;
    }
  }
  // The next token (cut to the buffer); empty at the end of the input. A "#" ends it.
  const char* Word() {
    size_t n = 0;
    if (More()) {
      while (p < end && !Blank(*p) && *p != '#') {
        if (n < sizeof token - 1) token[n++] = (char)*p;
        p++;
      }
    }
    token[n] = 0;
    return token;
  }
  float Number() {
    const char* t = Word();
    if (!*t) return 0.0f;
    double d = strtod(t, nullptr);
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return (float)d;
  }
  // A count or index: truncated toward zero; NaN and values beyond int32 give -1 or
  // saturate, so they never name an entry by accident.
  int32_t Integer() {
    float f = Number();
    if (!(f == f)) return -1;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
  }
};

}  // namespace

int ParseDddText(DddTextModel* model, const uint8_t* text, uint32_t size) {
  model->texCoords.Free();
  model->faces.Free();
  model->frames.Free();
  model->frameCount = 0;
  model->lastFrameSize = 0;
  TextReader in;
  in.p = text;
  in.end = text + size;
  if (strcmp(in.Word(), "DDDA") != 0) return 0;
  float version = in.Number();
  if (!(version <= 1.1f)) return 0;
  model->version = version;
  bool withNormals = version >= 1.1f;

  int32_t t = in.Integer();
  for (int32_t i = 0; i < t && in.More(); i++) {
    DddTexCoord c;
    c.u = in.Number();
    c.v = in.Number();
    model->texCoords.Append(c);
  }
  int32_t f = in.Integer();
  for (int32_t i = 0; i < f && in.More(); i++) {
    DddTextFace face;
    face.r = in.Integer();
    face.g = in.Integer();
    face.b = in.Integer();
    int32_t k = in.Integer();
    for (int32_t j = 0; j < k && in.More(); j++) {
      face.vertexIndex.Append(in.Integer());
      face.texIndex.Append(in.Integer());
    }
    model->faces.Append(std::move(face));
  }
  int32_t n = in.Integer();
  model->frameCount = n > 0 ? n : 0;
  for (int32_t i = 0; i < n && in.More(); i++) {
    GrowArray<DddTextVertex> frame;
    frame.step = 128;
    frame.firstCapacity = 16;
    int32_t v = in.Integer();
    model->lastFrameSize = v > 0 ? v : 0;
    for (int32_t j = 0; j < v && in.More(); j++) {
      DddTextVertex x = {};
      x.x = in.Number();
      x.y = in.Number();
      x.z = in.Number();
      if (withNormals) {
        x.nx = in.Number();
        x.ny = in.Number();
        x.nz = in.Number();
      }
      frame.Append(x);
    }
    model->frames.Append(std::move(frame));
  }
  return 1;
}

bool DddTextToMesh(const DddTextModel& model, MeshObject* mesh) {
  mesh->Clear(true);
  // The input may end inside the frame section: the vertices the last frame read still
  // declares are zeros, and frames not begun have none.
  const int32_t lastRead = model.frames.count - 1;
  auto declared = [&](int32_t f) {
    if (f > lastRead) return 0;
    const int32_t read = model.frames[f].count;
    return f == lastRead && model.lastFrameSize > read ? model.lastFrameSize : read;
  };
  // Every index is checked before anything is made.
  const bool textured = model.texCoords.count > 0;
  int64_t perFrame = 0;
  int32_t highest = -1;
  for (const DddTextFace& face : model.faces) {
    perFrame += 1 + face.vertexIndex.count;
    for (int32_t j = 0; j < face.vertexIndex.count; j++) {
      const int32_t vi = face.vertexIndex[j], ti = face.texIndex[j];
      if (vi < 0 || (textured && (ti < 0 || ti >= model.texCoords.count))) return false;
      highest = vi > highest ? vi : highest;
    }
  }
  const int64_t notBegun = model.frameCount - model.frames.count;
  if (model.frameCount > kMaxTextFrames || perFrame * model.frameCount > kMaxTextMeshVertices ||
      perFrame * notBegun > kMaxNotBegunVertices)
    return false;
  for (int32_t f = 0; f < model.frameCount; f++)
    if (highest >= declared(f)) return false;

  static const DddTextVertex kZeroVertex = {};
  const GrowArray<DddTextVertex> noVertices;
  mesh->frames.Reserve(model.frameCount);
  for (int32_t f = 0; f < model.frameCount; f++) {
    const GrowArray<DddTextVertex>& list = f <= lastRead ? model.frames[f] : noVertices;
    MeshFrame& frame = mesh->frames[mesh->frames.Append(MeshFrame())];
    frame.vertices.Reserve((int32_t)perFrame);
    for (const DddTextFace& face : model.faces) {
      MeshVertex c = {};
      c.SetColour(kCodeFan);
      frame.vertices.Append(c);
      uint32_t colour = (uint32_t)(face.b & 0xFF) << 16 | (uint32_t)(face.g & 0xFF) << 8 |
                        (uint32_t)(face.r & 0xFF);
      for (int32_t j = 0; j < face.vertexIndex.count; j++) {
        const int32_t vi = face.vertexIndex[j], ti = face.texIndex[j];
        const DddTextVertex& s = vi < list.count ? list[vi] : kZeroVertex;
        MeshVertex m = {};
        m.x = s.x;
        m.y = s.y;
        m.z = s.z;
        m.nx = s.nx;
        m.ny = s.ny;
        m.nz = s.nz;
        if (textured) {
          m.u = model.texCoords[ti].u;
          m.v = -model.texCoords[ti].v;
        }
        m.SetColour(colour);
        frame.vertices.Append(m);
      }
    }
  }
  mesh->BuildColourTable();
  // Texts before version 1.1 carry no normals: make them from the faces.
  if (model.version >= 1.1f) mesh->normalsValid = 1;
  else mesh->ComputeNormals(true);
  return true;
}
