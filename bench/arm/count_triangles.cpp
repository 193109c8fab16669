// Draws one scene of the triangle benchmarks a given number of times, for counting the
// console's instructions under emulation (no benchmark library on the cross build).
// The frame cost is the count with 1 frame less the count with 0:
//   arm-linux-gnueabi-g++ -std=c++17 -O2 -march=armv5te -marm -static -Isrc -Ibench \
//     bench/arm/count_triangles.cpp src/swr/shader_table.cpp src/swr/rasterizer.cpp \
//     -o count_triangles
//   qemu-arm -singlestep -d nochain,exec -D /dev/stdout ./count_triangles 1 1 | grep -c '^Trace'
//   (the same with frames 0), scene 1 = large_texcol (the scenes of triangle_scenes.h).
#include <cstdio>
#include <cstdlib>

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
  SceneTarget target(s);
  for (int f = 0; f < frames; ++f) target.DrawFrame();
  unsigned sum = 0;
  for (uint16_t c : target.colour) sum += c;
  std::printf("%s: %.0f pixels, checksum %u\n", s.name, s.pixels, sum);
  return 0;
}
