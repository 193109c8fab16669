// Fuzz target: the "DDDA" text object reader on arbitrary bytes (the header is put in
// front so the sections are reached), then its conversion into a mesh.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "objects3d/ddd_text.h"
#include "objects3d/mesh_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DddTextModel model;
  // Inputs that start with the header go as they come; others get one put in front.
  bool raw = size >= 4 && memcmp(data, "DDDA", 4) == 0;
  std::vector<uint8_t> text;
  if (!raw) {
    const char* head = "DDDA 1.1 ";
    text.assign(head, head + strlen(head));
  }
  text.insert(text.end(), data, data + size);
  if (!ParseDddText(&model, text.data(), (uint32_t)text.size())) return 0;
  MeshObject mesh;
  if (!DddTextToMesh(model, &mesh)) {
    if (mesh.frames.count) __builtin_trap();
    return 0;
  }
  for (const MeshFrame& f : mesh.frames)
    for (const MeshVertex& v : f.vertices)
      if (mesh.colours[v.colourIndex] != v.colour) __builtin_trap();
  return 0;
}
