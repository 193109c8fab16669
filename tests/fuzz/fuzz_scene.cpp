// Fuzz target: scene files with the object and image readers behind them. The input is
// cut at each "####" into the scene text (";DDW" put in front) and the files it may
// name: a.ddd, b.ddd, c.png, d.bmp, e.jpg, written to a temporary folder. The scene is
// loaded into an object slot; every mesh it gives must be whole, and the queries and
// triangle built-ins run over it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/rt_array.h"
#include "files/error_log.h"
#include "platform/console.h"
#include "objects3d/builtins_3d.h"
#include "objects3d/rainbows3d.h"
#include "objects3d/scene_reader.h"

namespace {

const char* const kNames[] = {"s.ddw", "a.ddd", "b.ddd", "c.png", "d.bmp", "e.jpg"};
const int kFiles = sizeof kNames / sizeof kNames[0];
std::string g_dir;

void RemoveFolder() {
  for (const char* n : kNames) unlink((g_dir + "/" + n).c_str());
  unlink((g_dir + "/mnt/sd/ErrorLog.txt").c_str());  // the logger's own state is gone by now
  rmdir((g_dir + "/mnt/sd").c_str());
  rmdir((g_dir + "/mnt").c_str());
  rmdir(g_dir.c_str());
}

void Setup() {
  char tmpl[] = "/tmp/fuzz_scene_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_dir = tmpl;
  SetConsoleRoot(g_dir.c_str());
  EnsureConsoleFolder("/mnt/sd");
  g_Rainbows3D = new Rainbows3D(nullptr);
  atexit(RemoveFolder);
}

void WriteFile(const char* name, const uint8_t* data, size_t size, const char* head) {
  FILE* f = fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f) abort();
  if (head) fputs(head, f);
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static unsigned runs = 0;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (++runs % 1024 == 0) RemoveErrorLog();
  size_t start = 0;
  for (int i = 0; i < kFiles; i++) {
    if (start > size) start = size;
    size_t end = size;
    for (size_t p = start; p + 4 <= size; p++)
      if (memcmp(data + p, "####", 4) == 0) {
        end = p;
        break;
      }
    WriteFile(kNames[i], data + start, end - start, i == 0 ? ";DDW\n" : nullptr);
    start = end + 4;
  }
  Rainbows3D& e = *g_Rainbows3D;
  std::string scene = g_dir + "/s.ddw";
  e.LoadObject(scene.c_str(), 7);
  ObjectSlot* s = e.Slot(7);
  if (s->meshes.count > kMaxSceneEntries || s->textures.count > kMaxSceneEntries) __builtin_trap();
  for (const MeshObjectX& m : s->meshes) {
    if (m.frames.count == 0) continue;
    int32_t k = m.frames[0].vertices.count;
    for (const MeshFrame& f : m.frames) {
      if (f.vertices.count != k || f.triangles.count % 3) __builtin_trap();
      for (const MeshVertex& v : f.vertices)
        if (v.colourIndex >= (uint32_t)m.colours.count || m.colours[v.colourIndex] != v.colour) __builtin_trap();
    }
  }
  int32_t triangles = e.TriangleCount(7);
  RtArray<float> out;
  GetTriangle3D(7, 0, triangles - 1, out);
  GetTriangle3D(7, 1, 0, out);
  e.ObjectRayDistance(7, 0, 0.1f, 0.2f, 10, 0, 0, -1);
  e.ObjectTouchesSphere(7, 0, 1.0f, 0, 0, 0);
  const float c[3] = {0, 0, 0}, h1[3] = {1, 0, 0}, h2[3] = {0, 1, 0}, h3[3] = {0, 0, 1};
  e.ObjectTouchesBox(7, 0, c, h1, h2, h3);
  e.ObjectTouchesCone(7, 0, 0, 0, 10, 0, 0, -1, 30);
  return 0;
}
