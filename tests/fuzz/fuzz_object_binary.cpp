// Fuzz target: the binary object reader on arbitrary bytes after the magic number,
// then the checks every loaded mesh must pass, and the triangle lists built from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/error_log.h"
#include "objects3d/ddd_file.h"
#include "objects3d/mesh_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  if (++runs % 4096 == 0) RemoveErrorLog();  // failures log two lines each
  std::vector<uint8_t> file(size + 4);
  uint32_t magic = kDddMagic;
  memcpy(file.data(), &magic, 4);
  if (size) memcpy(file.data() + 4, data, size);
  MeshObject mesh;
  if (!LoadDddBytes(&mesh, file.data(), (uint32_t)file.size(), "fuzz")) {
    if (mesh.frames.count || mesh.colours.count) __builtin_trap();  // a failure leaves it empty
    return 0;
  }
  int32_t k = mesh.frames.count ? mesh.frames[0].vertices.count : 0;
  for (const MeshFrame& f : mesh.frames) {
    if (f.vertices.count != k) __builtin_trap();
    for (const MeshVertex& v : f.vertices)
      if (v.colourIndex >= (uint32_t)mesh.colours.count || mesh.colours[v.colourIndex] != v.colour)
        __builtin_trap();
  }
  int32_t triangles = 0;
  for (const MeshFrame& f : mesh.frames)
    ForEachTriangle(f.vertices.data, f.vertices.count, [&](int32_t a, int32_t b, int32_t c) {
      if (a >= k || b >= k || c >= k) __builtin_trap();
      triangles++;
    });
  mesh.ComputeNormals(true);
  return 0;
}
