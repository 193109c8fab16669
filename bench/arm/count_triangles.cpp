// Draws one scene of the triangle benchmarks a given number of times, for counting the
// console's instructions under emulation (no benchmark library on the cross build).
// The frame cost is the count with 1 frame less the count with 0:
//   arm-linux-gnueabi-g++ -std=c++17 -O2 -march=armv5te -marm -static -Isrc -Ibench \
//     bench/arm/count_triangles.cpp src/swr/shader_table.cpp src/swr/rasterizer.cpp \
//     src/swr/fixed_divide.cpp -o count_triangles
//   qemu-arm -singlestep -d nochain,exec -D /dev/stdout ./count_triangles 1 1 | grep -c '^Trace'
//   (the same with frames 0), scene 1 = large_tex.
#include <cstdio>
#include <cstdlib>

#include "swr/shader_table.h"
#include "triangle_scenes.h"

using namespace scenes;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s scene frames\n", argv[0]);
    return 2;
  }
  int which = std::atoi(argv[1]), frames = std::atoi(argv[2]);
  if (which < 0 || which >= (int)Scenes().size()) return 2;
  const Scene& s = Scenes()[which];
  std::vector<uint16_t> colour(kW * kH), tex = Texture();
  std::vector<int16_t> depth(kW * kH);
  swr::RasterizerSubdivAffine r;
  r.state.colourBuffer = colour.data();
  r.state.zBuffer = depth.data();
  r.state.pitch = kW;
  r.state.texturePixels = tex.data();
  r.state.textureWidth = r.state.textureHeight = kTex;
  r.setClipRect(0, 0, kW, kH);
  r.perspective = 1;
  r.affineMaxWidth = r.affineMaxHeight = 16;
  swr::BindShaderRow(&r, s.textured ? swr::kRowTex : swr::kRowCol, true, false);
  std::vector<PipelineVertex> verts = ProjectedVertices(s);
  for (int f = 0; f < frames; ++f) {
    std::fill(colour.begin(), colour.end(), 0);
    std::fill(depth.begin(), depth.end(), 0x7FFF);
    for (size_t i = 0; i < verts.size(); i += 3) r.drawTriangle(&verts[i], &verts[i + 1], &verts[i + 2]);
  }
  unsigned sum = 0;
  for (uint16_t c : colour) sum += c;
  std::printf("%s: %.0f pixels, checksum %u\n", s.name, s.pixels, sum);
  return 0;
}
