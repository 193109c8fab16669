#include "objects3d/ddd_text.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "objects3d/mesh_object.h"

namespace {

// Text objects are small; this bounds what a hostile file can make a mesh of.
const int64_t kMaxTextMeshVertices = 1 << 22;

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
        const void* nl = memchr(p, '\n', (size_t)(end - p));
        p = nl ? (const uint8_t*)nl + 1 : end;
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
  for (int32_t i = 0; i < n && in.More(); i++) {
    GrowArray<DddTextVertex> frame;
    frame.step = 128;
    frame.firstCapacity = 16;
    int32_t v = in.Integer();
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
  int64_t perFrame = 0;
  for (const DddTextFace& face : model.faces) perFrame += 1 + face.vertexIndex.count;
  if (perFrame * model.frames.count > kMaxTextMeshVertices) return false;

  bool textured = model.texCoords.count > 0;
  mesh->frames.Reserve(model.frames.count);
  for (const GrowArray<DddTextVertex>& list : model.frames) {
    MeshFrame& frame = mesh->frames[mesh->frames.Append(MeshFrame())];
    frame.vertices.Reserve((int32_t)perFrame);
    for (const DddTextFace& face : model.faces) {
      MeshVertex c = {};
      c.SetColour(kCodeFan);
      frame.vertices.Append(c);
      uint32_t colour = (uint32_t)(face.b & 0xFF) << 16 | (uint32_t)(face.g & 0xFF) << 8 |
                        (uint32_t)(face.r & 0xFF);
      for (int32_t j = 0; j < face.vertexIndex.count; j++) {
        int32_t vi = face.vertexIndex[j], ti = face.texIndex[j];
        if (vi < 0 || vi >= list.count || (textured && (ti < 0 || ti >= model.texCoords.count))) {
          mesh->Clear(true);
          return false;
        }
        const DddTextVertex& s = list[vi];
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
