// The "DDDA" text form of object files: white-space separated numbers, "#" comments
// to the end of the line (at most 512 characters).
//
//   DDDA version
//   T  then T pairs u v
//   F  then per face: r g b K, then K pairs vertexIndex texIndex
//   N  then per frame: V, then V vertices x y z (and nx ny nz from version 1.1)
//
// Each face becomes a fan of triangles; every frame uses the same faces over its own
// vertex list.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

class MeshObject;

struct DddTextFace {
  int32_t r = 0, g = 0, b = 0;
  GrowArray<int32_t> vertexIndex;
  GrowArray<int32_t> texIndex;
  DddTextFace() {
    vertexIndex.step = texIndex.step = 8;
    vertexIndex.firstCapacity = texIndex.firstCapacity = 4;
  }
};

struct DddTextVertex {
  float x, y, z, nx, ny, nz;
};

struct DddTexCoord {
  float u, v;
};

struct DddTextModel {
  float version = 0.0f;
  GrowArray<DddTexCoord> texCoords;
  GrowArray<DddTextFace> faces;
  GrowArray<GrowArray<DddTextVertex>> frames;  // as far as the input went
  int32_t frameCount = 0;     // frames the text declares (more when it ends early)
  int32_t lastFrameSize = 0;  // vertices the last frame read declares
};

// 1 when the text starts with "DDDA" and a version not above 1.1; the sections are
// then read as far as the input goes: numbers missing at its end read as 0 (so a text cut
// inside the frame section still loads). A "#" comment runs to the line's end, but
// skips at most 512 characters.
int ParseDddText(DddTextModel* model, const uint8_t* text, uint32_t size);
// Builds the mesh's frames from a parsed model. False (mesh left empty) when an index
// is outside its list (a frame the input ended before has no vertices) or the mesh
// would be absurdly large.
bool DddTextToMesh(const DddTextModel& model, MeshObject* mesh);
